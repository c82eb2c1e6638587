/*
 * Drives LoadImageFile with real files in a temporary folder and checks both outcomes: a refusal
 * returns an error with a code, a problem kind and a readable text, and a success returns an empty
 * result after replacing the pair of images. Write makes an input file; ExpectRejected then checks
 * the error and that the images still equal the copy SetUp took of the shipped ones. The error
 * texts are tested apart from files, on hand-built error values in German and English.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "LanguageSupport.h"

namespace quorlix {
namespace {

class LoadImageFileTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. images_ is what the loader gets to
  // change, and before_ stays as the reference.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto shipped = LoadShippedImages();
    ASSERT_TRUE(shipped);
    images_ = *shipped;
    before_ = images_;
  }

  // Files of two bytes or more start with the version bytes 7 and 3, which load as 7 * 100 + 3 =
  // 703; fill covers the rest. A test that wants the first two bytes erased must therefore
  // overwrite them. The QFile closes on return, so the data is written out before the path is
  // used.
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

  // The ASSERT leaves this helper, not the calling test, so the caller's later steps still run
  // after a failure. 531 and 1531 are the versions of the shipped images, which a refused file
  // must not have changed.
  void ExpectRejected(const std::string& path, std::uint32_t code, TImageProblem problem) {
    const auto error = LoadImageFile(path, images_);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->Code, code);
    EXPECT_EQ(error->Problem, problem) << error->Text();
    EXPECT_NE(error->Text().find(path), std::string::npos) << error->Text();
    EXPECT_EQ(images_.ImageM16CNA, before_.ImageM16CNA);
    EXPECT_EQ(images_.ImageM16CN4, before_.ImageM16CN4);
    EXPECT_EQ(images_.VersionM16CNA, 531);
    EXPECT_EQ(images_.VersionM16CN4, 1531);
  }

  QTemporaryDir dir_;
  TFirmwareImages images_;
  TFirmwareImages before_;
};

TEST_F(LoadImageFileTest, ShortFilesAreRefusedWithTheirSize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{131071}}) {
    const std::string path = Write("short.bin", size);
    ExpectRejected(path, 38, TImageProblem::ipTooShort);
    EXPECT_EQ(LoadImageFile(path, images_)->Size, size);
  }
}

TEST_F(LoadImageFileTest, MissingFileOrDirectory) {
  ExpectRejected(dir_.filePath("absent.bin").toStdString(), 2, TImageProblem::ipMissing);
  ExpectRejected(dir_.filePath("absent/x.bin").toStdString(), 2, TImageProblem::ipMissing);
  ExpectRejected("", 2, TImageProblem::ipMissing);
  ExpectRejected(dir_.path().toStdString(), 5, TImageProblem::ipFolder);
}

TEST_F(LoadImageFileTest, FifoIsRefusedWithoutBlocking) {
  const std::string path = dir_.filePath("fifo").toStdString();
  // Opening a FIFO for reading normally waits until a writer opens it, and none does here. A
  // loader that opened it that way would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ExpectRejected(path, 5, TImageProblem::ipNotRegular);
}

// Every refusal in plain words, with the path, in each language.
TEST(ImageFileErrorText, SaysWhatIsWrongWithThePathInEitherLanguage) {
  // The initialisers begin with path, problem, code and size. Those for record files go on, after
  // one further value, with format, line, address and the earlier line of an overlap; trailing
  // values the text does not need are left out.
  const struct {
    TImageFileError Error;
    const char* German;
    const char* English;
  } cases[] = {
      {{"/x/a.bin", TImageProblem::ipMissing, 2},
       "Die Abbilddatei /x/a.bin gibt es nicht.",
       "The image file /x/a.bin does not exist."},
      {{"/x/a.bin", TImageProblem::ipDenied, 5},
       "Die Abbilddatei /x/a.bin darf nicht gelesen werden (keine Leseberechtigung).",
       "The image file /x/a.bin may not be read (permission denied)."},
      {{"/x", TImageProblem::ipFolder, 5},
       "/x ist ein Ordner, keine Abbilddatei.",
       "/x is a folder, not an image file."},
      {{"/x/f", TImageProblem::ipNotRegular, 5},
       "/x/f ist keine gewöhnliche Datei (sondern eine FIFO, ein Gerät oder ein Socket), keine Abbilddatei.",
       "/x/f is not a regular file (but a FIFO, a device or a socket), not an image file."},
      {{"/x/a.bin", TImageProblem::ipTooShort, 38, 1000},
       "Das Abbild muss 131072 Bytes groß sein; die Datei /x/a.bin hat nur 1000.",
       "The image must be 131072 bytes; the file /x/a.bin has only 1000."},
      {{"/x/a.bin", TImageProblem::ipAllErased, 13},
       "Die Abbilddatei /x/a.bin enthält nichts zu schreiben: alle 2048 Blöcke sind gelöscht (0xFF).",
       "The image file /x/a.bin holds nothing to write: all 2048 blocks are erased (0xFF)."},
      {{"/x/a.s37", TImageProblem::ipMalformedLine, 11, 0, 0, TImageFormat::ifSRecord, 4},
       "Zeile 4 der Abbilddatei /x/a.s37 ist kein S-Record.",
       "Line 4 of the image file /x/a.s37 is not an S-record."},
      {{"/x/a.hex", TImageProblem::ipMalformedLine, 11, 0, 0, TImageFormat::ifIntelHex, 4},
       "Zeile 4 der Abbilddatei /x/a.hex ist kein Intel-HEX-Datensatz.",
       "Line 4 of the image file /x/a.hex is not an Intel HEX record."},
      {{"/x/a.hex", TImageProblem::ipBadChecksum, 23, 0, 0, TImageFormat::ifIntelHex, 17},
       "Zeile 17 der Abbilddatei /x/a.hex hat eine falsche Prüfsumme.",
       "Line 17 of the image file /x/a.hex has a wrong checksum."},
      {{"/x/a.mot", TImageProblem::ipOutOfRange, 11, 0, 0, TImageFormat::ifSRecord, 2, 0x100000},
       "Zeile 2 der Abbilddatei /x/a.mot legt Daten an 0x100000 ab, außerhalb des Flashs (0x0E0000 bis "
       "0x0FFFFF).",
       "Line 2 of the image file /x/a.mot puts data at 0x100000, outside the flash (0x0E0000 to 0x0FFFFF)."},
      {{"/x/a.mot", TImageProblem::ipOutOfRange, 11, 0, 0, TImageFormat::ifSRecord, 1, 0x42},
       "Zeile 1 der Abbilddatei /x/a.mot legt Daten an 0x000042 ab, außerhalb des Flashs (0x0E0000 bis "
       "0x0FFFFF).",
       "Line 1 of the image file /x/a.mot puts data at 0x000042, outside the flash (0x0E0000 to 0x0FFFFF)."},
      {{"/x/a.hex", TImageProblem::ipOverlap, 11, 0, 0, TImageFormat::ifIntelHex, 9, 0x0E001F, 3},
       "Zeile 9 der Abbilddatei /x/a.hex schreibt 0x0E001F noch einmal; Zeile 3 hat es schon geschrieben.",
       "Line 9 of the image file /x/a.hex writes 0x0E001F again; line 3 wrote it already."},
      {{"/x/a.srec", TImageProblem::ipNoEndRecord, 11, 0, 0, TImageFormat::ifSRecord, 5},
       "Die Abbilddatei /x/a.srec hat keinen Endesatz (S7, S8 oder S9): Sie ist vielleicht abgeschnitten.",
       "The image file /x/a.srec has no end record (S7, S8 or S9): it may be cut off."},
      {{"/x/a.hex", TImageProblem::ipNoEndRecord, 11, 0, 0, TImageFormat::ifIntelHex, 5},
       "Die Abbilddatei /x/a.hex hat keinen Endesatz (Typ 01): Sie ist vielleicht abgeschnitten.",
       "The image file /x/a.hex has no end record (type 01): it may be cut off."},
      // A path that looks like a placeholder stays as it is.
      {{"/x/%2.bin", TImageProblem::ipTooShort, 38, 7},
       "Das Abbild muss 131072 Bytes groß sein; die Datei /x/%2.bin hat nur 7.",
       "The image must be 131072 bytes; the file /x/%2.bin has only 7."},
  };
  for (const auto& c : cases) {
    // Text() picks its language when it is called, so one error object gives German first and
    // English once the scope exists. The next pass expects German again, so the switch must end
    // with the loop body.
    EXPECT_EQ(c.Error.Text(), c.German);
    test::TLanguageScope english(TLanguage::lgEnglish);
    EXPECT_EQ(c.Error.Text(), c.English);
  }
}

TEST_F(LoadImageFileTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  const std::string path = Write("locked.bin", 131072);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ExpectRejected(path, 5, TImageProblem::ipDenied);
  ASSERT_TRUE(QDir(dir_.path()).mkdir("closed"));
  // image.bin is not created in there. Without search permission on the folder its absence cannot
  // be seen, so the answer must be denied, not missing.
  const std::string inside = dir_.filePath("closed/image.bin").toStdString();
  ASSERT_EQ(::chmod(dir_.filePath("closed").toStdString().c_str(), 0), 0);
  ExpectRejected(inside, 5, TImageProblem::ipDenied);
  ::chmod(dir_.filePath("closed").toStdString().c_str(), 0700);
}

TEST_F(LoadImageFileTest, ExactAndLongerFilesReplaceBothImages) {
  for (std::size_t size : {std::size_t{131072}, std::size_t{131073}, std::size_t{300000}}) {
    // The passes load the same first 131072 bytes, so without this reset a load that did nothing
    // would pass on the images of the pass before.
    images_ = before_;
    std::string path = Write("image.bin", size, 0x42);
    // Bytes past the image must not leak in.
    if (size > 131072) {
      // ReadWrite keeps the content Write made, where WriteOnly alone would empty the file. Offset
      // 131072 is the first byte past the image.
      QFile file(QString::fromStdString(path));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      file.seek(131072);
      file.write(std::string(size - 131072, '\x99').data(), static_cast<qint64>(size - 131072));
    }
    // The old permissions come back after the load because the next pass opens the same image.bin
    // for writing.
    const auto mode = QFile::permissions(QString::fromStdString(path));
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);  // read-only is enough
    EXPECT_FALSE(LoadImageFile(path, images_)) << size;
    QFile::setPermissions(QString::fromStdString(path), mode);
    EXPECT_EQ(images_.ImageM16CNA, images_.ImageM16CN4);
    // Index 2 is the first byte after the version pair; a 0x99 at the end would mean the tail got
    // in.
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
    // Write left 7 and 3 at the front, which would make the first block count as programmed. The
    // inner braces close the file, so the buffered bytes are written before the load.
    QFile file(QString::fromStdString(erased));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("\xFF\xFF", 2);
  }
  ExpectRejected(erased, 13, TImageProblem::ipAllErased);

  // One byte in the last block is enough to be worth flashing.
  std::string lastByte = Write("last.bin", 131072, 0xFF);
  {
    QFile file(QString::fromStdString(lastByte));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("\xFF\xFF", 2);
    // The 2048 blocks have 64 bytes each, so offset 131071 lies in block 131071 / 64 = 2047. The
    // explicit length 1 is needed because a zero byte would end a C string.
    file.seek(131071);
    file.write("\x00", 1);
  }
  EXPECT_FALSE(LoadImageFile(lastByte, images_));
  EXPECT_EQ(images_.ImageM16CNA.NonErasedBlockCount(), 1u);
}

TEST_F(LoadImageFileTest, RelativeNameIsTakenFromTheCurrentDirectory) {
  Write("relative.bin", 131072);
  // The current directory belongs to the whole process, so it is put back before the expectations
  // and before the temporary folder is removed.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const auto error = LoadImageFile("relative.bin", images_);
  QDir::setCurrent(previous);
  EXPECT_FALSE(error);
  EXPECT_EQ(images_.VersionM16CNA, 703);
}

}  // namespace
}  // namespace quorlix
