// What the private-network tests share: the skip where the run has no
// network of its own, name files back to their defaults before each test,
// the image, simulators on fixed ports, and the flash command.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "NetImageSupport.h"
#include "PrivateNetworkSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix::test {

// Only a safety net: every run here ends in seconds.
inline constexpr std::chrono::minutes kSafetyTimeout{2};

class PrivateNetworkFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string& why = PrivateNetworkUnavailable(); !why.empty())
      GTEST_SKIP() << "no private network for this suite: " << why;
    ASSERT_TRUE(WriteHostsFile(kDefaultHosts));
    ASSERT_TRUE(WriteResolvConf(kDefaultResolvConf));
    Expected = WriteSmallImage(Dir.File("image.bin"));
  }

  // A simulator serving Listen ("rfc2217:HOST:PORT"), its dump in Dump.
  std::unique_ptr<TGatewaySimProcess> StartSim(const std::string& Listen, const std::string& Dump) {
    auto sim = std::make_unique<TGatewaySimProcess>(
        std::vector<std::string>{"--listen", Listen, "--flash-out", Dir.File(Dump)});
    EXPECT_TRUE(sim->Started()) << sim->StartError();
    // Its terminal comes first; the port must be taken before a test goes on.
    if (sim->Started()) {
      EXPECT_TRUE(sim->WaitForLog("listening on")) << sim->Log();
    }
    return sim;
  }

  // `quorlix flash` of the image on Port; Report is --quiet or --json.
  std::vector<std::string> FlashArgs(const std::string& Port, const char* Report = "--quiet") const {
    return {"flash", "--port", Port, "--image", Dir.File("image.bin"), "--yes", Report};
  }
  TProgramResult Flash(const std::string& Port, const char* Report = "--quiet") const {
    return RunProgram(QuorlixProgram(), FlashArgs(Port, Report), kSafetyTimeout);
  }

  TSimTempDir Dir;
  std::vector<unsigned char> Expected;
};

}  // namespace quorlix::test
