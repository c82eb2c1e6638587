// The simulator's Hayes modem, driven by a scripted host on its terminal: the
// answers of a dial, data passing only during a call, the escape with its
// guard times, hanging up, and a call that drops.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "SimRawHost.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

std::string Text(const TRawBytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

TRawBytes Raw(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(GatewaySimModem, ADialEndsAsTheLineAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"connect", "\r\nCONNECT 9600\r\n"},
      {"busy", "\r\nBUSY\r\n"},
      {"no-dialtone", "\r\nNO DIALTONE\r\n"},
      {"no-carrier", "\r\nNO CARRIER\r\n"},
  };
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer);
    TRawSim sim({"--modem-dial", answer});
    ASSERT_TRUE(sim.Host.Ok());
    sim.Host.Write(Raw("ATE0\r"));
    EXPECT_EQ(Text(sim.Host.ReadQuiet(200ms)), "ATE0\r\r\nOK\r\n");
    sim.Host.Write(Raw("ATDT 0123-4\r"));
    EXPECT_EQ(Text(sim.Host.ReadQuiet(600ms)), expected);
  }
}

TEST(GatewaySimModem, ASilentModemAnswersNothing) {
  TRawSim sim({"--modem-dial", "silent"});
  sim.Host.Write(Raw("AT\rATDT123\r"));
  EXPECT_TRUE(sim.Host.ReadQuiet(800ms).empty());
}

TEST(GatewaySimModem, TheDeviceIsReachedOnlyDuringACall) {
  TRawSim sim({"--modem"});
  sim.Host.Write(Raw("ATE0\r"));
  sim.Host.ReadQuiet(200ms);
  // Before the call a telegram reaches nobody.
  EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 500ms), 0);
  sim.Host.Write(Raw("\rATDP123\r"));
  EXPECT_NE(Text(sim.Host.ReadQuiet(600ms)).find("CONNECT 9600"), std::string::npos);
  EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest()), kRawDle);
  EXPECT_TRUE(sim.Host.ReceiveTelegram().has_value());

  // "+++" inside data is data; framed by the guard time it is the escape.
  sim.Host.Write(Raw("x+++"));
  EXPECT_TRUE(sim.Host.ReadQuiet(1300ms).empty());
  std::this_thread::sleep_for(1100ms);
  sim.Host.Write(Raw("+++"));
  EXPECT_EQ(Text(sim.Host.ReadQuiet(1500ms)), "\r\nOK\r\n");
  sim.Host.Write(Raw("ATH0\r"));
  EXPECT_EQ(Text(sim.Host.ReadQuiet(300ms)), "\r\nOK\r\n");
  EXPECT_TRUE(sim.Process.WaitForLog("call ended (ATH)"));
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x11), 500ms), 0);
}

TEST(GatewaySimModem, ADroppedCallReportsNoCarrier) {
  TRawSim sim({"--modem", "--faults", "hangup-after=1"});
  sim.Host.Write(Raw("ATE0\rATD1\r"));
  sim.Host.ReadQuiet(600ms);
  EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest()), kRawDle);
  EXPECT_TRUE(sim.Host.ReceiveTelegram().has_value());
  const std::string after = Text(sim.Host.ReadQuiet(500ms, 5s));
  EXPECT_NE(after.find("\r\nNO CARRIER\r\n"), std::string::npos) << after;
  EXPECT_FALSE(sim.Host.HungUp(100ms)) << "the terminal stays; only the call is gone";
}

}  // namespace
}  // namespace quorlix::test
