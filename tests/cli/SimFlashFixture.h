// What the command-line suites that flash gateway-sim share: an image file in
// a folder of the test's own, simulators that dump what they are given next
// to it, and `quorlix flash --yes` runs of that image.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix::test {

class TSimFlashFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::minutes kSafetyTimeout{3};

  void SetUp() override {
    if (QuorlixProgram().empty() || GatewaySimProgram().empty()) GTEST_SKIP() << "programs not built";
    Expected = WriteSmallImage(Dir.File("image.bin"));
  }

  // A simulator with Args that writes its flash to dump.bin.
  std::unique_ptr<TGatewaySimProcess> StartSim(std::vector<std::string> Args) {
    Args.insert(Args.end(), {"--flash-out", Dir.File("dump.bin")});
    auto sim = std::make_unique<TGatewaySimProcess>(Args);
    EXPECT_TRUE(sim->Started()) << sim->StartError();
    return sim;
  }

  std::vector<unsigned char> Dump() { return ReadWholeFile(Dir.File("dump.bin")); }

  // Flashes the image into Ports, with Extra options after them.
  TProgramResult Flash(const std::vector<std::string>& Ports, const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> args = {"flash", "--image", Dir.File("image.bin"), "--yes", "--quiet"};
    for (const auto& port : Ports) args.insert(args.end(), {"--port", port});
    args.insert(args.end(), Extra.begin(), Extra.end());
    return RunProgram(QuorlixProgram(), args, kSafetyTimeout);
  }

  TSimTempDir Dir;
  std::vector<unsigned char> Expected;
};

}  // namespace quorlix::test
