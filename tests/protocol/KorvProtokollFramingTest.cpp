#include "KorvProtokollFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KorvAlgorithmen.h"

namespace quorlix {
namespace {

using TBytes = std::vector<std::uint8_t>;

std::uint8_t XorOf(const TBytes& Bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : Bytes) sum ^= b;
  return sum;
}

TEST(Frame3964R, DoublesDleAndAppendsUndoubledBcc) {
  struct TCase {
    TBytes Data;
    TBytes Framed;
  } cases[] = {
      {{0x41, 0x10, 0x42}, {0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x10}},
      {{}, {0x10, 0x03, 0x13}},
      {{0x10}, {0x10, 0x10, 0x10, 0x03, 0x13}},
      {{0x10, 0x10}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x03, 0x13}},
      {{0x00, 0x02, 0x03, 0x15}, {0x00, 0x02, 0x03, 0x15, 0x10, 0x03, 0x02 ^ 0x03 ^ 0x15 ^ 0x10 ^ 0x03}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Frame3964R(c.Data), c.Framed);
    EXPECT_EQ(XorOf(c.Framed), 0);
  }
}

TEST(Frame3964R, EveryFramedTelegramPassesTheBccTestAndUnpacksToItsData) {
  // Every byte value, with DLE in every position that matters.
  TBytes data;
  for (int v = 0; v < 256; ++v) data.push_back(static_cast<std::uint8_t>(v));
  data.push_back(0x10);
  for (std::size_t length = 0; length <= data.size(); length += 37) {
    const TBytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    TBytes framed = Frame3964R(part);
    ASSERT_TRUE(HasBccEnding(framed)) << length;
    framed.resize(framed.size() - kBccEndingSize);
    ASSERT_TRUE(UndoubleDle(framed));
    EXPECT_EQ(framed, part);
  }
}

TEST(HasBccEnding, NeedsDleEtxBeforeTheLastByteAndAZeroXor) {
  EXPECT_TRUE(HasBccEnding(TBytes{0x10, 0x03, 0x13}));
  EXPECT_TRUE(HasBccEnding(TBytes{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x10}));
  EXPECT_FALSE(HasBccEnding(TBytes{0x10, 0x03, 0x14}));  // wrong BCC
  EXPECT_FALSE(HasBccEnding(TBytes{0x03, 0x10, 0x13}));  // ETX DLE swapped
  EXPECT_FALSE(HasBccEnding(TBytes{0x41, 0x10, 0x10}));  // first part of a split telegram
  EXPECT_FALSE(HasBccEnding(TBytes{0x10, 0x03}));        // too short
  EXPECT_FALSE(HasBccEnding(TBytes{}));
  EXPECT_FALSE(HasBccEnding(TBytes{0x10, 0x10, 0x10, 0x10}));
}

TEST(HasCrc32Ending, RecognisesOnlyAMatchingCrcBehindDleEtx) {
  // 0x42 0x10 0x03 has the CRC-32 0x5F94C357.
  const TBytes good{0x42, 0x10, 0x03, 0x5F, 0x94, 0xC3, 0x57};
  EXPECT_TRUE(HasCrc32Ending(good));
  TBytes bad = good;
  bad.back() ^= 0x01;
  EXPECT_FALSE(HasCrc32Ending(bad));
  // The smallest frame is DLE ETX and four bytes of CRC.
  const std::uint32_t crc = Crc32Block(TBytes{0x10, 0x03});
  const TBytes empty{0x10,
                     0x03,
                     static_cast<std::uint8_t>(crc >> 24),
                     static_cast<std::uint8_t>(crc >> 16),
                     static_cast<std::uint8_t>(crc >> 8),
                     static_cast<std::uint8_t>(crc)};
  EXPECT_TRUE(HasCrc32Ending(empty));
  // Shorter blocks are never read in front of their first byte.
  for (std::size_t n = 0; n < 6; ++n)
    EXPECT_FALSE(HasCrc32Ending(TBytes(empty.begin() + 6 - n, empty.end())));
  EXPECT_FALSE(HasCrc32Ending(TBytes{0x10, 0x03, 0x13}));
}

