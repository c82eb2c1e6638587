// ELF image files as binutils make them from the shipped binary: a linked
// executable (its load segment) and objcopy's relocatable output (its
// allocated section); and the ELF files that must be refused.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include "FirmwareImage.h"

namespace quorlix {
namespace {

const char* const kShipped = QUORLIX_SOURCE_DIR "/resources/M16CNA.bin";

class ElfImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto shipped = LoadShippedImages();
    ASSERT_TRUE(shipped);
    before_ = *shipped;
    binary_ = before_;
    ASSERT_FALSE(LoadImageFile(kShipped, binary_));
  }

  std::string Path(const char* Name) const { return dir_.filePath(Name).toStdString(); }

  // Runs a binutils tool; false (with its words) when it fails.
  static ::testing::AssertionResult Run(const QString& Tool, const QStringList& Args) {
    QProcess tool;
    tool.start(Tool, Args);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
      return ::testing::AssertionFailure() << Tool.toStdString() << ": " << tool.errorString().toStdString()
                                           << tool.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
  }

  // The shipped binary as objcopy's relocatable ELF, its one section at Address.
  std::string Relocatable(const char* Name, const QString& Format, const QString& Address) const {
    const std::string path = Path(Name);
    EXPECT_TRUE(Run("objcopy", {"-I", "binary", "-O", Format, "--change-addresses", Address, kShipped,
                                QString::fromStdString(path)}));
    return path;
  }

  // Linked by ld into an executable with one load segment at 0x0E0000.
  std::string Linked(const char* Name) const {
    const std::string object = Path("image.o");
    EXPECT_TRUE(Run("objcopy", {"-I", "binary", "-O", "elf32-i386", "-B", "i386", kShipped,
                                QString::fromStdString(object)}));
    const std::string path = Path(Name);
    EXPECT_TRUE(Run("ld", {"-m", "elf_i386", "-N", "-e", "0", "--section-start=.data=0x0E0000", "-o",
                           QString::fromStdString(path), QString::fromStdString(object)}));
    return path;
  }

  QTemporaryDir dir_;
  TFirmwareImages before_;
  TFirmwareImages binary_;
};

TEST_F(ElfImageTest, LoadableContentLandsAtItsAddresses) {
  for (const std::string& path :
       {Linked("linked.elf"), Relocatable("objcopy.elf", "elf32-little", "0x0E0000"),
        Relocatable("big-endian.out", "elf32-big", "0x0E0000"), Linked("named.bin")}) {
    SCOPED_TRACE(path);
    TFirmwareImages images = before_;
    const auto error = LoadImageFile(path, images);
    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(images, binary_);
  }
}

TEST_F(ElfImageTest, FilesThatCannotBeFlashedAreRefusedWithTheirCause) {
  const std::string linked = Linked("linked.elf");
  // Its section no longer allocated: nothing of it is loaded.
  const std::string unloaded = Path("unloaded.elf");
  EXPECT_TRUE(Run("objcopy", {"-I", "binary", "-O", "elf32-i386", "-B", "i386", "--change-addresses",
                              "0x0E0000", kShipped, QString::fromStdString(Path("loaded.o"))}));
  EXPECT_TRUE(Run("objcopy", {"--set-section-flags", ".data=contents", QString::fromStdString(Path("loaded.o")),
                              QString::fromStdString(unloaded)}));
  const std::string cut = Path("cut.elf");
  std::filesystem::copy_file(linked, cut);
  std::filesystem::resize_file(cut, 4096);
  const struct {
    std::string Path;
    TImageProblem Problem;
    std::uint64_t Address = 0;
  } cases[] = {
      {Relocatable("low.elf", "elf32-little", "0x0D0000"), TImageProblem::ipOutOfRange, 0x0D0000},
      {unloaded, TImageProblem::ipAllErased},
      {Relocatable("wide.elf", "elf64-little", "0x0E0000"), TImageProblem::ipElfClass},
      {cut, TImageProblem::ipBadElf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TFirmwareImages images = before_;
    const auto error = LoadImageFile(c.Path, images);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Problem, c.Problem) << error->Text();
    EXPECT_EQ(error->Address, c.Address);
    EXPECT_NE(error->Text().find(c.Path), std::string::npos) << error->Text();
    EXPECT_EQ(images, before_);
  }
}

}  // namespace
}  // namespace quorlix
