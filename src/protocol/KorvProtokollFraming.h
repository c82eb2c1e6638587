// The byte-level framing of the link procedures, kept free of state so that
// the machines, the tests and the benchmarks share one implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorlix {

// Control characters of the link procedures.
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kNak = 0x15;

// Tests of a received block as the state tables phrase them.
inline bool IsOnly(std::span<const std::uint8_t> Block, std::uint8_t Byte) {
  return Block.size() == 1 && Block[0] == Byte;
}
inline bool FirstByteIs(std::span<const std::uint8_t> Block, std::uint8_t Byte) {
  return !Block.empty() && Block.front() == Byte;
}
inline bool LastByteIs(std::span<const std::uint8_t> Block, std::uint8_t Byte) {
  return !Block.empty() && Block.back() == Byte;
}
// DLE ETX alone: block mode's request for a series.
inline bool IsToggleBlock(std::span<const std::uint8_t> Block) {
  return Block.size() == 2 && Block[0] == kDle && Block[1] == kEtx;
}

// Data with every DLE doubled, then DLE ETX and the XOR of all bytes before
// it (the BCC, never doubled).
std::vector<std::uint8_t> Frame3964R(std::span<const std::uint8_t> Data);

// The closing DLE ETX and one byte after it, where that DLE is not the second
// half of a doubled DLE in the data; the BCC is not checked.
bool EndsTelegram(std::span<const std::uint8_t> Block);
// At least three bytes, a closing DLE ETX (as EndsTelegram) before the last,
// XOR of all bytes 0.
bool HasBccEnding(std::span<const std::uint8_t> Block);
// More than four bytes, the last four the CRC-32 of the bytes before them,
// most significant first.
bool HasCrc32Tail(std::span<const std::uint8_t> Block);
// A closing DLE ETX (not behind a doubled DLE) before a CRC-32 tail.
bool HasCrc32Ending(std::span<const std::uint8_t> Block);
inline constexpr std::size_t kBccEndingSize = 3;
inline constexpr std::size_t kCrc32EndingSize = 6;

// Removes the doubled DLEs from received data in place. A DLE followed by any
// other byte spoils the telegram: the data is cleared and false returned. A
// lone DLE as the last byte stays.
bool UndoubleDle(std::vector<std::uint8_t>& Data);

// A stored telegram (BCC ending) in its block-mode form: every byte but the
// BCC, then the CRC-32 of those bytes, most significant first. Dest holds
// Stored.size() + 3 bytes; an empty Stored has no BCC to replace and writes
// nothing.
void CopyWithCrc32Ending(std::span<const std::uint8_t> Stored, std::uint8_t* Dest);
std::vector<std::uint8_t> WithCrc32Ending(std::span<const std::uint8_t> Stored);

// The HDLC-NRM frame: 0x7E, body, 16-bit checksum of the body (high byte
// first), 0x7E. The body of a one-byte telegram is that byte and two zero
// bytes; of any other length 0x10, the length (high, low) and the data. A
// telegram longer than the length field can say yields no frame (empty).
inline constexpr std::size_t kMaxHdlcNrmTelegram = 0xFFFF;
std::vector<std::uint8_t> FrameHdlcNrm(std::span<const std::uint8_t> Data);

}  // namespace quorlix
