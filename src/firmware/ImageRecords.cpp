#include "ImageRecords.h"

#include "KorvText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

namespace quorlix {

namespace {

// The longest record either format allows is 255 data bytes in hex plus a
// few fields; a longer line is no record, so it is never held whole.
constexpr std::size_t kMaxLineLength = 600;

// Gives -1 for a character that is not hex, so the result must be tested before it is shifted.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex pairs to bytes; nothing when a digit is missing or not hex.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view Text) {
  // Empty text passes and gives an empty vector, so callers check the size themselves.
  if (Text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(Text.size() / 2);
  for (std::size_t i = 0; i < Text.size(); i += 2) {
    const int high = HexDigit(Text[i]);
    const int low = HexDigit(Text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// Holds at most four bytes; with more, the first ones would be shifted out. 0E 00 40 gives
// 0x0E0040.
std::uint32_t BigEndian(std::span<const std::uint8_t> Bytes) {
  std::uint32_t value = 0;
  for (std::uint8_t b : Bytes) value = value << 8 | b;
  return value;
}

// The sum modulo 256. Summed with its own checksum, a sound record gives a fixed value: 0xFF for
// S-records, 0 for Intel HEX.
std::uint8_t Sum(std::span<const std::uint8_t> Bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : Bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

std::string HexAddress(std::uint64_t Address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06llX", static_cast<unsigned long long>(Address));
  return text;
}

bool AllHex(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return HexDigit(c) >= 0; });
}

class TRecordReader {
 public:
  TRecordReader(TImageFormat Format, TFirmwareImage& Image) : Format_(Format), Placement_(Image) {}

  // One line without its line end; Line counts from 1.
  std::optional<TRecordFault> Take(std::string_view Text, std::uint32_t Line) {
    // Set before parsing, because Fault and Store take the line number from here.
    Line_ = Line;
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
    // A blank line is no fault, though the caller has counted it.
    if (Text.empty()) return std::nullopt;
    return Format_ == TImageFormat::ifIntelHex ? IntelHex(Text) : SRecord(Text);
  }

  bool Ended() const { return Ended_; }
  // S-records: the last record was a count of every data record before it,
  // which proves the file whole without an end record.
  bool Counted() const { return Counted_; }

 private:
  TRecordFault Fault(TImageProblem Problem) const { return {Problem, Line_}; }

  std::optional<TRecordFault> SRecord(std::string_view Text) {
    if (Text.size() < 2 || (Text[0] != 'S' && Text[0] != 's')) return Fault(TImageProblem::ipMalformedLine);
    const auto bytes = HexBytes(Text.substr(2));
    // The count covers address, data and checksum.
    if (!bytes || bytes->empty() || std::size_t{(*bytes)[0]} != bytes->size() - 1)
      return Fault(TImageProblem::ipMalformedLine);
    const char type = Text[1];
    std::size_t addressLength = 0;
    switch (type) {
      case '0':
      case '1':
      case '5':
      case '9':
        addressLength = 2;
        break;
      case '2':
      case '6':
      case '8':
        addressLength = 3;
        break;
      case '3':
      case '7':
        addressLength = 4;
        break;
      default:
        return Fault(TImageProblem::ipMalformedLine);
    }
    if (bytes->size() < 1 + addressLength + 1) return Fault(TImageProblem::ipMalformedLine);
    if (Sum(*bytes) != 0xFF) return Fault(TImageProblem::ipBadChecksum);
    const std::span<const std::uint8_t> record(*bytes);
    const std::uint32_t address = BigEndian(record.subspan(1, addressLength));
    const auto data = record.subspan(1 + addressLength, bytes->size() - addressLength - 2);
    switch (type) {
      case '1':
      case '2':
      case '3':
        ++DataRecords_;
        Counted_ = false;
        return Placement_.Place(address, data, Line_);
      case '5':
      case '6':
        // The count of data records so far, in the address field.
        if (address != DataRecords_) return Fault(TImageProblem::ipBadCount);
        Counted_ = true;
        return std::nullopt;
      case '7':
      case '8':
      case '9':
        Ended_ = true;
        return std::nullopt;
      default:  // S0 header
        return std::nullopt;
    }
  }

  std::optional<TRecordFault> IntelHex(std::string_view Text) {
    if (Text[0] != ':') return Fault(TImageProblem::ipMalformedLine);
    const auto bytes = HexBytes(Text.substr(1));
    // Count, two address bytes, type, data, checksum.
    if (!bytes || bytes->size() < 5 || std::size_t{(*bytes)[0]} != bytes->size() - 5)
      return Fault(TImageProblem::ipMalformedLine);
    if (Sum(*bytes) != 0) return Fault(TImageProblem::ipBadChecksum);
    const std::span<const std::uint8_t> record(*bytes);
    const std::uint32_t offset = BigEndian(record.subspan(1, 2));
    const auto data = record.subspan(4, record[0]);
    switch (record[3]) {
      case 0x00:
        // Past 0xFFFF one reader wraps within the segment, another runs on
        // into the next: two different images from one file.
        if (offset + data.size() > 0x10000) return Fault(TImageProblem::ipCrossesBoundary);
        return Placement_.Place(Base_ + offset, data, Line_);
      case 0x01:
        Ended_ = true;
        return std::nullopt;
      case 0x02:  // extended segment address: paragraphs of 16 bytes
        if (data.size() != 2) return Fault(TImageProblem::ipMalformedLine);
        Base_ = BigEndian(data) << 4;
        return std::nullopt;
      case 0x04:  // extended linear address: the upper 16 bits
        if (data.size() != 2) return Fault(TImageProblem::ipMalformedLine);
        Base_ = BigEndian(data) << 16;
        return std::nullopt;
      case 0x03:  // start addresses: where a CPU would jump, nothing to flash
      case 0x05:
        if (data.size() != 4) return Fault(TImageProblem::ipMalformedLine);
        return std::nullopt;
      default:
        return Fault(TImageProblem::ipMalformedLine);
    }
  }

  TImageFormat Format_;
  TImagePlacement Placement_;
  std::uint32_t Line_ = 0;
  std::uint32_t Base_ = 0;
  std::uint32_t DataRecords_ = 0;
  bool Ended_ = false;
  bool Counted_ = false;
};

}  // namespace

std::optional<TRecordFault> TImagePlacement::Place(std::uint64_t Address, std::span<const std::uint8_t> Data,
                                                   std::uint32_t Line) {
  const auto bytes = Image_.MutableBytes();
  for (std::size_t i = 0; i < Data.size(); ++i) {
    const std::uint64_t address = Address + i;
    if (address < TFirmwareImage::kFlashBase || address >= TFirmwareImage::kFlashBase + TFirmwareImage::kSize)
      return TRecordFault{TImageProblem::ipOutOfRange, Line, address, 0};
    const std::size_t at = static_cast<std::size_t>(address - TFirmwareImage::kFlashBase);
    if (WrittenBy_[at] != 0) return TRecordFault{TImageProblem::ipOverlap, Line, address, WrittenBy_[at]};
    WrittenBy_[at] = Line;
    bytes[at] = Data[i];
  }
  return std::nullopt;
}

TImageFormat ImageFormatOf(std::string_view Head) {
  if (Head.substr(0, 4) == std::string_view("\x7F" "ELF", 4)) return TImageFormat::ifElf;
  // The first line, whole within the head, is one record or none.
  const auto end = Head.find('\n');
  if (end == std::string_view::npos && Head.size() >= kFormatHeadBytes) return TImageFormat::ifBinary;
  std::string_view line = Head.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() >= 4 && (line[0] == 'S' || line[0] == 's') && line[1] >= '0' && line[1] <= '9' &&
      AllHex(line.substr(2)))
    return TImageFormat::ifSRecord;
  if (line.size() >= 11 && line[0] == ':' && AllHex(line.substr(1))) return TImageFormat::ifIntelHex;
  return TImageFormat::ifBinary;
}

std::optional<TRecordFault> ReadImageRecords(std::istream& In, TImageFormat Format, TFirmwareImage& Image) {
  TRecordReader reader(Format, Image);
  std::string line;
  bool tooLong = false;
  std::uint32_t lineNumber = 0;
  std::vector<char> chunk(64 * 1024);
  auto endOfLine = [&]() -> std::optional<TRecordFault> {
    ++lineNumber;
    if (tooLong) return TRecordFault{TImageProblem::ipMalformedLine, lineNumber};
    return reader.Take(line, lineNumber);
  };
  while (!reader.Ended() && In) {
    In.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(In.gcount());
    for (std::size_t i = 0; i < got && !reader.Ended(); ++i) {
      if (chunk[i] == '\n') {
        if (auto fault = endOfLine()) return fault;
        line.clear();
        tooLong = false;
      } else if (line.size() < kMaxLineLength) {
        line.push_back(chunk[i]);
      } else {
        tooLong = true;
      }
    }
  }
  if (In.bad()) return TRecordFault{TImageProblem::ipReadError, lineNumber};
  // A last line without its line end.
  if (!reader.Ended() && !line.empty())
    if (auto fault = endOfLine()) return fault;
  if (!reader.Ended() && !reader.Counted()) return TRecordFault{TImageProblem::ipNoEndRecord, lineNumber};
  return std::nullopt;
}

std::string RecordFaultText(const TImageFileError& Error) {
  const bool hex = Error.Format == TImageFormat::ifIntelHex;
  if (Error.Format == TImageFormat::ifElf) return ElfFaultText(Error);
  switch (Error.Problem) {
    case TImageProblem::ipMalformedLine:
      return Fill(hex ? Tr("Image", "Line %2 of the image file %1 is not an Intel HEX record.")
                      : Tr("Image", "Line %2 of the image file %1 is not an S-record."),
                  Error.FileName, Error.Line);
    case TImageProblem::ipBadChecksum:
      return Fill(Tr("Image", "Line %2 of the image file %1 has a wrong checksum."), Error.FileName,
                  Error.Line);
    case TImageProblem::ipOutOfRange:
      return Fill(Tr("Image",
                     "Line %2 of the image file %1 puts data at %3, outside the flash (0x0E0000 to "
                     "0x0FFFFF)."),
                  Error.FileName, Error.Line, HexAddress(Error.Address));
    case TImageProblem::ipOverlap:
      return Fill(Tr("Image", "Line %2 of the image file %1 writes %3 again; line %4 wrote it already."),
                  Error.FileName, Error.Line, HexAddress(Error.Address), Error.EarlierLine);
    case TImageProblem::ipNoEndRecord:
      return Fill(hex ? Tr("Image", "The image file %1 has no end record (type 01): it may be cut off.")
                      : Tr("Image", "The image file %1 has no end record (S7, S8 or S9): it may be cut off."),
                  Error.FileName);
    case TImageProblem::ipBadCount:
      return Fill(Tr("Image",
                     "Line %2 of the image file %1 counts other than the data records before it: records "
                     "are missing or extra."),
                  Error.FileName, Error.Line);
    case TImageProblem::ipCrossesBoundary:
      return Fill(Tr("Image",
                     "Line %2 of the image file %1 runs past a 64 KiB boundary, which readers take in two "
                     "different ways."),
                  Error.FileName, Error.Line);
    default:
      return Error.FileName;
  }
}

std::string ElfFaultText(const TImageFileError& Error) {
  switch (Error.Problem) {
    case TImageProblem::ipElfClass:
      return Fill(Tr("Image", "The image file %1 is no 32-bit ELF file, as the controller's toolchain writes."),
                  Error.FileName);
    case TImageProblem::ipOutOfRange:
      return Fill(Tr("Image",
                     "The image file %1 loads data at %2, outside the flash (0x0E0000 to 0x0FFFFF)."),
                  Error.FileName, HexAddress(Error.Address));
    case TImageProblem::ipOverlap:
      return Fill(Tr("Image", "The image file %1 loads %2 twice, from two of its segments."), Error.FileName,
                  HexAddress(Error.Address));
    default:
      return Fill(Tr("Image", "The image file %1 is a damaged or cut-off ELF file."), Error.FileName);
  }
}

}  // namespace quorlix
