// Image files as the toolchain writes them (S-records, Intel HEX): made by
// srec_cat from the shipped binary, written by hand where a fault must sit on
// a known line.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "ImageRecords.h"

namespace quorlix {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Puts the high nibble first, two capital digits per byte, so 0x0E gives "0E" with its leading
// zero kept.
std::string HexText(const TBytes& Bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : Bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

// Adds in a wider type and keeps the low eight bits, the sum modulo 256 that both record formats
// build on: Intel() negates it, SRec() inverts it.
std::uint8_t SumOf(const TBytes& Bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : Bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// An Intel HEX record with its count and checksum.
std::string Intel(std::uint8_t Type, std::uint16_t Offset, const TBytes& Data) {
  // The count byte covers the data alone, not offset, type or checksum, and the offset goes high
  // byte first. More than 255 data bytes would wrap the count.
  TBytes bytes{static_cast<std::uint8_t>(Data.size()), static_cast<std::uint8_t>(Offset >> 8),
               static_cast<std::uint8_t>(Offset), Type};
  bytes.insert(bytes.end(), Data.begin(), Data.end());
  // The negated sum makes the whole record, checksum included, add up to 0 modulo 256. For
  // IntelLinear(0x000E) the bytes 02 00 00 04 00 0E add up to 0x14, so the checksum is 0xEC and
  // the line reads ":02000004000EEC".
  bytes.push_back(static_cast<std::uint8_t>(-SumOf(bytes)));
  return ":" + HexText(bytes);
}
std::string IntelData(std::uint16_t Offset, const TBytes& Data) {
  return Intel(0x00, Offset, Data);
}
// Upper supplies address bits 16 to 31 for the data records that follow: after 0x000E, offset 0
// lies at 0x0E0000.
std::string IntelLinear(std::uint16_t Upper) {
  return Intel(0x04, 0, {static_cast<std::uint8_t>(Upper >> 8), static_cast<std::uint8_t>(Upper)});
}
// A segment counts in steps of 16 bytes, so 0xE000 means 0xE000 * 16 = 0x0E0000, the same base
// that IntelLinear(0x000E) sets.
std::string IntelSegment(std::uint16_t Segment) {
  return Intel(0x02, 0, {static_cast<std::uint8_t>(Segment >> 8), static_cast<std::uint8_t>(Segment)});
}
// Equal to Intel(0x01, 0, {}): the bytes 00 00 00 01 add up to 1, which negated is 0xFF.
const std::string kIntelEnd = ":00000001FF";

// An S-record of Type ('0'..'9') with the address length its type has.
std::string SRec(char Type, std::uint32_t Address, const TBytes& Data) {
  // For types '5' and '6' the tests pass a record count as Address, so the same width rule applies
  // to counts.
  const std::size_t length = Type == '3' || Type == '7'                  ? 4
                             : Type == '2' || Type == '6' || Type == '8' ? 3
                                                                         : 2;
  // This count includes the address and checksum bytes as well: eight data bytes in a type '3'
  // record give 4 + 8 + 1 = 13, written 0D.
  TBytes bytes{static_cast<std::uint8_t>(length + Data.size() + 1)};
  // Sends the high byte first. The decrement sits in the condition because i >= 0 would hold for
  // every unsigned value. Address bits above the type's width are dropped.
  for (std::size_t i = length; i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(Address >> (8 * i)));
  bytes.insert(bytes.end(), Data.begin(), Data.end());
  // The inverted sum makes count, address, data and checksum add up to 0xFF modulo 256. SRec('5',
  // 1, {}) sums 03 00 01 to 4, giving "S5030001FB".
  bytes.push_back(static_cast<std::uint8_t>(~SumOf(bytes)));
  return std::string("S") + Type + HexText(bytes);
}

// Yields First, First + 1 and so on, wrapping after 0xFF. The tests ask for at most 32 bytes, so
// the values stay within 0x10 to 0x2F and none equals 0xFF, the erased state.
TBytes Counting(std::size_t Length, std::uint8_t First = 0x10) {
  TBytes bytes(Length);
  for (std::size_t i = 0; i < Length; ++i) bytes[i] = static_cast<std::uint8_t>(First + i);
  return bytes;
}

// A digit of the record's data changed, its checksum left as it was.
std::string Damaged(std::string Record) {
  // The last two characters are the checksum, so this is the low digit of the last data byte: 1F
  // becomes 10. The record must carry data, otherwise a type or address digit would change
  // instead.
  char& digit = Record[Record.size() - 3];
  digit = digit == '0' ? '1' : '0';
  return Record;
}

// Loads go into images_, while before_ keeps the shipped state. It serves both to reset images_
// between cases and to prove that a refused file changed nothing.
class ImageRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto shipped = LoadShippedImages();
    ASSERT_TRUE(shipped);
    images_ = *shipped;
    before_ = images_;
  }

  // Each line with LineEnd, then Tail without one.
  std::string Write(const std::string& Name, const std::vector<std::string>& Lines,
                    const char* LineEnd = "\n", const std::string& Tail = "") {
    // The binary mode keeps "\r\n" and raw image bytes as given. The stream is flushed and closed
    // on return, before the caller hands the path to the loader.
    const std::string path = dir_.filePath(QString::fromStdString(Name)).toStdString();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& line : Lines) out << line << LineEnd;
    out << Tail;
    return path;
  }

