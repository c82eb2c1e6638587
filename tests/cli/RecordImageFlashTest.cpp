// `quorlix flash --image` with a file as the toolchain writes it: Intel HEX
// and S-records made by srec_cat, ELF made by objcopy, and a binary under a
// record file's name each flash to a dump equal to the shipped binary; a
// damaged one is refused before any port is touched.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "JsonEvents.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::TGatewaySimProcess;
using test::TProgramResult;

constexpr std::chrono::minutes kSafetyTimeout{6};
const std::string kShippedImage = QUORLIX_SOURCE_DIR "/resources/M16CNA.bin";

// Runs a tool of the toolchain on the shipped binary.
void Make(const QString& Tool, const QStringList& Args) {
  QProcess tool;
  tool.start(Tool, Args);
  ASSERT_TRUE(tool.waitForFinished(60000)) << Tool.toStdString() << " did not run: " << tool.errorString().toStdString();
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

void MakeIntelHex(const std::string& Path) {
  Make("srec_cat", {QString::fromStdString(kShippedImage), "-binary", "-offset", "0x0E0000", "-o",
                    QString::fromStdString(Path), "-intel"});
}

// Whatever the file is named, what it holds is flashed.
TEST(RecordImageFlash, EachToolchainFormatFlashesTheImageItWasMadeFrom) {
  test::TSimTempDir dir;
  const QString shipped = QString::fromStdString(kShippedImage);
  const struct {
    std::string Name;
    QString Tool;
    QStringList Args;  // OUT stands for the file made
  } cases[] = {
      {"M16CNA.hex", "srec_cat", {shipped, "-binary", "-offset", "0x0E0000", "-o", "OUT", "-intel"}},
      // srec_cat's default S-records: an S5 count, no end record.
      {"M16CNA.mot",
       "srec_cat",
       {shipped, "-binary", "-offset", "0x0E0000", "-o", "OUT", "-motorola", "-address-length=3"}},
      {"M16CNA.elf",
       "objcopy",
       {"-I", "binary", "-O", "elf32-little", "--change-addresses", "0x0E0000", shipped, "OUT"}},
      {"M16CNA.s19", "cp", {shipped, "OUT"}},
  };
  const auto expected = ReadWholeFile(kShippedImage);
  ASSERT_EQ(expected.size(), 131072u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(c.Name);
    QStringList args = c.Args;
    args.replaceInStrings(QRegularExpression("^OUT$"), QString::fromStdString(file));
    ASSERT_NO_FATAL_FAILURE(Make(c.Tool, args));
    const std::string dump = dir.File(c.Name + ".dump");
    TGatewaySimProcess sim({"--version", "5.20", "--flash-out", dump});
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    const TProgramResult result = test::RunProgram(
        test::QuorlixProgram(), {"flash", "--port", sim.PortPath(), "--image", file, "--quiet"}, kSafetyTimeout);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;
    EXPECT_TRUE(ReadWholeFile(dump) == expected);
  }
}

TEST(RecordImageFlash, ADamagedRecordFileIsRefusedWithItsLineAsAnUnreadableImage) {
  test::TSimTempDir dir;
  const std::string hex = dir.File("M16CNA.hex");
  MakeIntelHex(hex);
  // Line 3 is the second data record; one digit of its data changes.
  {
    std::fstream file(hex, std::ios::in | std::ios::out | std::ios::binary);
    std::string line;
    for (int i = 0; i < 2; ++i) std::getline(file, line);
    const auto digit = file.tellg() + std::streamoff{12};
    file.seekg(digit);
    const char was = static_cast<char>(file.get());
    file.seekp(digit);
    file.put(was == 'A' ? 'B' : 'A');
  }
  TGatewaySimProcess sim({"--version", "5.20"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const TProgramResult result = test::RunProgram(
      test::QuorlixProgram(), {"flash", "--port", sim.PortPath(), "--image", hex, "--json"}, kSafetyTimeout);
  EXPECT_EQ(result.ExitStatus, kExitNoImage) << result.Out << result.Err;
  EXPECT_EQ(result.Err, "quorlix: Zeile 3 der Abbilddatei " + hex + " hat eine falsche Prüfsumme.\n");
  // The port's result says the same; nothing reached the line.
  const auto results = test::JsonEvents(result.Out, "result");
  ASSERT_EQ(results.size(), 1u) << result.Out;
  EXPECT_EQ(results[0]["reason"].toString(), "image-file") << result.Out;
  EXPECT_EQ(results[0]["exit"].toInt(), kExitNoImage) << result.Out;
  EXPECT_EQ(sim.CountLog("rx "), 0u) << sim.Log();
}

}  // namespace
}  // namespace quorlix
