/*
 * Checks the shipped firmware images and icon from three sides: the generator program must
 * reproduce the committed files byte for byte, the built-in resources must equal the committed
 * images, and those images must have the versions and block telegrams listed in the Expected
 * values. The images must also contain byte patterns that are hard on the line framing, so a
 * regenerated image that lost them fails here.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <string>

#include "FirmwareImage.h"

namespace quorlix {
namespace {

// An unreadable file gives an empty array, so callers check for content or size as well: two
// unreadable files would compare equal.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The four-iterator std::equal also fails on different lengths. The cast matters where char is
// signed: 0xFF would be -1 there and not equal 255.
bool SameBytes(const QByteArray& file, const TFirmwareImage& image) {
  return std::equal(file.begin(), file.end(), image.Bytes().begin(), image.Bytes().end(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

QString Committed(const char* name) {
  return QStringLiteral(QUORLIX_SOURCE_DIR "/resources/") + name;
}

TEST(ShippedImages, GeneratorReproducesTheCommittedFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess generator;
  generator.start(QStringLiteral(QUORLIX_GENERATE_IMAGES), {dir.path()});
  // False after 60 seconds without an end, and also when the program could not be started; the
  // exit code has a meaning only after this.
  ASSERT_TRUE(generator.waitForFinished(60000));
  ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
  for (const char* name : {"M16CNA.bin", "M16CN4.bin", "quorlix.png"}) {
    const QByteArray made = ReadAll(dir.filePath(name));
    EXPECT_FALSE(made.isEmpty()) << name;
    EXPECT_TRUE(made == ReadAll(Committed(name))) << name << " differs from the committed file";
  }
}

TEST(ShippedImages, ResourcesHoldTheCommittedImages) {
  const auto images = LoadShippedImages();
  ASSERT_TRUE(images);
  const QByteArray cna = ReadAll(Committed("M16CNA.bin"));
  const QByteArray cn4 = ReadAll(Committed("M16CN4.bin"));
  ASSERT_EQ(cna.size(), 131072);
  ASSERT_EQ(cn4.size(), 131072);
  EXPECT_TRUE(SameBytes(cna, images->ImageM16CNA));
  EXPECT_TRUE(SameBytes(cn4, images->ImageM16CN4));
  // Comparing addresses proves that Select refers to the member itself, not to a copy.
  EXPECT_EQ(&images->Select(0), &images->ImageM16CNA);
  EXPECT_EQ(&images->Select(1), &images->ImageM16CN4);

  EXPECT_FALSE(LoadImageResource(":/BIN/NOPE"));
  const QImage icon(QStringLiteral(":/quorlix.png"));
  EXPECT_EQ(icon.size(), QSize(32, 32));
}

// The desktop theme's sizes: the same picture, smoothed, at any size.
TEST(ShippedImages, GeneratorDrawsTheIconAtThemeSizes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage window(Committed("quorlix.png"));
  ASSERT_EQ(window.size(), QSize(32, 32));
  // 256 pixels of RGBA need several stored deflate blocks.
  for (int side : {16, 48, 256}) {
    const QString file = dir.filePath(QStringLiteral("icon%1.png").arg(side));
    QProcess generator;
    generator.start(QStringLiteral(QUORLIX_GENERATE_IMAGES), {"--icon", QString::number(side), file});
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    const QImage icon(file);
    ASSERT_EQ(icon.size(), QSize(side, side)) << side;
    // Scales a point of the 32-pixel grid to this size, rounding down: (17, 16) becomes (8, 8) at
    // 16 pixels and (136, 128) at 256.
    const auto at = [&](int x32, int y32) { return icon.pixel(x32 * side / 32, y32 * side / 32); };
    // Outside, chip body, bolt: whole regions keep the window icon's colours.
    for (const auto& [x, y] : std::array<std::array<int, 2>, 3>{{{0, 0}, {6, 6}, {17, 16}}})
      EXPECT_EQ(at(x, y), window.pixel(x, y)) << side << " px at " << x << "," << y;
    // At 16 pixels a pin row covers half a pixel: smoothed, not dropped or doubled.
    if (side == 16) {
      // Point (3, 8) is pixel (1, 4) here. Half of the full alpha 255 is 127.5, rounded to 128.
      EXPECT_EQ(qAlpha(at(3, 8)), 128);
    }
  }
  QProcess refused;
  refused.start(QStringLiteral(QUORLIX_GENERATE_IMAGES), {"--icon", "0", dir.filePath("x.png")});
  ASSERT_TRUE(refused.waitForFinished(60000));
  EXPECT_EQ(refused.exitCode(), 64);
}

struct Expected {
  const char* name;
  std::int32_t version;
  const char* text;
  std::size_t telegrams;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Expected& Case, std::ostream* Out) {
  *Out << Case.name;
}

class ShippedImage : public ::testing::TestWithParam<Expected> {};

TEST_P(ShippedImage, VersionBlocksAndData) {
  const Expected& e = GetParam();
  const auto images = LoadShippedImages();
  ASSERT_TRUE(images);
  const bool cna = std::string(e.name) == "M16CNA";
  const TFirmwareImage& image = cna ? images->ImageM16CNA : images->ImageM16CN4;
  EXPECT_EQ(cna ? images->VersionM16CNA : images->VersionM16CN4, e.version);
  EXPECT_EQ(image.VersionText(), e.text);

  const auto telegrams = image.BlockTelegrams();
  // An ASSERT, because front() and back() below must not be called on an empty list.
  ASSERT_EQ(telegrams.size(), e.telegrams);
  EXPECT_EQ(image.NonErasedBlockCount(), e.telegrams);
  EXPECT_EQ(std::vector<std::uint8_t>(telegrams.front().begin(), telegrams.front().begin() + 3),
            (std::vector<std::uint8_t>{0x0E, 0x00, 0x00}));
  // A telegram opens with its block address, high byte first. The last block starts at 0x0E0000 +
  // 2047 * 64 = 0x0FFFC0, so the first and the last block of the flash both hold data.
  EXPECT_EQ(std::vector<std::uint8_t>(telegrams.back().begin(), telegrams.back().begin() + 3),
            (std::vector<std::uint8_t>{0x0F, 0xFF, 0xC0}));

  // What the line framing must cope with: every byte value, long DLE runs,
  // the 64 KiB boundary, a block with one programmed byte.
  std::array<bool, 256> seen{};
  std::size_t longestDleRun = 0, run = 0, singleByteBlocks = 0;
  bool has1023 = false, has1024 = false;
  for (const auto& t : telegrams) {
    // Blocks 1023 and 1024 lie on either side of the 64 KiB step: 1023 * 64 = 0xFFC0 gives
    // 0x0EFFC0, and the next block starts at 0x0F0000.
    has1023 = has1023 || (t[0] == 0x0E && t[1] == 0xFF && t[2] == 0xC0);
    has1024 = has1024 || (t[0] == 0x0F && t[1] == 0x00 && t[2] == 0x00);
    // The comparison adds 1 when exactly one data byte of the block is not 0xFF.
    singleByteBlocks += std::count_if(t.begin() + 3, t.end(), [](std::uint8_t b) { return b != 0xFF; }) == 1;
    // Runs are measured within one telegram, and the three address bytes do not count towards
    // them.
    run = 0;
    for (auto it = t.begin() + 3; it != t.end(); ++it) {
      seen[*it] = true;
      run = *it == 0x10 ? run + 1 : 0;
      longestDleRun = std::max(longestDleRun, run);
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
  EXPECT_GE(longestDleRun, 32U);
  EXPECT_TRUE(has1023);
  EXPECT_TRUE(has1024);
  EXPECT_GE(singleByteBlocks, 1U);
}

INSTANTIATE_TEST_SUITE_P(Variants, ShippedImage,
                         ::testing::Values(Expected{"M16CNA", 531, "5.31", 645},
                                           Expected{"M16CN4", 1531, "15.31", 642}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlix
