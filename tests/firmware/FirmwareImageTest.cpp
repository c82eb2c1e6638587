/*
 * Checks how a 131072-byte flash image becomes the telegrams of a flash run, and how each side
 * reads the other's payloads. An image is cut into 2048 blocks of 64 bytes; a block telegram is
 * three address bytes, high byte first, counted from 0x0E0000, then the block's data. The image
 * tests write through MutableBytes and look at the telegrams that result, while the payload tests
 * feed exact and slightly wrong byte strings to the recognisers. The last test joins the two sides
 * by parsing what the builders made.
 */
#include "FirmwareImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorlix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The telegram must hold at least three bytes, since nothing here checks its length.
Bytes Address(const TPayload& telegram) {
  return Bytes(telegram.begin(), telegram.begin() + 3);
}

TEST(FirmwareImage, VersionNumberAndText) {
  struct Case {
    std::uint8_t major, minor;
    std::int32_t number;
    const char* text;
  };
  // The number is major * 100 + minor, so 255.255 gives 25500 + 255 = 25755. A minor of 100 or
  // more runs into the next major: 1.100 gives 200, as 2.00 would. The text pads the minor to two
  // digits (5.07) but does not cut a third one.
  const Case cases[] = {
      {5, 7, 507, "5.07"},          {15, 31, 1531, "15.31"}, {0, 0, 0, "0.00"},
      {255, 255, 25755, "255.255"}, {1, 100, 200, "1.100"},
  };
  for (const Case& k : cases) {
    TFirmwareImage image;
    image.MutableBytes()[0] = k.major;
    image.MutableBytes()[1] = k.minor;
    EXPECT_EQ(image.Version(), k.number);
    EXPECT_EQ(image.VersionText(), k.text);
    EXPECT_EQ(VersionText(k.major, k.minor), k.text);
  }
}

TEST(FirmwareImage, FromBytesTakesTheFirst131072Bytes) {
  // One byte short is already refused; a short file is not filled up with 0xFF.
  EXPECT_FALSE(TFirmwareImage::FromBytes(Bytes(TFirmwareImage::kSize - 1, 0)));
  EXPECT_FALSE(TFirmwareImage::FromBytes({}));
  Bytes longer(TFirmwareImage::kSize + 5, 0x11);
  // The marker sits on the last byte that is kept, with five bytes of 0x11 behind it, so finding
  // 0x22 at the back shows that the surplus was cut from the end.
  longer[TFirmwareImage::kSize - 1] = 0x22;
  auto image = TFirmwareImage::FromBytes(longer);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Bytes().size(), TFirmwareImage::kSize);
  EXPECT_EQ(image->Bytes().back(), 0x22);
}

TEST(FirmwareImage, ErasedImageYieldsNoTelegrams) {
  // A new image starts out erased, every byte 0xFF, which the other tests here rely on when they
  // set only a few bytes.
  TFirmwareImage image;
  EXPECT_EQ(image.NonErasedBlockCount(), 0U);
  EXPECT_TRUE(image.BlockTelegrams().empty());
}

TEST(FirmwareImage, TelegramsSkipErasedBlocksInAscendingOrder) {
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  // Written out of address order on purpose.
  bytes[2047 * 64 + 63] = 0x00;
  bytes[1024 * 64] = 0x10;
  // Block 1023 starts at 1023 * 64 = 0xFFC0 and so is sent to 0x0EFFC0. One bit cleared in one
  // byte is enough for the block to count as programmed.
  bytes[1023 * 64 + 5] = 0xFE;  // a single programmed byte in an otherwise erased block
  bytes[1 * 64 + 30] = 0x03;
  bytes[0] = 5;
  bytes[1] = 31;

  const std::vector<TPayload> telegrams = image.BlockTelegrams();
  ASSERT_EQ(telegrams.size(), 5U);
  EXPECT_EQ(image.NonErasedBlockCount(), 5U);
  const Bytes expectedAddresses[] = {
      {0x0E, 0x00, 0x00}, {0x0E, 0x00, 0x40}, {0x0E, 0xFF, 0xC0}, {0x0F, 0x00, 0x00}, {0x0F, 0xFF, 0xC0}};
  for (std::size_t i = 0; i < telegrams.size(); ++i) {
    EXPECT_EQ(telegrams[i].size(), 67U);
    EXPECT_EQ(Address(telegrams[i]), expectedAddresses[i]) << "telegram " << i;
  }
  // Block 1023 goes whole: its one byte and 63 bytes of 0xFF.
  Bytes block1023(64, 0xFF);
  block1023[5] = 0xFE;
  EXPECT_EQ(Bytes(telegrams[2].begin() + 3, telegrams[2].end()), block1023);
  // Version bytes and DLE travel unchanged; doubling is the line's business.
  EXPECT_EQ(telegrams[0][3], 5);
  EXPECT_EQ(telegrams[0][4], 31);
  EXPECT_EQ(telegrams[3][3], 0x10);
  // Had the 0x10 been doubled in the payload, a second 0x10 would stand here instead of the erased
  // byte.
  EXPECT_EQ(telegrams[3][4], 0xFF);
}

