// The whole stack (serial, connection, protocol) on a pseudo-terminal, with
// the test playing a 3964R partner on the other end: our request, the
// partner's answer and both acknowledgements.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<std::uint8_t>;

TEST(KorvProtokollComOnPty, RequestAnswerAndAcknowledgementsWithAScriptedPartner) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TObject owner;
  TKorvSerialCom serial(&owner);
  serial.SetComPort(pty.DevicePath());
  serial.SetRTOExtraDelayTime(10);  // a short pause ends a received block
  TKorvModemCom modem;
  modem.SetKorvSerialCom(&serial);
  modem.SetHearForConnect(false);
  TKorvProtokollCom com;
  com.SetProtokoll(TProtokoll::p3964R);
  com.SetWaitForAnswer3964R(2000);
  com.SetKorvModemCom(&modem);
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

}  // namespace
}  // namespace quorlix::test
