#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "FirmwareImage.h"

namespace quorlix {
namespace {

class LoadImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto shipped = LoadShippedImages();
    ASSERT_TRUE(shipped);
    images_ = *shipped;
    before_ = images_;
  }

  std::string Write(const char* name, std::size_t size, std::uint8_t fill = 0x42) {
    std::vector<char> data(size, static_cast<char>(fill));
    if (size >= 2) {
      data[0] = 7;
      data[1] = 3;
    }
    const std::string path = dir_.filePath(name).toStdString();
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data.data(), static_cast<qint64>(data.size()));
    return path;
  }

  void ExpectRejected(const std::string& path, std::uint32_t code, const std::string& reason) {
    const auto error = LoadImageFile(path, images_);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->Code, code);
    if (!reason.empty()) {
      EXPECT_EQ(error->Reason, reason);
    }
    EXPECT_NE(error->Text().find(path), std::string::npos) << error->Text();
    EXPECT_NE(error->Text().find(error->Reason), std::string::npos);
    EXPECT_EQ(images_.ImageM16CNA, before_.ImageM16CNA);
    EXPECT_EQ(images_.ImageM16CN4, before_.ImageM16CN4);
    EXPECT_EQ(images_.VersionM16CNA, 531);
    EXPECT_EQ(images_.VersionM16CN4, 1531);
  }

  QTemporaryDir dir_;
  TFirmwareImages images_;
  TFirmwareImages before_;
};

TEST_F(LoadImageFileTest, ShortFilesReadPastTheEnd) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{131071}})
    ExpectRejected(Write("short.bin", size), 38, "Versuch hinter dem Dateiende zu lesen");
}

TEST_F(LoadImageFileTest, MissingFileOrDirectory) {
  ExpectRejected(dir_.filePath("absent.bin").toStdString(), 2, "");
  ExpectRejected(dir_.filePath("absent/x.bin").toStdString(), 2, "");
  ExpectRejected("", 2, "");
  ExpectRejected(dir_.path().toStdString(), 5, "");
}

TEST_F(LoadImageFileTest, FifoIsRefusedWithoutBlocking) {
  const std::string path = dir_.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ExpectRejected(path, 5, "");
}

TEST_F(LoadImageFileTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  const std::string path = Write("locked.bin", 131072);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ExpectRejected(path, 5, "Zugriff verweigert");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("closed"));
  const std::string inside = dir_.filePath("closed/image.bin").toStdString();
  ASSERT_EQ(::chmod(dir_.filePath("closed").toStdString().c_str(), 0), 0);
  ExpectRejected(inside, 5, "Zugriff verweigert");
  ::chmod(dir_.filePath("closed").toStdString().c_str(), 0700);
}

TEST_F(LoadImageFileTest, ExactAndLongerFilesReplaceBothImages) {
  for (std::size_t size : {std::size_t{131072}, std::size_t{131073}, std::size_t{300000}}) {
    images_ = before_;
    std::string path = Write("image.bin", size, 0x42);
    // Bytes past the image must not leak in.
    if (size > 131072) {
      QFile file(QString::fromStdString(path));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      file.seek(131072);
      file.write(std::string(size - 131072, '\x99').data(), static_cast<qint64>(size - 131072));
    }
    const auto mode = QFile::permissions(QString::fromStdString(path));
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);  // read-only is enough
    EXPECT_FALSE(LoadImageFile(path, images_)) << size;
    QFile::setPermissions(QString::fromStdString(path), mode);
    EXPECT_EQ(images_.ImageM16CNA, images_.ImageM16CN4);
    EXPECT_EQ(images_.ImageM16CNA.Bytes()[2], 0x42);
    EXPECT_EQ(images_.ImageM16CNA.Bytes().back(), 0x42);
    EXPECT_EQ(images_.VersionM16CNA, 703);
    EXPECT_EQ(images_.VersionM16CN4, 703);
    EXPECT_EQ(images_.ImageM16CNA.VersionText(), "7.03");
  }
}

TEST_F(LoadImageFileTest, AnImageWithNothingToWriteIsRefused) {
  // A developer image of 131072 bytes of 0xFF, version bytes included.
  const std::string erased = Write("erased.bin", 131072, 0xFF);
  {
    QFile file(QString::fromStdString(erased));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("\xFF\xFF", 2);
  }
  ExpectRejected(erased, 13, kNothingToWriteText);

  // One byte in the last block is enough to be worth flashing.
  std::string lastByte = Write("last.bin", 131072, 0xFF);
  {
    QFile file(QString::fromStdString(lastByte));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("\xFF\xFF", 2);
    file.seek(131071);
    file.write("\x00", 1);
  }
  EXPECT_FALSE(LoadImageFile(lastByte, images_));
  EXPECT_EQ(images_.ImageM16CNA.NonErasedBlockCount(), 1u);
}

TEST_F(LoadImageFileTest, RelativeNameIsTakenFromTheCurrentDirectory) {
  Write("relative.bin", 131072);
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const auto error = LoadImageFile("relative.bin", images_);
  QDir::setCurrent(previous);
  EXPECT_FALSE(error);
  EXPECT_EQ(images_.VersionM16CNA, 703);
}

}  // namespace
}  // namespace quorlix
