// `quorlix flash --dial`: the gateway behind the simulator's Hayes modem. The
// exchange starts once the modem has connected and the call ends with the
// run; a dial that fails, a modem that says nothing and numbers a modem would
// take for commands each end with a clear message.
#include <gtest/gtest.h>

#include <memory>

#include "SimFlashFixture.h"

namespace quorlix {
namespace {

using test::TProgramResult;
using Clock = std::chrono::steady_clock;

using DialFlash = test::TSimFlashFixture;

TEST_F(DialFlash, DialsFlashesAndHangsUp) {
  auto sim = StartSim({"--modem"});
  ASSERT_TRUE(sim->Started());
  const TProgramResult result = Flash({sim->PortPath()}, {"--dial", "123", "--init", "ATE0", "--pulse"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << sim->Log();
  EXPECT_EQ(Dump(), Expected);
  const std::string log = sim->Log();
  EXPECT_NE(log.find("modem: 'ATE0'"), std::string::npos) << log;
  EXPECT_NE(log.find("modem: dialling '123'"), std::string::npos) << log;
  // Nothing reached the device before the call: its first telegram is the request.
  const std::size_t connect = log.find("-> CONNECT 9600");
  const std::size_t first = log.find("rx 1 ");
  ASSERT_NE(connect, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(connect, first);
  EXPECT_NE(log.find("rx 1 FlashModeRequest -> DLE"), std::string::npos) << log;
  EXPECT_TRUE(sim->WaitForLog("call ended")) << log;
}

TEST_F(DialFlash, AFailedOrUnansweredDialEndsWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"busy", "\"BUSY\""},
      {"no-dialtone", "\"NO DIALTONE\""},
      {"silent", "nicht innerhalb von 2 s verbunden"},
  };
  for (const auto& [answer, message] : cases) {
    SCOPED_TRACE(answer);
    auto sim = StartSim({"--modem-dial", answer});
    ASSERT_TRUE(sim->Started());
    const auto started = Clock::now();
    const TProgramResult result = Flash({sim->PortPath()}, {"--dial", "555 0100", "--dial-timeout", "2"});
    EXPECT_EQ(result.ExitStatus, 1) << result.Out << result.Err;
    EXPECT_NE(result.Out.find(message), std::string::npos) << result.Out;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(sim->CountLog("rx 1 "), 0u) << "nothing may reach the device";
  }
}

TEST_F(DialFlash, NumbersAndCommandsAModemWouldMisreadAreRefused) {
  auto sim = StartSim({"--modem"});
  ASSERT_TRUE(sim->Started());
  const std::vector<std::string> cases[] = {
      {"--dial", ""},
      {"--dial", "  - "},
      {"--dial", "123;H0"},
      {"--dial", "123\rATZ"},
      {"--dial", "12A3"},
      {"--dial", "123", "--init", "ATE0\rATDT999"},
      {"--dial", "123", "--init", "E0"},
      {"--init", "ATE0"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    const TProgramResult result = Flash({sim->PortPath()}, args);
    EXPECT_EQ(result.ExitStatus, 64) << result.Out << result.Err;
    EXPECT_FALSE(result.Err.empty());
  }
  EXPECT_EQ(sim->CountLog("modem:"), 0u) << "nothing may reach the modem: " << sim->Log();
}

}  // namespace
}  // namespace quorlix