TEST(UndoubleDle, RemovesDoublesAndSpoilsOnAStrayByteAfterDle) {
  struct TCase {
    TBytes In;
    bool Ok;
    TBytes Out;
  } cases[] = {
      {{0x41, 0x10, 0x10, 0x42}, true, {0x41, 0x10, 0x42}},
      {{}, true, {}},
      {{0x10}, true, {0x10}},                    // a lone DLE as the last byte stays
      {{0x41, 0x10}, true, {0x41, 0x10}},        // likewise behind data
      {{0x10, 0x10, 0x10}, true, {0x10, 0x10}},  // the third is the lone last one
      {{0x10, 0x10, 0x10, 0x10}, true, {0x10, 0x10}},
      {{0x41, 0x10, 0x42}, false, {}},
      {{0x10, 0x03}, false, {}},
      {{0x10, 0x10, 0x10, 0x41}, false, {}},
  };
  for (const TCase& c : cases) {
    TBytes data = c.In;
    EXPECT_EQ(UndoubleDle(data), c.Ok);
    EXPECT_EQ(data, c.Out);
  }
}

TEST(WithCrc32Ending, ReplacesTheBccByTheCrcOfEverythingBeforeIt) {
  // The stored telegram of 0x42: 0x42 0x10 0x03 and its BCC 0x51.
  EXPECT_EQ(WithCrc32Ending(TBytes{0x42, 0x10, 0x03, 0x51}),
            (TBytes{0x42, 0x10, 0x03, 0x5F, 0x94, 0xC3, 0x57}));
  // Doubled data stays doubled under the CRC.
  EXPECT_EQ(WithCrc32Ending(Frame3964R(TBytes{0x41, 0x10, 0x42})),
            (TBytes{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0xE5, 0xEA, 0xA2, 0x32}));
  EXPECT_TRUE(WithCrc32Ending(TBytes{}).empty());
}

TEST(FrameHdlcNrm, BuildsFlagBodyChecksumFlag) {
  EXPECT_EQ(FrameHdlcNrm(TBytes{0x55}), (TBytes{0x7E, 0x55, 0x00, 0x00, 0xE1, 0x65, 0x7E}));

  // Any other length: 0x10, the length high then low, the data; 0x7E is not
  // escaped anywhere.
  const TBytes data{0x7E, 0x10, 0x00};
  TBytes body{0x10, 0x00, 0x03, 0x7E, 0x10, 0x00};
  const std::uint16_t crc = Crc16Block(body);
  body.insert(body.begin(), 0x7E);
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  body.push_back(static_cast<std::uint8_t>(crc));
  body.push_back(0x7E);
  EXPECT_EQ(FrameHdlcNrm(data), body);

  const TBytes empty = FrameHdlcNrm(TBytes{});
  ASSERT_EQ(empty.size(), 7u);
  EXPECT_EQ(TBytes(empty.begin(), empty.begin() + 4), (TBytes{0x7E, 0x10, 0x00, 0x00}));

  const TBytes big = FrameHdlcNrm(TBytes(300, 0xAA));
  ASSERT_EQ(big.size(), 300u + 7u);
  EXPECT_EQ(big[2], 0x01);
  EXPECT_EQ(big[3], 0x2C);

  // The length field holds 65535 at most; a longer telegram has no frame
  // rather than one whose length has wrapped.
  const TBytes longest = FrameHdlcNrm(TBytes(65535, 0xAA));
  ASSERT_EQ(longest.size(), 65535u + 7u);
  EXPECT_EQ(longest[2], 0xFF);
  EXPECT_EQ(longest[3], 0xFF);
  EXPECT_TRUE(FrameHdlcNrm(TBytes(65536, 0xAA)).empty());
  EXPECT_TRUE(FrameHdlcNrm(TBytes(65536 + 300, 0xAA)).empty());
}

}  // namespace
}  // namespace quorlix
