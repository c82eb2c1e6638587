// One telegram of the protocol layer, framed in the send queue or unpacked in
// the receive queue, with the byte operations and checksums the framing needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "KorvTypes.h"

namespace quorlix {

class TKorvProtokollCluster : public TObject {
 public:
  TKorvProtokollCluster() = default;
  // Takes the buffer over without copying; the cluster owns it from now on.
  explicit TKorvProtokollCluster(std::vector<std::uint8_t> Data);
  // Copies Count bytes from Bytes (none when Bytes is null).
  TKorvProtokollCluster(const std::uint8_t* Bytes, std::uint32_t Count);

  std::uint32_t GetSize() const { return static_cast<std::uint32_t>(Data_.size()); }
  std::span<const std::uint8_t> Bytes() const { return Data_; }
  // Hands the buffer to the caller; the cluster is empty afterwards.
  std::vector<std::uint8_t> TakeData();

  // Dest must hold GetSize() bytes; a null Dest is ignored.
  void CopyTo(std::uint8_t* Dest) const;
  // 0 for an index at or past the end.
  std::uint8_t GetByte(std::uint32_t Index) const;
  // An index at or past the end changes nothing.
  void DeleteByte(std::uint32_t Index);
  // Index == GetSize() appends; an index past the end changes nothing.
  void InsertByte(std::uint32_t Index, std::uint8_t Value);

  std::uint8_t XorSum() const;
  void AppendXorSum();

  // True when more than four bytes and the last four (MSB first) are the
  // CRC-32 of the rest.
  bool CheckCrc32Tail() const;
  // Writes every byte but the last, then the CRC-32 of those bytes MSB first:
  // Dest must hold GetSize() + 3 bytes. An empty cluster writes nothing.
  void CopyWithCrc32(std::uint8_t* Dest) const;

  std::uint16_t Crc16() const;
  // High byte first.
  void AppendCrc16();

 private:
  std::vector<std::uint8_t> Data_;
};

}  // namespace quorlix
