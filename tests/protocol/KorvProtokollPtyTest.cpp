// The whole stack (serial, connection, protocol) on a pseudo-terminal, with
// the test playing a 3964R partner on the other end: our request, the
// partner's answer and both acknowledgements, and when a rejected telegram
// reaches the partner again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <tuple>
#include <utility>

#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<std::uint8_t>;

// Serial, connection and protocol components on the device end, with the
// window's answer interval.
struct TPtyStack {
  TPtyStack() {
    serial.SetComPort(pty.DevicePath());
    serial.SetRTOExtraDelayTime(10);  // a short pause ends a received block
    modem.SetKorvSerialCom(&serial);
    modem.SetHearForConnect(false);
    com.SetProtokoll(TProtokoll::p3964R);
    com.SetWaitForAnswer3964R(2000);
    com.SetKorvModemCom(&modem);
  }
  TPtyPair pty;
  TObject owner;
  TKorvSerialCom serial{&owner};
  TKorvModemCom modem;
  TKorvProtokollCom com;
};

TEST(KorvProtokollComOnPty, RequestAnswerAndAcknowledgementsWithAScriptedPartner) {
  TPtyStack stack;
  ASSERT_TRUE(stack.pty.Ok());
  TPtyPair& pty = stack.pty;
  TKorvSerialCom& serial = stack.serial;
  TKorvModemCom& modem = stack.modem;
  TKorvProtokollCom& com = stack.com;
  int dataEvents = 0;
  int readyEvents = 0;
  int writesDone = 0;
  int aborts = 0;
  com.OnDataRecieveEvent = [&](TObject*) { ++dataEvents; };
  com.OnSuccessfulReadyEvent = [&](TObject*) { ++readyEvents; };
  com.OnComWriteDone = [&](TObject*) { ++writesDone; };
  com.OnErrorAbortEvent = [&](TObject*, std::uint32_t, std::uint32_t, const std::string&, std::uint8_t) {
    ++aborts;
  };

  com.SetActive(true);
  ASSERT_TRUE(modem.Connected());
  ASSERT_EQ(com.LinkState(), TLinkState::Idle);

  // Our request: STX, the partner's DLE, the framed telegram, its DLE.
  const TBytes request{0x01, 0x10, 0x02};
  com.SendData(request);
  ASSERT_TRUE(PumpUntil([&] { return pty.Pending() >= 1; }));
  EXPECT_EQ(pty.Read(1), TBytes{0x02});
  pty.Write(TBytes{0x10});
  const TBytes framed = Frame3964R(request);
  ASSERT_TRUE(PumpUntil([&] { return pty.Pending() >= framed.size(); }));
  EXPECT_EQ(pty.Read(framed.size()), (TBytes{0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x10}));
  pty.Write(TBytes{0x10});
  ASSERT_TRUE(PumpUntil([&] { return com.SendQueueCount() == 0; }));
  EXPECT_EQ(com.LinkState(), TLinkState::Idle);

  // The partner's answer: its STX, our DLE, its telegram, our DLE.
  pty.Write(TBytes{0x02});
  ASSERT_TRUE(PumpUntil([&] { return pty.Pending() >= 1; }));
  EXPECT_EQ(pty.Read(1), TBytes{0x10});
  const TBytes answer{0x05, 0x10, 0x1F, 0x00};
  pty.Write(Frame3964R(answer));
  ASSERT_TRUE(PumpUntil([&] { return dataEvents == 1 && pty.Pending() >= 1; }));
  EXPECT_EQ(pty.Read(1), TBytes{0x10});
  EXPECT_EQ(com.TakeRxCluster(), answer);

  // One interval after the last acknowledgement the queue counts as worked
  // off; the test fires that tick instead of waiting for it.
  com.AnswerTimer().Fire();
  EXPECT_EQ(readyEvents, 1);
  EXPECT_GE(writesDone, 3);  // every write completion climbs up to the window
  EXPECT_EQ(aborts, 0);
  PumpFor(50ms);
  EXPECT_EQ(pty.Pending(), 0u);

  com.SetActive(false);
  EXPECT_FALSE(modem.Active());
  EXPECT_FALSE(serial.Active());
}


