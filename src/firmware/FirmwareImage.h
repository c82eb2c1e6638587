// The gateway's flash image and the payloads exchanged with the device while
// flashing it. Shared by the flash run and the gateway simulator, so it uses
// Qt Core only (for the embedded images), never Widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorlix {

using TPayload = std::vector<std::uint8_t>;

// 128 KiB of flash at 0x0E0000..0x0FFFFF; bytes 0 and 1 are the version.
class TFirmwareImage {
 public:
  static constexpr std::uint32_t kSize = 0x20000;
  static constexpr std::uint32_t kBlockSize = 64;
  static constexpr std::uint32_t kBlockCount = kSize / kBlockSize;
  static constexpr std::uint32_t kFlashBase = 0x0E0000;

  // All erased (0xFF).
  TFirmwareImage();
  // The first kSize bytes of Data; nothing when Data is shorter.
  static std::optional<TFirmwareImage> FromBytes(std::span<const std::uint8_t> Data);

  std::span<const std::uint8_t> Bytes() const { return Data_; }
  std::span<std::uint8_t> MutableBytes() { return Data_; }

  std::uint8_t Major() const { return Data_[0]; }
  std::uint8_t Minor() const { return Data_[1]; }
  // Major * 100 + Minor.
  std::int32_t Version() const;
  // "%d.%2.2d", e.g. "5.07".
  std::string VersionText() const;

  // Block is 0..kBlockCount-1; an erased block is 64 x 0xFF.
  bool IsErasedBlock(std::uint32_t Block) const;
  std::uint32_t NonErasedBlockCount() const;
  // One BlockTelegram per non-erased block, ascending addresses.
  std::vector<TPayload> BlockTelegrams() const;

  bool operator==(const TFirmwareImage&) const = default;

 private:
  std::vector<std::uint8_t> Data_;
};

std::string VersionText(std::uint8_t Major, std::uint8_t Minor);

// The two images the program carries, one per controller variant.
struct TFirmwareImages {
  TFirmwareImage ImageM16CNA;  // variant 0
  TFirmwareImage ImageM16CN4;  // variant 1
  std::int32_t VersionM16CNA = 0;
  std::int32_t VersionM16CN4 = 0;

  // 0 -> ImageM16CNA, anything else -> ImageM16CN4 (callers pass 0 or 1).
  const TFirmwareImage& Select(std::uint8_t ImageSelect) const;

  bool operator==(const TFirmwareImages&) const = default;
};

// Loads ":/BIN/M16CNA" and ":/BIN/M16CN4" with their versions; nothing when a
// resource is missing or shorter than an image.
std::optional<TFirmwareImages> LoadShippedImages();
// One embedded image by resource path (":/BIN/...").
std::optional<TFirmwareImage> LoadImageResource(const std::string& ResourcePath);

enum class TImageProblem {
  ipMissing,     // no such file (code 2)
  ipDenied,      // no permission to read it (5)
  ipFolder,      // a directory (5)
  ipNotRegular,  // a FIFO, a device, a socket (5)
  ipNotOpened,   // another reason it would not open (5); Errno says which
  ipReadError,   // the read failed (30)
  ipTooShort,    // shorter than an image (38); Size says how long
  ipAllErased,   // every block erased: nothing to write (13)
  // Record files (S-record, Intel HEX); Line says where.
  ipMalformedLine,  // not a record of the file's format (11)
  ipBadChecksum,    // the record's checksum does not match (23)
  ipOutOfRange,     // data outside the flash (11); Address is the first such byte
  ipOverlap,        // a second write of Address (11); EarlierLine wrote it first
  ipNoEndRecord,    // the file ends without its end record (11)
  ipBadCount,       // an S5/S6 record counts other than the data records before it (11)
  ipCrossesBoundary,  // an Intel HEX data record runs past a 64 KiB boundary (11)
  // ELF files; Line is the segment (or section) at fault, from 1.
  ipElfClass,  // not a 32-bit ELF file (11)
  ipBadElf,    // damaged or cut off (11)
};

// Chosen by the file's content; see ImageRecords.h.
enum class TImageFormat { ifBinary, ifSRecord, ifIntelHex, ifElf };

struct TImageFileError {
  std::string FileName;
  TImageProblem Problem = TImageProblem::ipMissing;
  // 2 not found, 5 access denied, 38 too short, 30 read error, 13 all erased
  std::uint32_t Code = 0;
  std::uintmax_t Size = 0;  // ipTooShort: the file's length in bytes
  int Errno = 0;            // ipNotOpened: the system's reason
  TImageFormat Format = TImageFormat::ifBinary;
  std::uint32_t Line = 0;  // record files: the line at fault, from 1
  std::uint64_t Address = 0;
  std::uint32_t EarlierLine = 0;
  // The file's path, what is wrong and, where it helps, what is expected,
  // in the chosen language: for a message box or the terminal.
  std::string Text() const;
};

// Reads the first 131072 bytes of FileName (read-only) into both images and
// sets both versions from it; an image whose blocks are all erased is refused.
// A file whose content is S-records, Intel HEX or ELF (ImageFormatOf) is
// read as such instead, its gaps erased. On error Images stays unchanged.
std::optional<TImageFileError> LoadImageFile(const std::string& FileName, TFirmwareImages& Images);

// --- Payloads sent by the program.

TPayload FlashModeRequest();
// 67 bytes: address MSB first, then the block's 64 bytes; empty for a block
// past the end.
TPayload BlockTelegram(const TFirmwareImage& Image, std::uint32_t Block);
inline constexpr std::uint8_t kLeaveWithoutWriting = 0x00;
inline constexpr std::uint8_t kLeaveAndWrite = 0x01;
TPayload LeaveFlashMode(std::uint8_t Mode);

// --- Payloads received from the device.

struct TFlashAnswer {
  bool HasVersion = false;  // false for the 2-byte form, which counts as variant 0
  std::uint8_t Variant = 0;
  std::uint8_t Major = 0;
  std::uint8_t Minor = 0;
  std::int32_t Version() const { return Major * 100 + Minor; }
};
std::optional<TFlashAnswer> RecogniseFlashAnswer(std::span<const std::uint8_t> Telegram);

inline constexpr std::uint8_t kEndLeftWithoutWriting = 0x00;
inline constexpr std::uint8_t kEndWritten = 0x01;
inline constexpr std::uint8_t kEndError = 0xF0;
// The result byte of an EndAnswer.
std::optional<std::uint8_t> RecogniseEndAnswer(std::span<const std::uint8_t> Telegram);

// --- The device's side of the same exchange (simulator and tests).

bool IsFlashModeRequest(std::span<const std::uint8_t> Telegram);
struct TBlockTelegramView {
  std::uint32_t Address = 0;  // flash address, 0x0E0000..0x0FFFC0
  std::span<const std::uint8_t> Data;
};
// A 67-byte telegram whose address lies in flash on a block boundary.
std::optional<TBlockTelegramView> ParseBlockTelegram(std::span<const std::uint8_t> Telegram);
// The mode byte of a LeaveFlashMode.
std::optional<std::uint8_t> ParseLeaveFlashMode(std::span<const std::uint8_t> Telegram);
TPayload FlashAnswer(std::uint8_t Variant, std::uint8_t Major, std::uint8_t Minor);
TPayload ShortFlashAnswer();
TPayload EndAnswer(std::uint8_t Result);

}  // namespace quorlix
