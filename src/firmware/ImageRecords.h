// Images as the M16C toolchain writes them: Motorola S-records and Intel HEX,
// text files of checksummed records that place data at flash addresses, and
// 32-bit ELF files (ElfImage.h). Our
// own reader rather than libsrecord's, whose errors end the process (or throw
// an empty exception after printing English text) and whose missing end
// record is only a warning; this one reports line and address for the window
// and the command line, and runs under the sanitizers and the fuzzer.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FirmwareImage.h"

namespace quorlix {

// What a file holds, told by its first bytes (Head; kFormatHeadBytes are
// enough): an ELF header, a first line that is an S-record or an Intel HEX
// record, or else a binary image. The file's name decides nothing: a binary
// named .hex is still a binary.
inline constexpr std::size_t kFormatHeadBytes = 600;
TImageFormat ImageFormatOf(std::string_view Head);

struct TRecordFault {
  TImageProblem Problem = TImageProblem::ipMalformedLine;
  std::uint32_t Line = 0;  // from 1; for ipNoEndRecord the number of lines read
  std::uint64_t Address = 0;
  std::uint32_t EarlierLine = 0;
};

// Places data at flash addresses into an image, refusing an address outside
// the flash and a second write of one byte (two images mixed up, even when
// they agree). Line names the record (or segment) that writes.
class TImagePlacement {
 public:
  explicit TImagePlacement(TFirmwareImage& Image) : Image_(Image), WrittenBy_(TFirmwareImage::kSize, 0) {}
  std::optional<TRecordFault> Place(std::uint64_t Address, std::span<const std::uint8_t> Data,
                                    std::uint32_t Line);

 private:
  TFirmwareImage& Image_;
  std::vector<std::uint32_t> WrittenBy_;  // the line that wrote each byte, 0 for none
};

// Reads the records of Format (S-record or Intel HEX) from In into Image,
// which the caller passes erased, up to the end record; lines may end in LF
// or CRLF. Addresses are flash addresses, 0x0E0000..0x0FFFFF.
std::optional<TRecordFault> ReadImageRecords(std::istream& In, TImageFormat Format, TFirmwareImage& Image);

// The text of TImageFileError for the record and ELF problems.
std::string RecordFaultText(const TImageFileError& Error);
std::string ElfFaultText(const TImageFileError& Error);

}  // namespace quorlix
