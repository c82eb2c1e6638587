/*
 * Exercises the byte buffer on which telegrams are framed and checked: taking bytes in and out,
 * editing by index, and the XOR, CRC-16 and CRC-32 endings. Most tests build a small cluster,
 * apply one operation and compare the whole content through Content(). WithCrc32Tail builds the
 * expected CRC-32 endings separately from the cluster, using Crc32Block directly. Edge cases such
 * as empty clusters, null pointers and indexes past the end are expected to leave data unchanged
 * or give zero.
 */
#include "KorvProtokollCluster.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "KorvAlgorithmen.h"

namespace quorlix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Content(const TKorvProtokollCluster& c) {
  return Bytes(c.Bytes().begin(), c.Bytes().end());
}

TEST(KorvProtokollCluster, TakesTheBufferOverWithoutCopying) {
  Bytes buffer{1, 2, 3};
  // Comparing addresses rather than contents shows that the same allocation passes in through the
  // constructor and out again through TakeData, which leaves the cluster empty.
  const std::uint8_t* storage = buffer.data();
  TKorvProtokollCluster c(std::move(buffer));
  EXPECT_EQ(c.GetSize(), 3U);
  EXPECT_EQ(c.Bytes().data(), storage);
  Bytes taken = c.TakeData();
  EXPECT_EQ(taken.data(), storage);
  EXPECT_EQ(c.GetSize(), 0U);
}

TEST(KorvProtokollCluster, CopyingConstructorAndCopyTo) {
  const std::uint8_t src[] = {0x10, 0x00, 0x03};
  TKorvProtokollCluster c(src, 3);
  // The destination is two bytes longer than the source, so the 0xEE filler reveals any write past
  // the third byte.
  std::array<std::uint8_t, 5> dest{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  c.CopyTo(dest.data());
  EXPECT_EQ(dest, (std::array<std::uint8_t, 5>{0x10, 0x00, 0x03, 0xEE, 0xEE}));
  c.CopyTo(nullptr);  // does nothing
  EXPECT_EQ(TKorvProtokollCluster(nullptr, 5).GetSize(), 0U);
}

TEST(KorvProtokollCluster, GetByteIsZeroAtAndPastTheEnd) {
  TKorvProtokollCluster c(Bytes{7, 8});
  EXPECT_EQ(c.GetByte(0), 7);
  EXPECT_EQ(c.GetByte(1), 8);
  EXPECT_EQ(c.GetByte(2), 0);
  // The largest index guards against a bounds check that wraps, such as one computing index + 1.
  EXPECT_EQ(c.GetByte(0xFFFFFFFFU), 0);
  TKorvProtokollCluster empty;
  EXPECT_EQ(empty.GetByte(0), 0);
  EXPECT_EQ(empty.GetByte(1), 0);
}

TEST(KorvProtokollCluster, InsertByte) {
  struct Case {
    Bytes start;
    std::uint32_t index;
    Bytes expected;
  };
  const Case cases[] = {
      {{}, 0, {0x10}},                  // into an empty cluster
      {{1, 2, 3}, 0, {0x10, 1, 2, 3}},  // prepend
      {{1, 2, 3}, 1, {1, 0x10, 2, 3}},  // middle
      {{1, 2, 3}, 3, {1, 2, 3, 0x10}},  // Size appends
      {{1, 2, 3}, 4, {1, 2, 3}},        // past the end: unchanged
      {{1, 2, 3}, 0xFFFFFFFFU, {1, 2, 3}},
  };
  for (const Case& k : cases) {
    TKorvProtokollCluster c(k.start);
    c.InsertByte(k.index, 0x10);
    EXPECT_EQ(Content(c), k.expected) << "index " << k.index;
    EXPECT_EQ(c.GetSize(), k.expected.size());
  }
}

TEST(KorvProtokollCluster, DeleteByte) {
  struct Case {
    Bytes start;
    std::uint32_t index;
    Bytes expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, 0, {2, 3}},
      {{1, 2, 3}, 1, {1, 3}},
      {{1, 2, 3}, 2, {1, 2}},
      {{1}, 0, {}},
      {{1, 2, 3}, 3, {1, 2, 3}},  // at the end: unchanged
      {{}, 0, {}},
  };
  for (const Case& k : cases) {
    TKorvProtokollCluster c(k.start);
    c.DeleteByte(k.index);
    EXPECT_EQ(Content(c), k.expected) << "index " << k.index;
  }
}