TEST(FirmwareImage, BlockTelegramAddressesAndRange) {
  TFirmwareImage image;
  // Fills each block with the low byte of its own number, so data taken from a neighbouring block
  // would show. Blocks 1023 and 2047 come out as 0xFF throughout, which is the erased state.
  for (std::uint32_t i = 0; i < TFirmwareImage::kSize; ++i)
    image.MutableBytes()[i] = static_cast<std::uint8_t>(i / 64);
  struct Case {
    std::uint32_t block;
    Bytes address;
  };
  const Case cases[] = {{0, {0x0E, 0x00, 0x00}},    {1, {0x0E, 0x00, 0x40}},    {2, {0x0E, 0x00, 0x80}},
                        {3, {0x0E, 0x00, 0xC0}},    {1023, {0x0E, 0xFF, 0xC0}}, {1024, {0x0F, 0x00, 0x00}},
                        {1029, {0x0F, 0x01, 0x40}}, {2047, {0x0F, 0xFF, 0xC0}}};
  for (const Case& k : cases) {
    // Asking for a single block builds its telegram even when the block is erased, as 1023 is
    // here; only BlockTelegrams leaves such blocks out.
    const TPayload t = BlockTelegram(image, k.block);
    ASSERT_EQ(t.size(), 67U);
    EXPECT_EQ(Address(t), k.address) << "block " << k.block;
    EXPECT_EQ(t[3], static_cast<std::uint8_t>(k.block));
    EXPECT_EQ(t[66], static_cast<std::uint8_t>(k.block));
  }
  // 2048 is one past the last block: it gives an empty telegram and counts as erased rather than
  // reading beyond the image.
  EXPECT_TRUE(BlockTelegram(image, 2048).empty());
  EXPECT_TRUE(image.IsErasedBlock(2048));
}

TEST(FirmwarePayloads, SentPayloads) {
  EXPECT_EQ(FlashModeRequest(),
            (TPayload{0x00, 0x02, 0xF0, 0x00, 0x44, 0x75, 0x7A, 0x75, 0x7A, 0x69, 0x64, 0x61, 0x64, 0x75}));
  EXPECT_EQ(LeaveFlashMode(kLeaveAndWrite), (TPayload{0xF0, 0x0A, 0x01}));
  EXPECT_EQ(LeaveFlashMode(kLeaveWithoutWriting), (TPayload{0xF0, 0x0A, 0x00}));
}

// Every telegram is held in a buffer of exactly its length, so a read past the
// end is caught by the address sanitizer.
TEST(FirmwarePayloads, FlashAnswerRecognition) {
  struct Case {
    Bytes telegram;
    bool recognised;
    bool hasVersion = false;
    std::uint8_t variant = 0;
    std::int32_t version = 0;
  };
  // An answer is either exactly 00 02, without a version, or those two bytes followed by variant,
  // major and minor. Lengths of three, four and six are refused even when the start fits. The
  // variant is passed on unchecked, so 2 and 255 are recognised too.
  const Case cases[] = {
      {{0x00, 0x02}, true, false, 0, 0},
      {{0x00, 0x02, 0x00, 5, 31}, true, true, 0, 531},
      {{0x00, 0x02, 0x01, 15, 31}, true, true, 1, 1531},
      {{0x00, 0x02, 0x02, 1, 0}, true, true, 2, 100},  // a variant the program carries no image for
      {{0x00, 0x02, 0xFF, 255, 255}, true, true, 255, 25755},
      {{}, false},
      {{0x00}, false},
      {{0x00, 0x02, 0x01}, false},
      {{0x00, 0x02, 0x01, 15}, false},
      {{0x00, 0x02, 0x01, 15, 31, 0}, false},
      {{0x00, 0x03, 0x01, 15, 31}, false},
      {{0x01, 0x02, 0x01, 15, 31}, false},
      {{0x00, 0x03}, false},
      {{0x02, 0x00}, false},
  };
  for (const Case& k : cases) {
    const std::optional<TFlashAnswer> answer = RecogniseFlashAnswer(k.telegram);
    // Stops the test on a mismatch, so the fields below are read only from an answer that was
    // expected.
    ASSERT_EQ(answer.has_value(), k.recognised) << ::testing::PrintToString(k.telegram);
    if (!answer) continue;
    EXPECT_EQ(answer->HasVersion, k.hasVersion);
    EXPECT_EQ(answer->Variant, k.variant);
    if (k.hasVersion) {
      EXPECT_EQ(answer->Version(), k.version);
    }
  }
}

