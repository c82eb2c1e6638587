/*
 * Pins both block checksums to fixed values: single table entries, whole results, empty input and
 * the span overloads. The common input is the nine digits in kCheck, for which CRC variants have
 * well-known check values.
 */
#include "KorvAlgorithmen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quorlix {
namespace {

const std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32Block, StandardCheckValuesAndTable) {
  EXPECT_EQ(Crc32Block(kCheck, 9), 0xCBF43926U);
  EXPECT_EQ(Crc32Block(nullptr, 0), 0x00000000U);
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(Crc32Block(a, 1), 0xE8B7BE43U);
  const char* fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(
      Crc32Block(reinterpret_cast<const std::uint8_t*>(fox), static_cast<std::uint32_t>(std::strlen(fox))),
      0x414FA339U);
  EXPECT_EQ(Crc32Table()[1], 0x77073096U);
  EXPECT_EQ(Crc32Table()[255], 0x2D02EF8DU);
}

TEST(Crc32Block, CountLimitsTheBytesRead) {
  std::vector<std::uint8_t> data(kCheck, kCheck + 9);
  // A tenth byte lies behind the digits; reading it would change the checksum.
  data.push_back(0xAA);
  EXPECT_EQ(Crc32Block(data.data(), 9), 0xCBF43926U);
  EXPECT_EQ(Crc32Block(std::span(data).first(9)), 0xCBF43926U);
}

TEST(Crc16Block, TableIsTheMsbFirstCcittTable) {
  const auto& t = Crc16Table();
  EXPECT_EQ(t[0], 0x0000);
  EXPECT_EQ(t[1], 0x1021);
  // Entry 1 is the polynomial itself, and entry 2 is that shifted left once: 0x1021 becomes
  // 0x2042.
  EXPECT_EQ(t[2], 0x2042);
  EXPECT_EQ(t[0x80], 0x9188);
  EXPECT_EQ(t[0xFF], 0x1EF0);
}

TEST(Crc16Block, ReproducesTheUnusualPairing) {
  EXPECT_EQ(Crc16Block(kCheck, 9), 0x6EB4);
  const std::uint8_t bytes[] = {0x55, 0x00, 0x00};
  // 0xE165 results from the MSB-first table combined with the low-byte update (crc >> 8) ^ t[(crc
  // ^ byte) & 0xFF]: 0xFFFF, 0x145F, 0xAB0E, 0xE165.
  EXPECT_EQ(Crc16Block(bytes, 3), 0xE165);
  EXPECT_EQ(Crc16Block(std::span<const std::uint8_t>(bytes)), 0xE165);
  // Nothing processed: the start value, with no final XOR.
  EXPECT_EQ(Crc16Block(nullptr, 0), 0xFFFF);
  // Neither CRC-16/CCITT-FALSE (0x29B1) nor X.25 (0x906E) nor KERMIT (0x2189).
  EXPECT_NE(Crc16Block(kCheck, 9), 0x29B1);
  EXPECT_NE(Crc16Block(kCheck, 9), 0x906E);
  EXPECT_NE(Crc16Block(kCheck, 9), 0x2189);
}

}  // namespace
}  // namespace quorlix