TEST(KorvProtokollCluster, FramingADleDoubledTelegramAndItsBcc) {
  // What the framing does with data 0x10 0x41: double the DLE, add DLE ETX, BCC.
  TKorvProtokollCluster c(Bytes{0x10, 0x41});
  c.InsertByte(0, 0x10);
  // GetSize() is read anew for each append because the previous insert moved the end; a stale size
  // would put ETX before the DLE.
  c.InsertByte(c.GetSize(), 0x10);
  c.InsertByte(c.GetSize(), 0x03);
  c.AppendXorSum();
  // The two leading DLE cancel out, so the BCC is 0x41 ^ 0x10 ^ 0x03 = 0x52.
  EXPECT_EQ(Content(c), (Bytes{0x10, 0x10, 0x41, 0x10, 0x03, 0x10 ^ 0x10 ^ 0x41 ^ 0x10 ^ 0x03}));
  // A whole telegram with its BCC XORs to zero.
  EXPECT_EQ(c.XorSum(), 0);
}

TEST(KorvProtokollCluster, XorSum) {
  EXPECT_EQ(TKorvProtokollCluster(Bytes{0x10, 0x03}).XorSum(), 0x13);
  EXPECT_EQ(TKorvProtokollCluster().XorSum(), 0);
  TKorvProtokollCluster empty;
  empty.AppendXorSum();
  EXPECT_EQ(Content(empty), (Bytes{0x00}));
}

Bytes WithCrc32Tail(Bytes body) {
  const std::uint32_t crc = Crc32Block(body);
  // Appends the most significant byte first with shifts 24, 16, 8 and 0, so 0xCBF43926 becomes CB
  // F4 39 26.
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(crc >> shift));
  return body;
}

TEST(KorvProtokollCluster, CheckCrc32Tail) {
  EXPECT_TRUE(TKorvProtokollCluster(WithCrc32Tail({0x41})).CheckCrc32Tail());
  EXPECT_TRUE(
      TKorvProtokollCluster(WithCrc32Tail({'1', '2', '3', '4', '5', '6', '7', '8', '9'})).CheckCrc32Tail());
  EXPECT_EQ(WithCrc32Tail({'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
            (Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xCB, 0xF4, 0x39, 0x26}));

  Bytes bad = WithCrc32Tail({0x41, 0x42});
  // One flipped bit in the body, with the tail left as it was, must be noticed.
  bad[1] ^= 0x01;
  EXPECT_FALSE(TKorvProtokollCluster(bad).CheckCrc32Tail());
  Bytes swapped = WithCrc32Tail({0x41, 0x42});  // least significant first is wrong
  // With a two-byte body the tail occupies indexes 2 to 5; the two swaps reverse it completely.
  std::swap(swapped[2], swapped[5]);
  std::swap(swapped[3], swapped[4]);
  EXPECT_FALSE(TKorvProtokollCluster(swapped).CheckCrc32Tail());

  // Four bytes or fewer are never a valid tail, even the CRC of nothing (0).
  for (const Bytes& shortOne : {Bytes{}, Bytes{0, 0, 0, 0}, Bytes{0xFF, 0xFF, 0xFF}, WithCrc32Tail({})})
    EXPECT_FALSE(TKorvProtokollCluster(shortOne).CheckCrc32Tail());
}

TEST(KorvProtokollCluster, CopyWithCrc32ReplacesTheLastByte) {
  TKorvProtokollCluster c(Bytes{0x41, 0x10, 0x03, 0x52});
  std::array<std::uint8_t, 8> dest;
  dest.fill(0xEE);
  // The last byte, here the BCC 0x52, is dropped and four CRC bytes follow the rest: 4 - 1 + 4 =
  // 7. The caller must therefore provide GetSize() + 3 bytes.
  c.CopyWithCrc32(dest.data());
  const Bytes expected = WithCrc32Tail({0x41, 0x10, 0x03});
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 7), expected);
  EXPECT_EQ(dest[7], 0xEE);  // seven bytes in all
  EXPECT_TRUE(TKorvProtokollCluster(expected).CheckCrc32Tail());
  EXPECT_EQ(c.GetSize(), 4U);  // the cluster itself is unchanged

  std::array<std::uint8_t, 4> one;
  TKorvProtokollCluster(Bytes{0x99}).CopyWithCrc32(one.data());
  EXPECT_EQ(one, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // CRC-32 of no bytes

  std::array<std::uint8_t, 3> untouched{0xEE, 0xEE, 0xEE};
  // With no last byte to replace, nothing is written, not even a CRC of no bytes.
  TKorvProtokollCluster().CopyWithCrc32(untouched.data());
  EXPECT_EQ(untouched, (std::array<std::uint8_t, 3>{0xEE, 0xEE, 0xEE}));
  c.CopyWithCrc32(nullptr);
}

TEST(KorvProtokollCluster, Crc16AndAppendHighByteFirst) {
  TKorvProtokollCluster c(Bytes{0x55, 0x00, 0x00});
  EXPECT_EQ(c.Crc16(), 0xE165);
  c.AppendCrc16();
  EXPECT_EQ(Content(c), (Bytes{0x55, 0x00, 0x00, 0xE1, 0x65}));
  TKorvProtokollCluster empty;
  // With no bytes to process, the start value 0xFFFF is appended as it stands.
  empty.AppendCrc16();
  EXPECT_EQ(Content(empty), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace quorlix
