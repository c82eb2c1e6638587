// The firmware images (shipped in the resources or loaded from a file) and the
// telegrams of a flash run, built and recognised in one place so the tool and
// the simulator cannot disagree about them.
#include "FirmwareImage.h"

#include <QFile>
#include <QString>

#include "ElfImage.h"
#include "ImageRecords.h"
#include "KorvFiles.h"
#include "KorvText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

// The resources are compiled into the static library quorlix_resources; this
// reference keeps the linker from dropping them from the programs.
static void QuorlixInitResources() {
  // Qt's macro cannot be used inside a namespace, which is why this function stands outside
  // quorlix.
  Q_INIT_RESOURCE(quorlix);
}

namespace quorlix {

namespace {

// Whole, up to a size no image file of a 128 KiB flash comes near, even with
// its debug sections.
std::optional<TRecordFault> ReadElfFile(std::istream& In, TFirmwareImage& Image) {
  constexpr std::streamoff kMaxElfBytes = 64 * 1024 * 1024;
  In.seekg(0, std::ios::end);
  const std::streamoff size = In.tellg();
  In.seekg(0);
  if (size < 0) return TRecordFault{TImageProblem::ipReadError, 0, 0, 0};
  if (size > kMaxElfBytes) return TRecordFault{TImageProblem::ipBadElf, 0, 0, 0};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  In.read(reinterpret_cast<char*>(bytes.data()), size);
  if (In.bad()) return TRecordFault{TImageProblem::ipReadError, 0, 0, 0};
  bytes.resize(static_cast<std::size_t>(In.gcount()));
  return ReadElfImage(bytes, Image);
}

void EnsureResources() {
  // Registers the resources on first use, once even when several threads load images at the same
  // time.
  static std::once_flag once;
  std::call_once(once, [] { QuorlixInitResources(); });
}

TImageFileError FileError(const std::string& fileName, std::errc error) {
  // Sorts system errors into the problems a user can act on. Other errors also keep the system's
  // number, which TImageFileError::Text shows.
  switch (error) {
    case std::errc::no_such_file_or_directory:
    case std::errc::not_a_directory:
      return {fileName, TImageProblem::ipMissing, 2};
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return {fileName, TImageProblem::ipDenied, 5};
    default:
      return {fileName, TImageProblem::ipNotOpened, 5, 0, static_cast<int>(error)};
  }
}

}  // namespace

// A new image is wholly erased. A record file may leave gaps, and these then stay 0xFF and count
// as erased.
TFirmwareImage::TFirmwareImage() : Data_(kSize, 0xFF) {}

std::optional<TFirmwareImage> TFirmwareImage::FromBytes(std::span<const std::uint8_t> Data) {
  // Shorter data is refused, while anything beyond kSize is ignored.
  if (Data.size() < kSize) return std::nullopt;
  TFirmwareImage image;
  std::copy_n(Data.begin(), kSize, image.Data_.begin());
  return image;
}

// One number for comparing versions: major 2 and minor 5 give 205. The order holds as long as the
// minor part stays below 100.
std::int32_t TFirmwareImage::Version() const {
  return Major() * 100 + Minor();
}

std::string TFirmwareImage::VersionText() const {
  return quorlix::VersionText(Major(), Minor());
}

std::string VersionText(std::uint8_t Major, std::uint8_t Minor) {
  char text[16];
  // The minor part has at least two digits, so 1 and 5 give "1.05". The longest result, "255.255",
  // fits easily.
  std::snprintf(text, sizeof text, "%d.%2.2d", Major, Minor);
  return text;
}

bool TFirmwareImage::IsErasedBlock(std::uint32_t Block) const {
  // A block past the end counts as erased, which also keeps the iterators below inside the data.
  if (Block >= kBlockCount) return true;
  const auto first = Data_.begin() + static_cast<std::ptrdiff_t>(Block * kBlockSize);
  return std::all_of(first, first + kBlockSize, [](std::uint8_t b) { return b == 0xFF; });
}

std::uint32_t TFirmwareImage::NonErasedBlockCount() const {
  std::uint32_t count = 0;
  for (std::uint32_t k = 0; k < kBlockCount; ++k) count += IsErasedBlock(k) ? 0 : 1;
  return count;
}

// Telegrams come in ascending block order. Erased blocks are left out because erasing the device
// already leaves them at 0xFF, so the list has NonErasedBlockCount() entries.
std::vector<TPayload> TFirmwareImage::BlockTelegrams() const {
  std::vector<TPayload> telegrams;
  for (std::uint32_t k = 0; k < kBlockCount; ++k)
    if (!IsErasedBlock(k)) telegrams.push_back(BlockTelegram(*this, k));
  return telegrams;
}

const TFirmwareImage& TFirmwareImages::Select(std::uint8_t ImageSelect) const {
  // Only 0 selects the first image; every other value selects the second.
  return ImageSelect == 0 ? ImageM16CNA : ImageM16CN4;
}

std::optional<TFirmwareImage> LoadImageResource(const std::string& ResourcePath) {
  // Must come before the file is opened, or the resource path may not be found.
  EnsureResources();
  QFile file(QString::fromStdString(ResourcePath));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Reads at most one image. A shorter resource is turned down by FromBytes, which copies the
  // bytes before this buffer goes.
  const QByteArray data = file.read(TFirmwareImage::kSize);
  return TFirmwareImage::FromBytes(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                             static_cast<std::size_t>(data.size())));
}

