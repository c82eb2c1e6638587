// The two block checksums, table driven, with the tables built at compile time.
#include "KorvAlgorithmen.h"

namespace quorlix {
namespace {

// Each entry is the index run through eight right shifts, with the polynomial XORed in whenever a
// 1 bit falls out. Index 128 reaches 1 after seven shifts, so the eighth makes entry 128 equal to
// the polynomial itself, 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    table[i] = crc;
  }
  return table;
}

// Remainder of i * 256 by 0x1021, most significant bit first.
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000U) ? (crc << 1) ^ 0x1021U : crc << 1;
    // The left shifts push bits past bit 15, and the cast drops them: index 1 ends as 0x11021 and
    // is stored as 0x1021.
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();
constexpr std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16Table();

}  // namespace

// A null pointer counts as empty input whatever Count says, and empty input gives 0.
std::uint32_t Crc32Block(const std::uint8_t* Data, std::uint32_t Count) {
  std::uint32_t crc = 0xFFFFFFFFU;
  if (Data != nullptr) {
    for (std::uint32_t i = 0; i < Count; ++i) crc = kCrc32Table[(crc ^ Data[i]) & 0xFFU] ^ (crc >> 8);
  }
  return ~crc;
}

std::uint32_t Crc32Block(std::span<const std::uint8_t> Data) {
  return Crc32Block(Data.data(), static_cast<std::uint32_t>(Data.size()));
}

// Empty or null input returns the start value 0xFFFF. The single byte 0xFE picks entry 1, giving
// 0x00FF ^ 0x1021 = 0x10DE.
std::uint16_t Crc16Block(const std::uint8_t* Data, std::uint32_t Count) {
  std::uint16_t crc = 0xFFFFU;
  if (Data != nullptr) {
    for (std::uint32_t i = 0; i < Count; ++i)
      crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ Data[i]) & 0xFFU]);
  }
  return crc;
}

std::uint16_t Crc16Block(std::span<const std::uint8_t> Data) {
  return Crc16Block(Data.data(), static_cast<std::uint32_t>(Data.size()));
}

const std::array<std::uint32_t, 256>& Crc32Table() {
  return kCrc32Table;
}
const std::array<std::uint16_t, 256>& Crc16Table() {
  return kCrc16Table;
}

}  // namespace quorlix
