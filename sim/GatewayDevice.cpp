// The gateway behind the link: flash mode, the blocks stored into the simulated
// flash, the answers, and the flash saved to a file when asked.
#include "GatewayDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "FirmwareImage.h"

namespace quorlix::sim {

namespace {

// Three address bytes followed by one flash block. The length alone marks a payload as a block
// telegram, so both DescribePayload and Handle compare against it.
constexpr std::size_t kBlockTelegramBytes = 3 + kFlashBlockBytes;

// Most significant byte first: 0E 00 40 gives 0x0E0040. It reads three bytes unchecked, so the
// callers match the payload length to kBlockTelegramBytes beforehand.
std::uint32_t BlockAddress(const TBytes& data) {
  return (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
}

// Pads with zeros to at least the given number of digits, so Hex(0x5, 2) is "05"; a larger value
// is not cut.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string HexBytes(const TBytes& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex(b, 2);
  }
  return text;
}

// The tests stand in the same order as in Handle, so the name logged fits the branch taken there.
// One difference: a leave request with a mode byte that Handle does not know is still named
// LeaveFlashMode here, and Handle ignores it.
TPayloadInfo DescribePayload(const TBytes& data) {
  if (IsFlashModeRequest(data)) return {"FlashModeRequest", ""};
  if (data.size() == kBlockTelegramBytes) return {"BlockTelegram", Hex(BlockAddress(data), 6)};
  if (std::optional<std::uint8_t> mode = ParseLeaveFlashMode(data)) return {"LeaveFlashMode", Hex(*mode, 2)};
  // Quotes at most eight bytes to keep the log line short: ten bytes give "(10 bytes: " with the
  // first eight and " ...", an empty payload just "(0 bytes)".
  const TBytes head(data.begin(),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 8)));
  return {"unknown", "(" + std::to_string(data.size()) + " bytes" + (head.empty() ? "" : ": ") +
                         HexBytes(head) + (data.size() > head.size() ? " ..." : "") + ")"};
}

// A new device starts erased, which is 0xFF in each byte and not the zeros of the member's
// initializer.
TGatewayDevice::TGatewayDevice(const TSimOptions& options) : Options_(options) {
  Flash_.fill(0xFF);
}

TDeviceReply TGatewayDevice::Handle(const TBytes& data) {
  if (IsFlashModeRequest(data)) return EnterFlashMode();
  if (data.size() == kBlockTelegramBytes) return StoreBlock(data);
  const std::optional<std::uint8_t> mode = ParseLeaveFlashMode(data);
  // An empty optional equals neither constant, so the dereference is reached only with a value.
  if (mode == kLeaveWithoutWriting || mode == kLeaveAndWrite) return Leave(*mode);
  return {"ignored, unknown payload", std::nullopt};
}

std::optional<std::uint8_t> TGatewayDevice::TakeEndResult() {
  return std::exchange(EndResult_, std::nullopt);
}

void TGatewayDevice::SetVersion(std::uint8_t major, std::uint8_t minor) {
  Options_.VersionMajor = major;
  Options_.VersionMinor = minor;
}

// A request in the middle of flash mode starts over: the count returns to zero and the erase is
// done or planned again.
TDeviceReply TGatewayDevice::EnterFlashMode() {
  const bool restarted = InFlashMode_;
  InFlashMode_ = true;
  BlocksStored_ = 0;
  // A gateway that erases only when the write begins loses nothing to a
  // request left without writing.
  EraseDue_ = !Options_.EraseOnRequest;
  if (Options_.EraseOnRequest) Flash_.fill(0xFF);
  const TBytes answer = Options_.ShortAnswer
                            ? ShortFlashAnswer()
                            : FlashAnswer(Options_.Variant, Options_.VersionMajor, Options_.VersionMinor);
  std::string outcome = restarted ? "flash mode restarted" : "flash mode entered";
  if (Options_.EraseOnRequest) outcome += ", flash erased";
  return {outcome + ", answer " + HexBytes(answer), TOwnTelegram{answer, "FlashAnswer"}};
}