std::optional<TFirmwareImages> LoadShippedImages() {
  auto cna = LoadImageResource(":/BIN/M16CNA");
  auto cn4 = LoadImageResource(":/BIN/M16CN4");
  // Both images are required; one alone is treated as a failure.
  if (!cna || !cn4) return std::nullopt;
  TFirmwareImages images{std::move(*cna), std::move(*cn4), 0, 0};
  // The versions are read from the images after the move, because cna and cn4 no longer hold them.
  images.VersionM16CNA = images.ImageM16CNA.Version();
  images.VersionM16CN4 = images.ImageM16CN4.Version();
  return images;
}

std::string TImageFileError::Text() const {
  switch (Problem) {
    case TImageProblem::ipMissing:
      return Fill(Tr("Image", "The image file %1 does not exist."), FileName);
    case TImageProblem::ipDenied:
      return Fill(Tr("Image", "The image file %1 may not be read (permission denied)."), FileName);
    case TImageProblem::ipFolder:
      return Fill(Tr("Image", "%1 is a folder, not an image file."), FileName);
    case TImageProblem::ipNotRegular:
      return Fill(
          Tr("Image", "%1 is not a regular file (but a FIFO, a device or a socket), not an image file."),
          FileName);
    case TImageProblem::ipNotOpened:
      return Fill(Tr("Image", "The image file %1 cannot be opened (system error %2)."), FileName, Errno);
    case TImageProblem::ipReadError:
      return Fill(Tr("Image", "The image file %1 could not be read (read error)."), FileName);
    case TImageProblem::ipTooShort:
      return Fill(Tr("Image", "The image must be %1 bytes; the file %2 has only %3."), TFirmwareImage::kSize,
                  FileName, Size);
    case TImageProblem::ipAllErased:
      return Fill(Tr("Image", "The image file %1 holds nothing to write: all %2 blocks are erased (0xFF)."),
                  FileName, TFirmwareImage::kBlockCount);
    case TImageProblem::ipMalformedLine:
    case TImageProblem::ipBadChecksum:
    case TImageProblem::ipOutOfRange:
    case TImageProblem::ipOverlap:
    case TImageProblem::ipNoEndRecord:
    case TImageProblem::ipBadCount:
    case TImageProblem::ipCrossesBoundary:
    case TImageProblem::ipElfClass:
    case TImageProblem::ipBadElf:
      return RecordFaultText(*this);
  }
  return FileName;
}

std::optional<TImageFileError> LoadImageFile(const std::string& FileName, TFirmwareImages& Images) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(FileName, ec);
  if (ec) return FileError(FileName, static_cast<std::errc>(ec.value()));
  if (status.type() == fs::file_type::directory) return TImageFileError{FileName, TImageProblem::ipFolder, 5};
  // A FIFO or a device could block the window forever or never end.
  if (status.type() != fs::file_type::regular)
    return TImageFileError{FileName, TImageProblem::ipNotRegular, 5};

  std::ifstream in;
  if (const auto cause = OpenForReading(in, FileName)) return FileError(FileName, *cause);
  std::string head(kFormatHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return TImageFileError{FileName, TImageProblem::ipReadError, 30};
  in.clear();
  in.seekg(0);
  std::optional<TFirmwareImage> image;
  if (const TImageFormat format = ImageFormatOf(head); format != TImageFormat::ifBinary) {
    image.emplace();
    const auto fault = format == TImageFormat::ifElf ? ReadElfFile(in, *image) : ReadImageRecords(in, format, *image);
    if (fault) {
      // Win32's codes, as the others: ERROR_CRC (23) and ERROR_BAD_FORMAT (11).
      const std::uint32_t code = fault->Problem == TImageProblem::ipReadError     ? 30
                                 : fault->Problem == TImageProblem::ipBadChecksum ? 23
                                                                                  : 11;
      TImageFileError error{FileName, fault->Problem, code};
      error.Format = format;
      error.Line = fault->Line;
      error.Address = fault->Address;
      error.EarlierLine = fault->EarlierLine;
      return error;
    }
  } else {
    std::vector<std::uint8_t> data(TFirmwareImage::kSize);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return TImageFileError{FileName, TImageProblem::ipReadError, 30};
    if (got < data.size()) return TImageFileError{FileName, TImageProblem::ipTooShort, 38, got};
    image = TFirmwareImage::FromBytes(data);
  }

  // Flashing it would erase the device and then send nothing: the run would
  // sit in flash mode until its guard timer.
  if (image->NonErasedBlockCount() == 0) return TImageFileError{FileName, TImageProblem::ipAllErased, 13};
  Images.ImageM16CNA = *image;
  Images.ImageM16CN4 = std::move(*image);
  Images.VersionM16CNA = Images.ImageM16CNA.Version();
  Images.VersionM16CN4 = Images.VersionM16CNA;
  return std::nullopt;
}