TEST(FirmwarePayloads, EndAnswerRecognition) {
  // The result byte is handed back as it came, 0x02 included, once the four bytes before it and
  // the length of five fit.
  for (std::uint8_t result : {kEndLeftWithoutWriting, kEndWritten, kEndError, std::uint8_t{0x02}})
    EXPECT_EQ(RecogniseEndAnswer(Bytes{0x00, 0x02, 0xF0, 0x0A, result}), result);
  // Most entries break one byte or the length. The last is a flash answer with a version, which
  // has the same length and the same first two bytes, so only the third and fourth tell the two
  // apart.
  const Bytes notEnd[] = {{},
                          {0x00, 0x02},
                          {0x00, 0x02, 0xF0, 0x0A},
                          {0x00, 0x02, 0xF0, 0x0A, 0x01, 0x00},
                          {0x00, 0x02, 0xF0, 0x0B, 0x01},
                          {0x00, 0x02, 0xF1, 0x0A, 0x01},
                          {0x00, 0x03, 0xF0, 0x0A, 0x01},
                          {0x10, 0x02, 0xF0, 0x0A, 0x01},
                          {0x00, 0x02, 0x01, 15, 31}};
  for (const Bytes& t : notEnd) EXPECT_FALSE(RecogniseEndAnswer(t)) << ::testing::PrintToString(t);
}

TEST(FirmwarePayloads, DeviceSideRoundTrip) {
  EXPECT_TRUE(IsFlashModeRequest(FlashModeRequest()));
  TPayload request = FlashModeRequest();
  request.pop_back();
  EXPECT_FALSE(IsFlashModeRequest(request));
  // Restores the length but ends in 0x76 instead of 0x75, so the content must be compared and not
  // just the size.
  request.push_back(0x76);
  EXPECT_FALSE(IsFlashModeRequest(request));
  EXPECT_FALSE(IsFlashModeRequest(Bytes{}));

  TFirmwareImage image;
  // Block 1024 starts at 0x0E0000 + 1024 * 64 = 0x0F0000, and offset 7 within it must come back as
  // index 7 of the parsed data.
  image.MutableBytes()[1024 * 64 + 7] = 0x42;
  const TPayload telegram = BlockTelegram(image, 1024);
  const auto view = ParseBlockTelegram(telegram);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Address, 0x0F0000U);
  EXPECT_EQ(view->Data.size(), 64U);
  EXPECT_EQ(view->Data[7], 0x42);

  // Each fault is undone before the next one is made, so every refusal has a single cause. The
  // last one is a telegram of 66 bytes with a valid address.
  Bytes bad = BlockTelegram(image, 0);
  bad[2] = 0x41;  // not on a block boundary
  EXPECT_FALSE(ParseBlockTelegram(bad));
  bad[2] = 0x00;
  bad[0] = 0x0D;  // below flash
  EXPECT_FALSE(ParseBlockTelegram(bad));
  bad[0] = 0x10;  // above flash
  EXPECT_FALSE(ParseBlockTelegram(bad));
  bad[0] = 0x0E;
  bad.pop_back();
  EXPECT_FALSE(ParseBlockTelegram(bad));

  EXPECT_EQ(ParseLeaveFlashMode(LeaveFlashMode(kLeaveAndWrite)), kLeaveAndWrite);
  EXPECT_FALSE(ParseLeaveFlashMode(Bytes{0xF0, 0x0A}));
  EXPECT_FALSE(ParseLeaveFlashMode(Bytes{0xF0, 0x0B, 0x01}));

  const auto answer = RecogniseFlashAnswer(FlashAnswer(1, 15, 31));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Variant, 1);
  EXPECT_EQ(answer->Version(), 1531);
  EXPECT_FALSE(RecogniseFlashAnswer(ShortFlashAnswer())->HasVersion);
  EXPECT_EQ(RecogniseEndAnswer(EndAnswer(kEndError)), kEndError);
}

}  // namespace
}  // namespace quorlix