  // The shipped variant-0 image, converted by srec_cat to sit at the flash's address.
  std::string Converted(const std::string& Name, const QStringList& Output) {
    const std::string path = dir_.filePath(QString::fromStdString(Name)).toStdString();
    QStringList args{QStringLiteral(QUORLIX_SOURCE_DIR "/resources/M16CNA.bin"),
                     "-binary",
                     "-offset",
                     "0x0E0000",
                     "-o",
                     QString::fromStdString(path)};
    // The format options must follow "-o" and its path, since srec_cat applies them to the output
    // file.
    args += Output;
    QProcess tool;
    tool.start("srec_cat", args);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failed conversion the test therefore goes on to the load.
    EXPECT_TRUE(tool.waitForFinished(60000))
        << "srec_cat (package srecord) did not run: " << tool.errorString().toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return path;
  }

  QTemporaryDir dir_;
  TFirmwareImages images_;
  TFirmwareImages before_;
};

TEST_F(ImageRecordsTest, SrecCatOutputLoadsAsTheBinaryImage) {
  const QStringList startAddress{"-execution-start-address", "0x0E0000"};
  const struct {
    const char* Name;
    QStringList Output;
  } cases[] = {
      {"m16cna.s37", QStringList{"-motorola", "-address-length=4"} + startAddress},  // S3, S7
      {"M16CNA.MOT", QStringList{"-motorola"} + startAddress},                       // S2, S8
      {"m16cna.hex", {"-intel"}},                                                    // type 04 addresses
      {"crlf.hex", {"-intel", "-crlf"}},
      {"crlf.srec", QStringList{"-motorola", "-address-length=4", "-crlf"} + startAddress},
      // srec_cat's default: an S5 count and no end record, which the count makes needless.
      {"LON.mot", {"-motorola", "-address-length=3"}},
      {"LON.s37", {"-motorola", "-address-length=4"}},
      // The content decides, not the name.
      {"records.bin", {"-intel"}},
  };
  // The raw binary, read by the same loader, is the reference that each converted file must equal.
  TFirmwareImages binary = before_;
  ASSERT_FALSE(LoadImageFile(QUORLIX_SOURCE_DIR "/resources/M16CNA.bin", binary));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this reset, a load that quietly did nothing would pass on the result of the case
    // before it.
    images_ = before_;
    const std::string path = Converted(c.Name, c.Output);
    const auto error = LoadImageFile(path, images_);
    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(images_, binary);
    EXPECT_EQ(images_.VersionM16CNA, 531);
    EXPECT_EQ(images_.VersionM16CN4, 531);
  }
}