using TClock = std::chrono::steady_clock;

// The partner's side of one transmission: our STX, its DLE, our telegram,
// its Answer. Returns when the STX arrived and when the answer went out.
std::pair<TClock::time_point, TClock::time_point> Serve(TPtyPair& Pty, const TBytes& Framed,
                                                        std::uint8_t Answer) {
  EXPECT_TRUE(PumpUntil([&] { return Pty.Pending() >= 1; }, 5s));
  const auto stxAt = TClock::now();
  EXPECT_EQ(Pty.Read(1), TBytes{0x02});
  Pty.Write(TBytes{0x10});
  EXPECT_TRUE(PumpUntil([&] { return Pty.Pending() >= Framed.size(); }));
  EXPECT_EQ(Pty.Read(Framed.size()), Framed);
  Pty.Write(TBytes{Answer});
  return {stxAt, TClock::now()};
}

TEST(KorvProtokollComOnPty, APartnerSeesTheFirstRepeatAtOnceAndTheLaterOnesAtTheInterval) {
  TPtyStack stack;
  ASSERT_TRUE(stack.pty.Ok());
  stack.com.SetActive(true);
  ASSERT_TRUE(stack.modem.Connected());
  const auto msBetween = [](TClock::time_point From, TClock::time_point To) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(To - From).count();
  };
  // Bounds with room for a loaded machine: the quick repeat comes well
  // before half an interval, a tick not before three quarters of one.
  constexpr long kQuickAtMostMs = 1000;
  constexpr long kTickAtLeastMs = 1500;

  // Rejected once: served within the quick pause, not after an interval.
  const TBytes first{0x41};
  stack.com.SendData(first);
  TClock::time_point stxAt;
  TClock::time_point nakAt;
  std::tie(stxAt, nakAt) = Serve(stack.pty, Frame3964R(first), 0x15);
  // Our own NAK answers the partner's.
  ASSERT_TRUE(PumpUntil([&] { return stack.pty.Pending() >= 1; }));
  EXPECT_EQ(stack.pty.Read(1), TBytes{0x15});
  std::tie(stxAt, nakAt) = Serve(stack.pty, Frame3964R(first), 0x10);
  EXPECT_LT(msBetween(nakAt, stxAt), kQuickAtMostMs);
  ASSERT_TRUE(PumpUntil([&] { return stack.com.SendQueueCount() == 0; }));

  // Rejected three times in a row: the repeats come at the quick pause, then
  // at the interval twice; the fourth transmission is taken.
  const TBytes second{0x42, 0x10};
  stack.com.SendData(second);
  std::vector<long> gaps;
  std::tie(stxAt, nakAt) = Serve(stack.pty, Frame3964R(second), 0x15);
  for (int repeat = 1; repeat <= 3; ++repeat) {
    ASSERT_TRUE(PumpUntil([&] { return stack.pty.Pending() >= 1; }));
    EXPECT_EQ(stack.pty.Read(1), TBytes{0x15});
    const auto lastNak = nakAt;
    std::tie(stxAt, nakAt) = Serve(stack.pty, Frame3964R(second), repeat < 3 ? 0x15 : 0x10);
    gaps.push_back(msBetween(lastNak, stxAt));
  }
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_LT(gaps[0], kQuickAtMostMs);
  EXPECT_GE(gaps[1], kTickAtLeastMs);
  EXPECT_GE(gaps[2], kTickAtLeastMs);
  ASSERT_TRUE(PumpUntil([&] { return stack.com.SendQueueCount() == 0; }));
  EXPECT_EQ(stack.com.SendTries(), 0);
  EXPECT_EQ(stack.com.NaksSeen(), 4u);
  stack.com.SetActive(false);
}

}  // namespace
}  // namespace quorlix::test