TDeviceReply TGatewayDevice::StoreBlock(const TBytes& data) {
  if (!InFlashMode_) return {"ignored, not in flash mode", std::nullopt};
  const std::uint32_t address = BlockAddress(data);
  if (address < kFlashBase || address >= kFlashBase + kFlashBytes)
    return {"refused, outside the flash", std::nullopt};
  if (address % kFlashBlockBytes != 0) return {"refused, not on a 64-byte boundary", std::nullopt};
  // Reached only by a block that passed the checks above, so a refused block never triggers the
  // postponed erase. The exchange clears the flag, or the next block would wipe this one.
  if (std::exchange(EraseDue_, false)) Flash_.fill(0xFF);
  std::copy(data.begin() + 3, data.end(), Flash_.begin() + (address - kFlashBase));
  // Counts stored telegrams, not distinct addresses: a block sent twice counts twice.
  ++BlocksStored_;
  return {"stored", std::nullopt};
}

// Builds the end answer. With writing, the configured result is sent unless saving the file fails;
// without writing, the answer carries 0x00.
TDeviceReply TGatewayDevice::Leave(std::uint8_t write) {
  if (!InFlashMode_) return {"ignored, not in flash mode", std::nullopt};
  InFlashMode_ = false;
  std::string outcome;
  std::uint8_t result = 0x00;
  if (write == kLeaveAndWrite) {
    result = Options_.Result;
    outcome = "flash mode left, " + std::to_string(BlocksStored_) + " blocks received";
    if (Options_.FlashOut.empty()) {
      outcome += ", flash not saved (no --flash-out)";
    } else if (std::string failure = SaveFlash(Options_.FlashOut); failure.empty()) {
      outcome += ", flash written to " + Options_.FlashOut;
    } else {
      // The host must not be told "written" when the flash never reached the disk.
      result = kEndError;
      outcome += ", flash NOT written: " + failure;
    }
  } else {
    outcome = "flash mode left without writing";
    // The request already erased the flash, so leaving now leaves no firmware, and the next
    // flash-mode answer reports version 0.00.
    if (Options_.EraseOnRequest) {
      SetVersion(0, 0);
      outcome += ", the gateway is blank (version 0.00)";
    }
  }
  // Judged after the save, because a failed save replaces the result and must not lead to a
  // restart.
  RestartDue_ = write == kLeaveAndWrite && result == kEndWritten;
  if (write == kLeaveAndWrite) EndResult_ = result;
  const TBytes answer = EndAnswer(result);
  return {outcome + ", answer " + HexBytes(answer), TOwnTelegram{answer, "EndAnswer"}};
}

bool TGatewayDevice::TakeRestart() {
  return std::exchange(RestartDue_, false);
}

std::string TGatewayDevice::DumpFlash() const {
  if (Options_.FlashOut.empty()) return "flash not saved (no --flash-out)";
  if (std::string failure = SaveFlash(Options_.FlashOut); !failure.empty()) return "flash NOT saved: " + failure;
  return "flash as it is now written to " + Options_.FlashOut;
}

// Writes a temporary file beside the target and renames it over the target at the end, so a
// failure leaves an earlier file untouched. The process id keeps simulators running at the same
// time from sharing a temporary file.
std::string TGatewayDevice::SaveFlash(const std::string& path) const {
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return temp + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < Flash_.size()) {
    // write() may take less than asked, so the loop goes on from the bytes already done.
    const ssize_t n = write(fd, Flash_.data() + done, Flash_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error text is taken before close() and unlink(), which may change errno.
      std::string failure = temp + ": " + (n < 0 ? std::strerror(errno) : "short write");
      close(fd);
      unlink(temp.c_str());
      return failure;
    }
    done += static_cast<std::size_t>(n);
  }
  // close() can still report a write error, so it is checked before the rename.
  if (close(fd) != 0) {
    std::string failure = temp + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return failure;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    std::string failure = path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return failure;
  }
  return {};
}

}  // namespace quorlix::sim
