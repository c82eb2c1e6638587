// libFuzzer target: the ELF image reader, on any bytes. A refusal must name an
// address that explains it (outside the flash, or a byte loaded twice, after
// the entry that loaded it first); an accepted file reads the same twice.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ElfImage.h"

namespace {

using namespace quorlix;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool InFlash(std::uint64_t Address) {
  return Address >= TFirmwareImage::kFlashBase &&
         Address < TFirmwareImage::kFlashBase + TFirmwareImage::kSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  TFirmwareImage image;
  const auto fault = ReadElfImage(file, image);
  if (fault) {
    if (fault->Problem == TImageProblem::ipOutOfRange) Check(!InFlash(fault->Address) && fault->Line >= 1);
    if (fault->Problem == TImageProblem::ipOverlap)
      Check(InFlash(fault->Address) && fault->EarlierLine >= 1 && fault->EarlierLine < fault->Line);
    return 0;
  }
  TFirmwareImage again;
  Check(!ReadElfImage(file, again) && again == image);
  return 0;
}
