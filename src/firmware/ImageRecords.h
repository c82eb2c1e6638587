// Images as the M16C toolchain writes them: Motorola S-records and Intel HEX,
// text files of checksummed records that place data at flash addresses. Our
// own reader rather than libsrecord's, whose errors end the process (or throw
// an empty exception after printing English text) and whose missing end
// record is only a warning; this one reports line and address for the window
// and the command line, and runs under the sanitizers and the fuzzer.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "FirmwareImage.h"

namespace quorlix {

// .mot .s19 .s28 .s37 .srec -> S-record, .hex -> Intel HEX, in any case;
// anything else is a binary image.
TImageFormat ImageFormatOf(const std::string& FileName);

struct TRecordFault {
  TImageProblem Problem = TImageProblem::ipMalformedLine;
  std::uint32_t Line = 0;  // from 1; for ipNoEndRecord the number of lines read
  std::uint64_t Address = 0;
  std::uint32_t EarlierLine = 0;
};

// Reads the records of Format (S-record or Intel HEX) from In into Image,
// which the caller passes erased, up to the end record; lines may end in LF
// or CRLF. Addresses are flash addresses, 0x0E0000..0x0FFFFF.
std::optional<TRecordFault> ReadImageRecords(std::istream& In, TImageFormat Format, TFirmwareImage& Image);

// The text of TImageFileError for the record problems.
std::string RecordFaultText(const TImageFileError& Error);

}  // namespace quorlix
