// What the gateway does with the telegrams the link hands it: flash mode, the
// 131072-byte flash that the blocks land in, and the answers it sends back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Device3964R.h"
#include "FirmwareImage.h"
#include "SimOptions.h"

namespace quorlix::sim {

inline constexpr std::uint32_t kFlashBase = TFirmwareImage::kFlashBase;
inline constexpr std::size_t kFlashBytes = TFirmwareImage::kSize;
inline constexpr std::size_t kFlashBlockBytes = TFirmwareImage::kBlockSize;

// The status telegram the device sends when it wins a provoked conflict.
inline const TBytes kStatusTelegram{0x00, 0x01};

struct TPayloadInfo {
  std::string Kind;    // FlashModeRequest, BlockTelegram, LeaveFlashMode, unknown
  std::string Detail;  // block address (hex) or the leave-mode byte; empty otherwise
};

// Names a received payload for the log, without acting on it.
TPayloadInfo DescribePayload(const TBytes& data);

struct TDeviceReply {
  std::string Outcome;                 // what was done, for the log
  std::optional<TOwnTelegram> Answer;  // telegram to send back
};

class TGatewayDevice {
 public:
  explicit TGatewayDevice(const TSimOptions& options);

  // Acts on an accepted telegram.
  TDeviceReply Handle(const TBytes& data);

  bool InFlashMode() const { return InFlashMode_; }
  const std::array<std::uint8_t, kFlashBytes>& Flash() const { return Flash_; }
  // The result answered when the host last left flash mode with writing;
  // taken once, so that each flash is seen once.
  std::optional<std::uint8_t> TakeEndResult();
  // The version in the flash-mode answer from now on (a gateway just flashed).
  void SetVersion(std::uint8_t major, std::uint8_t minor);
  // Whether the last telegram ended a write that took (the gateway restarts);
  // taken once.
  bool TakeRestart();
  // Writes the flash as it is now to --flash-out, if given; returns what was
  // done, for the log.
  std::string DumpFlash() const;

 private:
  TDeviceReply EnterFlashMode();
  TDeviceReply StoreBlock(const TBytes& data);
  TDeviceReply Leave(std::uint8_t write);
  // Writes the flash to `path` whole or not at all; returns why it failed, or "".
  std::string SaveFlash(const std::string& path) const;

  TSimOptions Options_;
  bool InFlashMode_ = false;
  // Flash mode entered without erasing: the first block erases the flash.
  bool EraseDue_ = false;
  bool RestartDue_ = false;
  std::size_t BlocksStored_ = 0;
  std::optional<std::uint8_t> EndResult_;
  std::array<std::uint8_t, kFlashBytes> Flash_{};
};

// Hex bytes separated by spaces ("00 02 F0").
std::string HexBytes(const TBytes& bytes);

}  // namespace quorlix::sim
