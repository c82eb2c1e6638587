// The image the network suites flash: small, so a run is short, and full of
// the bytes a network path may spoil.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwareImage.h"

namespace quorlix::test {

// A small image whose version 9.99 is newer than the simulator's, so nothing
// is asked; its blocks hold 0xFF (the telnet escape) and the line's control
// characters.
inline TFirmwareImage SmallImage() {
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  for (std::uint32_t k = 0; k < 24; ++k) {
    const std::uint32_t block = k * 89 % TFirmwareImage::kBlockCount;
    for (std::uint32_t i = 0; i < TFirmwareImage::kBlockSize; ++i)
      bytes[block * TFirmwareImage::kBlockSize + i] =
          static_cast<std::uint8_t>(i % 5 == 0   ? 0x10
                                    : i % 5 == 1 ? 0x02
                                    : i % 5 == 2 ? 0x03
                                                 : 0xFF - (k + i) % 2);
  }
  bytes[0] = 9;
  bytes[1] = 99;
  return image;
}

// Writes SmallImage() to Path and returns its bytes, as a flash dump holds them.
inline std::vector<unsigned char> WriteSmallImage(const std::string& Path) {
  const TFirmwareImage image = SmallImage();
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.Bytes().data()),
            static_cast<std::streamsize>(image.Bytes().size()));
  return {image.Bytes().begin(), image.Bytes().end()};
}

}  // namespace quorlix::test
