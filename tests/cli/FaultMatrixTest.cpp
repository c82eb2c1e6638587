// Flash runs against a gateway that misbehaves on the line. Whatever the fault,
// a run either ends with the exact image in the device and status 0, or with a
// clear error and a non-zero status: never a wrong image reported as success,
// never a run that outlives its guard timer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "CommandLine.h"
#include "FirmwareImage.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::TGatewaySimProcess;
using test::TProgramProcess;
using test::TProgramResult;
using test::TSimTempDir;

// Past the guard timer (300 s) with room to spare: a run still going then hangs.
constexpr std::chrono::seconds kPastGuardTimer{330};

struct FaultCase {
  std::string Faults;
  bool RetriesCanWin;
};

void PrintTo(const FaultCase& Case, std::ostream* Out) {
  *Out << Case.Faults;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TFirmwareImage TestImage() {
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  for (std::uint32_t k = 0; k < 16; ++k) {
    const std::uint32_t base = (k * 131 % TFirmwareImage::kBlockCount) * TFirmwareImage::kBlockSize;
    for (std::uint32_t i = 0; i < TFirmwareImage::kBlockSize; ++i)
      bytes[base + i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x10 : (i % 3 == 1 ? 0x03 : k * 7 + i));
  }
  bytes[0] = 9;
  bytes[1] = 99;
  return image;
}

TEST_P(FaultMatrix, EndsWithTheExactImageOrAClearError) {
  const FaultCase& fault = GetParam();
  TSimTempDir dir;
  const TFirmwareImage image = TestImage();
  {
    std::ofstream out(dir.File("image.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.Bytes().data()),
              static_cast<std::streamsize>(image.Bytes().size()));
  }
  const std::vector<unsigned char> expected(image.Bytes().begin(), image.Bytes().end());

  // Several seeds at once, each its own simulator and flash command.
  const std::vector<int> seeds = {1, 2, 3};
  std::vector<std::unique_ptr<TGatewaySimProcess>> sims;
  std::vector<std::unique_ptr<TProgramProcess>> flashes;
  for (const int seed : seeds) {
    const std::string dump = dir.File("dump" + std::to_string(seed) + ".bin");
    sims.push_back(std::make_unique<TGatewaySimProcess>(std::vector<std::string>{
        "--version", "5.20", "--faults", fault.Faults, "--seed", std::to_string(seed), "--flash-out", dump}));
    ASSERT_TRUE(sims.back()->Started()) << sims.back()->StartError();
    flashes.push_back(std::make_unique<TProgramProcess>(
        test::QuorlixProgram(),
        std::vector<std::string>{"flash", "--port", sims.back()->PortPath(), "--image", dir.File("image.bin"),
                                 "--quiet", "--trace", dir.File("trace" + std::to_string(seed) + ".log")}));
  }
  int written = 0;
  std::size_t injected = 0;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    SCOPED_TRACE("seed " + std::to_string(seeds[i]));
    const TProgramResult result = flashes[i]->Wait(kPastGuardTimer);
    ASSERT_FALSE(result.TimedOut) << "the run outlived its guard timer";
    injected += sims[i]->CountLog("fault ");
    const auto dump = ReadWholeFile(dir.File("dump" + std::to_string(seeds[i]) + ".bin"));
    if (result.ExitStatus == kExitWritten) {
      ++written;
      EXPECT_EQ(dump, expected) << "success reported, but the device holds another image\n" << result.Out;
      EXPECT_NE(result.Out.find("1 of 1 port flashed"), std::string::npos) << result.Out;
    } else {
      EXPECT_TRUE(result.ExitStatus == kExitFailed || result.ExitStatus == kExitTimeOut ||
                  result.ExitStatus == kExitNotWritten)
          << result.ExitStatus << result.Err;
      // The port's line carries a German message, not an empty result.
      const std::string resultLine = sims[i]->PortPath() + ": ";
      const auto at = result.Out.find(resultLine);
      ASSERT_NE(at, std::string::npos) << result.Out;
      EXPECT_NE(result.Out.substr(at + resultLine.size(), 6), "(keine") << result.Out;
      EXPECT_NE(result.Out.find("0 of 1 port flashed"), std::string::npos) << result.Out;
    }
  }
  EXPECT_GT(injected, 0u) << "no fault was injected, so the case shows nothing";
  if (fault.RetriesCanWin) {
    EXPECT_EQ(written, static_cast<int>(seeds.size())) << "the line procedure's retries should have won";
  } else {
    EXPECT_EQ(written, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix,
                         ::testing::Values(FaultCase{"nak=0.1", true}, FaultCase{"noack=0.05", true},
                                           FaultCase{"corrupt=0.01", true}, FaultCase{"noise=0.02", true},
                                           FaultCase{"conflict=0.1", true},
                                           FaultCase{"nak=0.05,noise=0.01", true}, FaultCase{"nak=1", false},
                                           FaultCase{"noack=1", false}, FaultCase{"silent-after=5", false},
                                           FaultCase{"hangup-after=5", false}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           std::string name;
                           for (const char c : info.param.Faults)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace quorlix
