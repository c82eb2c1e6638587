// libFuzzer target: image-file loading and the device payload recognisers.
// The input becomes a file that is loaded as an image: as it is, or (when its
// first byte is odd) tiled to a length near 131072 chosen by its second byte,
// since mutation alone hardly ever grows an input that far. Loading must
// succeed exactly when the file holds 131072 bytes or more that are not all
// erased, take only those, and leave the images untouched otherwise (unless
// its start reads as another kind of image file). The input, held in a buffer of
// exactly its length, also goes through every payload recogniser.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "ImageRecords.h"

namespace {

using namespace quorlix;

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& ScratchFile() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("quorlix-fuzz-image-" + std::to_string(::getpid()) + ".bin"))
          .string();
  static const bool cleanup = std::atexit([] { std::filesystem::remove(ScratchFile()); }) == 0;
  (void)cleanup;
  return path;
}

std::vector<std::uint8_t> FileContent(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || (data[0] & 1U) == 0) return {data, data + size};
  std::vector<std::uint8_t> content(TFirmwareImage::kSize + data[1] - 128, 0xFF);
  for (std::size_t i = 0; size > 2 && i < content.size(); ++i) content[i] = data[2 + i % (size - 2)];
  return content;
}

void FuzzLoadImageFile(const std::vector<std::uint8_t>& content) {
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  const std::uint8_t* data = content.data();
  const std::size_t size = content.size();
  TFirmwareImages images;
  images.ImageM16CN4.MutableBytes()[0] = 0x12;
  images.VersionM16CNA = -1;
  const TFirmwareImages before = images;

  const auto error = LoadImageFile(ScratchFile(), images);
  // A file whose start reads as records or ELF is read as such (their own
  // fuzz targets check those readers): it either loads something to write,
  // or leaves the images as they were.
  const std::string head(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(size, kFormatHeadBytes)));
  if (ImageFormatOf(head) != TImageFormat::ifBinary) {
    Check(error ? images == before : images.ImageM16CNA.NonErasedBlockCount() > 0);
    return;
  }
  if (size < TFirmwareImage::kSize) {
    Check(error.has_value() && error->Code == 38 && error->Problem == TImageProblem::ipTooShort &&
          error->Size == size);
    Check(images == before);
    return;
  }
  // An image with every block erased has nothing to write and is refused.
  if (std::all_of(data, data + TFirmwareImage::kSize, [](std::uint8_t b) { return b == 0xFF; })) {
    Check(error.has_value() && error->Code == 13 && error->Problem == TImageProblem::ipAllErased);
    Check(images == before);
    return;
  }
  Check(!error.has_value());
  const auto loaded = images.ImageM16CNA.Bytes();
  Check(loaded.size() == TFirmwareImage::kSize);
  Check(std::equal(loaded.begin(), loaded.end(), data));
  Check(images.ImageM16CN4 == images.ImageM16CNA);
  Check(images.VersionM16CNA == data[0] * 100 + data[1] && images.VersionM16CN4 == images.VersionM16CNA);
  const auto telegrams = images.ImageM16CNA.BlockTelegrams();
  Check(telegrams.size() == images.ImageM16CNA.NonErasedBlockCount());
}

void FuzzRecognisers(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> telegram(data, data + size);
  if (const auto answer = RecogniseFlashAnswer(telegram)) Check(size == 2 || size == 5);
  if (const auto end = RecogniseEndAnswer(telegram)) Check(size == 5 && *end == data[4]);
  if (const auto block = ParseBlockTelegram(telegram)) Check(size == 67 && block->Data.size() == 64);
  if (const auto leave = ParseLeaveFlashMode(telegram)) Check(size == 3);
  if (IsFlashModeRequest(telegram)) Check(telegram == FlashModeRequest());
  if (auto image = TFirmwareImage::FromBytes(telegram)) Check(size >= TFirmwareImage::kSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzLoadImageFile(FileContent(data, size));
  FuzzRecognisers(data, size);
  return 0;
}
