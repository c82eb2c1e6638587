// `quorlix flash --image` with a file as the toolchain writes it: an Intel
// HEX file made by srec_cat from the shipped binary flashes to a dump equal
// to that binary, and a damaged one is refused before any port is touched.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <fstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::TGatewaySimProcess;
using test::TProgramResult;

constexpr std::chrono::minutes kSafetyTimeout{6};
const std::string kShippedImage = QUORLIX_SOURCE_DIR "/resources/M16CNA.bin";

void MakeIntelHex(const std::string& Path) {
  QProcess tool;
  tool.start("srec_cat", {QString::fromStdString(kShippedImage), "-binary", "-offset", "0x0E0000", "-o",
                          QString::fromStdString(Path), "-intel"});
  ASSERT_TRUE(tool.waitForFinished(60000))
      << "srec_cat (package srecord) did not run: " << tool.errorString().toStdString();
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

TEST(RecordImageFlash, AnIntelHexFileFlashesTheImageItWasMadeFrom) {
  test::TSimTempDir dir;
  const std::string hex = dir.File("M16CNA.hex");
  MakeIntelHex(hex);
  const std::string dump = dir.File("dump.bin");
  TGatewaySimProcess sim({"--version", "5.20", "--flash-out", dump});
  ASSERT_TRUE(sim.Started()) << sim.StartError();

  const TProgramResult result = test::RunProgram(
      test::QuorlixProgram(), {"flash", "--port", sim.PortPath(), "--image", hex, "--quiet"}, kSafetyTimeout);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitStatus, kExitWritten) << result.Out << result.Err;
  const auto expected = ReadWholeFile(kShippedImage);
  ASSERT_EQ(expected.size(), 131072u);
  EXPECT_TRUE(ReadWholeFile(dump) == expected);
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
  EXPECT_TRUE(result.Out.empty()) << result.Out;
  EXPECT_EQ(sim.CountLog("rx "), 0u) << sim.Log();
}

}  // namespace
}  // namespace quorlix
