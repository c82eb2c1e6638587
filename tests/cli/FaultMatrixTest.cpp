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
      EXPECT_NE(result.Out.find("1 geschrieben, 0 bereits aktuell, 0 fehlgeschlagen, in"), std::string::npos) << result.Out;
    } else {
      EXPECT_TRUE(result.ExitStatus == kExitFailed || result.ExitStatus == kExitTimeOut ||
                  result.ExitStatus == kExitNotWritten)
          << result.ExitStatus << result.Err;
      // The port's line carries a German message, not an empty result.
      const std::string resultLine = sims[i]->PortPath() + ": ";
      const auto at = result.Out.find(resultLine);
      ASSERT_NE(at, std::string::npos) << result.Out;
      EXPECT_NE(result.Out.substr(at + resultLine.size(), 6), "(keine") << result.Out;
      EXPECT_NE(result.Out.find("0 geschrieben, "), std::string::npos) << result.Out;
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

// The device hangs for MS milliseconds once N telegrams are in, at every N
// of a short run: the host's repeated requests pile up in its input, and its
// answers come late. No run may claim success for an image the device does
// not hold.
class StallMatrix : public ::testing::TestWithParam<int> {};

TEST_P(StallMatrix, NoRunClaimsSuccessUnlessTheDeviceHoldsTheImage) {
  if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
    GTEST_SKIP() << "programs not built";
  const int stallMs = GetParam();
  TSimTempDir dir;
  // Four blocks: the request, four blocks and the write command are six
  // telegrams; stalls after the seventh and eighth fall on repetitions.
  TFirmwareImage image;
  for (std::uint32_t k = 0; k < 4; ++k) {
    auto bytes =
        image.MutableBytes().subspan(k * 300 * TFirmwareImage::kBlockSize, TFirmwareImage::kBlockSize);
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 2 ? 0x02 : k);
  }
  image.MutableBytes()[0] = 9;
  image.MutableBytes()[1] = 99;
  {
    std::ofstream out(dir.File("image.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.Bytes().data()),
              static_cast<std::streamsize>(image.Bytes().size()));
  }
  const std::vector<unsigned char> expected(image.Bytes().begin(), image.Bytes().end());

  constexpr int kLastAfter = 8;
  std::vector<std::unique_ptr<TGatewaySimProcess>> sims;
  std::vector<std::unique_ptr<TProgramProcess>> flashes;
  for (int after = 1; after <= kLastAfter; ++after) {
    const std::string dump = dir.File("dump" + std::to_string(after) + ".bin");
    sims.push_back(std::make_unique<TGatewaySimProcess>(std::vector<std::string>{
        "--version", "5.20", "--faults", "stall=" + std::to_string(stallMs) + "@" + std::to_string(after),
        "--flash-out", dump}));
    ASSERT_TRUE(sims.back()->Started()) << sims.back()->StartError();
    flashes.push_back(std::make_unique<TProgramProcess>(
        test::QuorlixProgram(), std::vector<std::string>{"flash", "--port", sims.back()->PortPath(),
                                                         "--image", dir.File("image.bin"), "--quiet"}));
  }
  int written = 0;
  for (int after = 1; after <= kLastAfter; ++after) {
    SCOPED_TRACE("stall after telegram " + std::to_string(after));
    const auto i = static_cast<std::size_t>(after - 1);
    const TProgramResult result = flashes[i]->Wait(kPastGuardTimer);
    ASSERT_FALSE(result.TimedOut) << "the run outlived its guard timer";
    if (result.ExitStatus == kExitWritten) {
      ++written;
      EXPECT_EQ(ReadWholeFile(dir.File("dump" + std::to_string(after) + ".bin")), expected)
          << "success reported, but the device holds another image\n"
          << result.Out << sims[i]->Log();
    } else {
      EXPECT_TRUE(result.ExitStatus == kExitFailed || result.ExitStatus == kExitTimeOut ||
                  result.ExitStatus == kExitNotWritten)
          << result.ExitStatus << result.Err;
    }
  }
  // Stalls shorter than the three connection requests' intervals are ridden out.
  if (stallMs < 4000) {
    EXPECT_EQ(written, kLastAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallMatrix, ::testing::Values(1000, 2500, 4000, 5000, 6000, 7000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "ms";
                         });

}  // namespace
}  // namespace quorlix