// Both files describe the same sparse image: three bytes from 0x0E0000 and two from 0x0FFFFE. In
// the Intel file the first address comes from segment 0xE000, the second from linear base 0x000F
// plus offset 0xFFFE, so the linear record must replace the segment.
TEST_F(ImageRecordsTest, GapsAreErasedAndTheVersionIsTheFirstTwoBytes) {
  // Both Intel addressing kinds, the last two bytes of flash, and text after
  // the end record that is never read.
  const std::string hex =
      Write("sparse.hex", {IntelSegment(0xE000), IntelData(0x0000, {0x05, 0x20, 0xAA}), IntelLinear(0x000F),
                           IntelData(0xFFFE, {0x11, 0x22}), kIntelEnd, "not a record"});
  // Header, count record, lower-case digits, no line end after the last.
  std::string lastLine = SRec('8', 0x0E0000, {});
  // Lowers the leading 'S' too, so the end record reads "s8040e0000ed".
  for (char& c : lastLine) c = static_cast<char>(std::tolower(c));
  // Mixes three-byte and four-byte addresses, an empty line and trailing blanks. The S5 count of 2
  // matches the two data records; the header isn't counted.
  const std::string srec = Write("sparse.s28",
                                 {SRec('0', 0, {'q'}), SRec('2', 0x0E0000, {0x05, 0x20, 0xAA}), "",
                                  SRec('3', 0x0FFFFE, {0x11, 0x22}), SRec('5', 2, {}) + " \t"},
                                 "\r\n", lastLine);
  for (const auto& path : {hex, srec}) {
    SCOPED_TRACE(path);
    images_ = before_;
    const auto error = LoadImageFile(path, images_);
    ASSERT_FALSE(error) << error->Text();
    const auto bytes = images_.ImageM16CNA.Bytes();
    EXPECT_EQ(bytes[2], 0xAA);
    // images_ held the shipped image before the load, so 0xFF throughout the gap proves that the
    // file replaces the image instead of being laid over it.
    EXPECT_TRUE(std::all_of(bytes.begin() + 3, bytes.end() - 2, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(bytes[bytes.size() - 2], 0x11);
    EXPECT_EQ(bytes.back(), 0x22);
    // The first block holds 05 20 AA and the last holds 11 22; every block between them is erased.
    EXPECT_EQ(images_.ImageM16CNA.NonErasedBlockCount(), 2u);
    EXPECT_EQ(images_.ImageM16CN4, images_.ImageM16CNA);
    // The version is the first byte times 100 plus the second, both read as plain binary: 0x05 and
    // 0x20 give 5 * 100 + 32 = 532, not 520.
    EXPECT_EQ(images_.VersionM16CNA, 532);
    EXPECT_EQ(images_.VersionM16CN4, 532);
  }
}

TEST_F(ImageRecordsTest, BadFilesAreRefusedWithLineAndAddress) {
  using P = TImageProblem;
  const struct {
    const char* Name;
    std::vector<std::string> Lines;
    TImageProblem Problem;
    // Counts from 1 and includes every line of the file. For a missing end record it is the last
    // line, as in "cut.hex".
    std::uint32_t Line;
    // The first offending byte: in "above.s37" the record starts at 0x0FFFF8 and its ninth byte is
    // the first one outside, at 0x100000. Cases that leave this out expect 0.
    std::uint64_t Address = 0;
    std::uint32_t EarlierLine = 0;
  } cases[] = {
      {"checksum.hex",
       {IntelLinear(0x000E), IntelData(0, Counting(3)), Damaged(IntelData(3, Counting(16))), kIntelEnd},
       P::ipBadChecksum,
       3},
      {"checksum.s37",
       {SRec('0', 0, {}), SRec('3', 0x0E0000, Counting(8)), Damaged(SRec('3', 0x0E0008, Counting(8))),
        SRec('7', 0, {})},
       P::ipBadChecksum,
       3},
      {"below.hex",
       {IntelLinear(0x000D), IntelData(0xFFF0, Counting(16)), kIntelEnd},
       P::ipOutOfRange,
       2,
       0x0DFFF0},
      // The first byte past the top, not the record's start.
      {"above.s37",
       {SRec('3', 0x0E0000, Counting(2)), SRec('3', 0x0FFFF8, Counting(16)), SRec('7', 0, {})},
       P::ipOutOfRange,
       2,
       0x100000},
      {"no-offset.s19", {SRec('1', 0x0000, Counting(4)), SRec('9', 0, {})}, P::ipOutOfRange, 1, 0x000000},
      {"far.s37", {SRec('3', 0xFFFFFFF0, Counting(32)), SRec('7', 0, {})}, P::ipOutOfRange, 1, 0xFFFFFFF0},
      {"overlap.hex",
       {IntelLinear(0x000E), IntelData(0x10, Counting(16)), IntelData(0x20, Counting(4)),
        IntelData(0x1F, Counting(2)), kIntelEnd},
       P::ipOverlap,
       4,
       0x0E001F,
       2},
      // Equal bytes twice are still two images mixed up.
      {"twice.s37",
       {SRec('3', 0x0E0100, Counting(8)), SRec('3', 0x0E0100, Counting(8)), SRec('7', 0, {})},
       P::ipOverlap,
       2,
       0x0E0100,
       1},
      {"segment-and-linear.hex",
       {IntelSegment(0xE000), IntelData(0, Counting(2)), IntelLinear(0x000E), IntelData(1, Counting(1)),
        kIntelEnd},
       P::ipOverlap,
       4,
       0x0E0001,
       2},
      {"cut.hex", {IntelLinear(0x000E), IntelData(0, Counting(16))}, P::ipNoEndRecord, 2},
      // A count proves the file whole only when it counts every data record,
      // and only those before it.
      {"miscount.s37",
       {SRec('0', 0, {}), SRec('3', 0x0E0000, Counting(16)), SRec('5', 2, {})},
       P::ipBadCount,
       3},
      {"miscount.s28",
       {SRec('2', 0x0E0000, Counting(16)), SRec('2', 0x0E0010, Counting(16)), SRec('6', 1, {}),
        SRec('8', 0, {})},
       P::ipBadCount,
       3},
      {"after-count.s37",
       {SRec('3', 0x0E0000, Counting(16)), SRec('5', 1, {}), SRec('3', 0x0E0010, Counting(16))},
       P::ipNoEndRecord,
       3},
      {"cut.s37", {SRec('0', 0, {}), SRec('3', 0x0E0000, Counting(16))}, P::ipNoEndRecord, 2},
      // Across 0x0F0000: one reading wraps to 0x0E0000, another runs on.
      {"crosses.hex",
       {IntelLinear(0x000E), IntelData(0xFFF8, Counting(16)), kIntelEnd},
       P::ipCrossesBoundary,
       2},
      {"crosses-segment.hex",
       {IntelSegment(0xE000), IntelData(0xFFFF, Counting(2)), kIntelEnd},
       P::ipCrossesBoundary,
       2},
      {"garbage.hex", {IntelLinear(0x000E), "hello", kIntelEnd}, P::ipMalformedLine, 2},
      {"count.hex", {IntelLinear(0x000E), ":02000000010203FA", kIntelEnd}, P::ipMalformedLine, 2},
      {"odd.hex", {IntelData(0, Counting(2)) + "0", kIntelEnd}, P::ipMalformedLine, 1},
      {"type06.hex", {Intel(0x06, 0, {1}), kIntelEnd}, P::ipMalformedLine, 1},
      {"short04.hex", {Intel(0x04, 0, {0, 0x0E, 0}), kIntelEnd}, P::ipMalformedLine, 1},
      {"long.hex", {IntelLinear(0x000E), ":" + std::string(700, '0'), kIntelEnd}, P::ipMalformedLine, 2},
      {"s4.srec", {SRec('0', 0, {}), "S4030000FC", SRec('9', 0, {})}, P::ipMalformedLine, 2},
      // The first line chose S-records.
      {"mixed.hex", {SRec('3', 0x0E0000, Counting(4)), kIntelEnd}, P::ipMalformedLine, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(c.Name, c.Lines);
    // images_ isn't reset between these cases, because each refused load has to leave it equal to
    // before_, which the end of the loop checks.
    const auto error = LoadImageFile(path, images_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Problem, c.Problem) << error->Text();
    EXPECT_EQ(error->Code, c.Problem == P::ipBadChecksum ? 23u : 11u);
    EXPECT_EQ(error->Line, c.Line);
    EXPECT_EQ(error->Address, c.Address);
    EXPECT_EQ(error->EarlierLine, c.EarlierLine);
    EXPECT_NE(error->Text().find(path), std::string::npos) << error->Text();
    EXPECT_EQ(images_, before_);
  }
}

// The records are well formed and in range, but their bytes are all 0xFF, so the refusal carries
// code 13 and not the 11 of a malformed file.
TEST_F(ImageRecordsTest, ARecordFileWithNothingToWriteIsRefusedAsABinaryOneIs) {
  const std::string path = Write("erased.hex", {IntelLinear(0x000E), IntelData(0, {0xFF, 0xFF}), kIntelEnd});
  const auto error = LoadImageFile(path, images_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Problem, TImageProblem::ipAllErased);
  EXPECT_EQ(error->Code, 13u);
  EXPECT_EQ(images_, before_);
}

TEST(ImageFormat, TheContentChoosesTheReader) {
  // The explicit length keeps the final zero byte, which would otherwise end the string.
  const std::string binaryStart("\x05\x31\xFF\xFF\x0A\x00", 6);
  const struct {
    // The ELF literal is split after "\x7F" because the E that follows is a hex digit and would be
    // read as part of the escape.
    std::string Head;
    TImageFormat Format;
  } cases[] = {
      {"S00600004844521B\nS1...", TImageFormat::ifSRecord},
      {"s00600004844521b\r\n", TImageFormat::ifSRecord},
      {"S5030001FB", TImageFormat::ifSRecord},  // one line, the whole file
      {":020000040000FA\r\n:00000001FF\n", TImageFormat::ifIntelHex},
      {std::string("\x7F" "ELF\x01\x01\x01", 7), TImageFormat::ifElf},
      {binaryStart, TImageFormat::ifBinary},
      {"S0 header in words\n", TImageFormat::ifBinary},
      {":0200\n", TImageFormat::ifBinary},  // too short for a record
      {"SX000000\n", TImageFormat::ifBinary},
      {"S1" + std::string(kFormatHeadBytes, '0'), TImageFormat::ifBinary},  // no line end in reach
      {"", TImageFormat::ifBinary},
  };
  // A leading 'S' or ':' isn't enough: the rest of the line must also look like a record,
  // otherwise the head counts as a raw image. Empty input does too.
  for (const auto& c : cases) EXPECT_EQ(ImageFormatOf(c.Head), c.Format) << c.Head;
}

// A raw image under a record file's or an ELF file's name is still a raw image.
TEST_F(ImageRecordsTest, ABinaryNamedAsAnotherKindLoadsAsABinary) {
  std::ifstream in(QUORLIX_SOURCE_DIR "/resources/M16CNA.bin", std::ios::binary);
  // The parentheses around the first iterator stop the line from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TFirmwareImages binary = before_;
  ASSERT_FALSE(LoadImageFile(QUORLIX_SOURCE_DIR "/resources/M16CNA.bin", binary));
  for (const char* name : {"LON.hex", "LON.s19", "LON.elf"}) {
    SCOPED_TRACE(name);
    images_ = before_;
    // With no lines and an empty line end, the image passes as Tail and the file holds exactly
    // these bytes.
    const auto error = LoadImageFile(Write(name, {}, "", bytes), images_);
    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(images_, binary);
  }
}

}  // namespace
}  // namespace quorlix