TPayload FlashModeRequest() {
  // Header, then the ten-byte magic that opens flash mode.
  return {0x00, 0x02, 0xF0, 0x00, 0x44, 0x75, 0x7A, 0x75, 0x7A, 0x69, 0x64, 0x61, 0x64, 0x75};
}

TPayload BlockTelegram(const TFirmwareImage& Image, std::uint32_t Block) {
  // A block outside the image gives an empty telegram.
  if (Block >= TFirmwareImage::kBlockCount) return {};
  const std::uint32_t offset = Block * TFirmwareImage::kBlockSize;
  const std::uint32_t address = TFirmwareImage::kFlashBase + offset;
  // The address goes out as three bytes, highest first: 0x0C0100 becomes 0C 01 00. The block's
  // data follows, 3 + kBlockSize bytes in all, the length ParseBlockTelegram requires.
  TPayload telegram{static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address)};
  const auto block = Image.Bytes().subspan(offset, TFirmwareImage::kBlockSize);
  telegram.insert(telegram.end(), block.begin(), block.end());
  return telegram;
}

TPayload LeaveFlashMode(std::uint8_t Mode) {
  return {0xF0, 0x0A, Mode};
}

std::optional<TFlashAnswer> RecogniseFlashAnswer(std::span<const std::uint8_t> Telegram) {
  // The length is tested first, so the index accesses stay inside the telegram. An end answer, 00
  // 02 F0 0A and a result, also passes here, as variant F0 and major 0A; the caller must know
  // which answer it is waiting for.
  if ((Telegram.size() != 2 && Telegram.size() != 5) || Telegram[0] != 0x00 || Telegram[1] != 0x02)
    return std::nullopt;
  TFlashAnswer answer;
  // The two-byte form carries no version and leaves the answer at its defaults.
  if (Telegram.size() == 5) {
    answer.HasVersion = true;
    answer.Variant = Telegram[2];
    answer.Major = Telegram[3];
    answer.Minor = Telegram[4];
  }
  return answer;
}

std::optional<std::uint8_t> RecogniseEndAnswer(std::span<const std::uint8_t> Telegram) {
  // All four leading bytes are compared, since a flash answer has the same length and the same
  // first two bytes.
  if (Telegram.size() != 5 || Telegram[0] != 0x00 || Telegram[1] != 0x02 || Telegram[2] != 0xF0 ||
      Telegram[3] != 0x0A)
    return std::nullopt;
  return Telegram[4];
}

bool IsFlashModeRequest(std::span<const std::uint8_t> Telegram) {
  const TPayload request = FlashModeRequest();
  // Giving both ends makes the lengths count too, so a telegram that only begins like the request
  // does not match.
  return std::equal(Telegram.begin(), Telegram.end(), request.begin(), request.end());
}

std::optional<TBlockTelegramView> ParseBlockTelegram(std::span<const std::uint8_t> Telegram) {
  if (Telegram.size() != 3 + TFirmwareImage::kBlockSize) return std::nullopt;
  const std::uint32_t address =
      (std::uint32_t{Telegram[0]} << 16) | (std::uint32_t{Telegram[1]} << 8) | Telegram[2];
  // Accepts only the start of a block within the image; the last valid address is kFlashBase +
  // kSize - kBlockSize.
  if (address < TFirmwareImage::kFlashBase || address >= TFirmwareImage::kFlashBase + TFirmwareImage::kSize ||
      address % TFirmwareImage::kBlockSize != 0)
    return std::nullopt;
  // The data is a view into the caller's telegram, not a copy, and is valid only as long as those
  // bytes are.
  return TBlockTelegramView{address, Telegram.subspan(3)};
}

std::optional<std::uint8_t> ParseLeaveFlashMode(std::span<const std::uint8_t> Telegram) {
  // Checks for exactly what LeaveFlashMode builds; the mode byte itself is returned unchecked.
  if (Telegram.size() != 3 || Telegram[0] != 0xF0 || Telegram[1] != 0x0A) return std::nullopt;
  return Telegram[2];
}

TPayload FlashAnswer(std::uint8_t Variant, std::uint8_t Major, std::uint8_t Minor) {
  // The layout must match RecogniseFlashAnswer, which reads variant, major and minor from bytes 2
  // to 4.
  return {0x00, 0x02, Variant, Major, Minor};
}

TPayload ShortFlashAnswer() {
  return {0x00, 0x02};
}

TPayload EndAnswer(std::uint8_t Result) {
  // Counterpart of RecogniseEndAnswer, which returns the last byte as the result.
  return {0x00, 0x02, 0xF0, 0x0A, Result};
}

}  // namespace quorlix
