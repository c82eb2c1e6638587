// Each fault of the simulator, seen from a scripted host byte by byte, and the
// seed that makes a run of faults repeatable.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "SimRawHost.h"
#include "SimSupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

TEST(GatewaySimFaults, NakRejectsEveryTelegramAndNoAckLeavesThemUnanswered) {
  {
    TRawSim sim({"--faults", "nak=1"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest()), kRawNak) << i;
    EXPECT_EQ(sim.Process.CountLog("-> NAK: fault nak"), 3u);
    // A rejected request changes nothing: no answer follows.
    EXPECT_TRUE(sim.Host.ReadQuiet(200ms).empty());
  }
  {
    TRawSim sim({"--faults", "noack=1"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 500ms), 0);
    EXPECT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 500ms), 0);
    EXPECT_EQ(sim.Process.CountLog("FlashModeRequest -> silence: fault noack"), 2u);
  }
}

TEST(GatewaySimFaults, CorruptFlipsOneBitAndNoiseAddsOneByte) {
  {
    TRawSim sim({"--faults", "corrupt=1"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    for (int i = 0; i < 4; ++i) {
      sim.Host.Write({kRawStx});
      const TRawBytes reply = sim.Host.Read(1);
      ASSERT_EQ(reply.size(), 1u);
      EXPECT_EQ(std::popcount(static_cast<unsigned>(reply[0] ^ kRawDle)), 1) << int(reply[0]);
      // No telegram follows: the NAK after the character delay is spoiled as well.
      const TRawBytes nak = sim.Host.Read(1, 2s);
      ASSERT_EQ(nak.size(), 1u);
      EXPECT_EQ(std::popcount(static_cast<unsigned>(nak[0] ^ kRawNak)), 1) << int(nak[0]);
    }
    EXPECT_EQ(sim.Process.CountLog("fault corrupt: DLE byte 0"), 4u);
    EXPECT_EQ(sim.Process.CountLog("fault corrupt: NAK byte 0"), 4u);
  }
  {
    TRawSim sim({"--faults", "noise=1"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    for (int i = 0; i < 4; ++i) {
      sim.Host.Write({kRawStx});
      const TRawBytes reply = sim.Host.Read(2);
      ASSERT_EQ(reply.size(), 2u);
      EXPECT_TRUE(reply[0] == kRawDle || reply[1] == kRawDle);
      sim.Host.Read(2, 2s);  // the NAK, with its own stray byte
    }
    EXPECT_EQ(sim.Process.CountLog("fault noise: DLE"), 4u);
  }
}

TEST(GatewaySimFaults, ConflictAnswersStxWithStxAndSendsAStatusTelegramFirst) {
  TRawSim sim({"--faults", "conflict=1"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  sim.Host.Write({kRawStx});
  ASSERT_EQ(sim.Host.Read(1), TRawBytes{kRawStx});
  // The host gives way, as the lower-priority partner does.
  sim.Host.Write({kRawDle});
  EXPECT_EQ(Unframe3964R(sim.Host.ReadFrame()), (TRawBytes{0x00, 0x01}));
  sim.Host.Write({kRawDle});
  EXPECT_TRUE(sim.Process.WaitForLog("Status -> DLE (attempt 1)"));
  EXPECT_EQ(sim.Process.CountLog("fault conflict"), 1u);
}

TEST(GatewaySimFaults, SilentAfterStopsAnsweringAfterThatManyTelegrams) {
  TRawSim sim({"--faults", "silent-after=3"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x00)), kRawDle) << i;
  for (int i = 0; i < 2; ++i) {
    sim.Host.Write({kRawStx});
    EXPECT_TRUE(sim.Host.ReadQuiet(300ms).empty());
  }
  EXPECT_EQ(sim.Process.CountLog("line STX ignored: silent"), 2u);
}

TEST(GatewaySimFaults, SilentAfterZeroAnswersNothingAtAll) {
  TRawSim sim({"--faults", "silent-after=0"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  sim.Host.Write({kRawStx});
  EXPECT_TRUE(sim.Host.ReadQuiet(300ms).empty());
  EXPECT_EQ(sim.Process.CountLog("line STX ignored: silent"), 1u);
}

TEST(GatewaySimFaults, HangupAfterClosesTheTerminalOnceTheExchangeIsDone) {
  TRawSim sim({"--faults", "hangup-after=1"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_EQ(sim.Host.SendTelegram(RawFlashModeRequest()), kRawDle);
  // The answer to the first telegram still goes out, then the line drops.
  EXPECT_EQ(sim.Host.ReceiveTelegram(), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(sim.Host.HungUp());
  EXPECT_TRUE(sim.Process.WaitForLog("hangup-after 1: terminal closed"));
  EXPECT_TRUE(sim.Process.Running());
  EXPECT_EQ(sim.Process.Stop(), 0);
}

TEST(GatewaySimFaults, StallNeitherReadsNorAnswersForItsTimeAfterTheNthTelegram) {
  TRawSim sim({"--faults", "stall=800@2"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x00)), kRawDle);
  // The second telegram is still acknowledged; then the device hangs.
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0040, 0x00)), kRawDle);
  ASSERT_TRUE(sim.Process.WaitForLog("fault stall: neither reading nor answering for 800 ms"));
  // Two connection requests pile up in its input meanwhile.
  sim.Host.Write({kRawStx});
  EXPECT_TRUE(sim.Host.ReadQuiet(300ms, 300ms).empty());
  sim.Host.Write({kRawStx});
  // Once it reads again it answers the first; the second is the first byte
  // of the telegram it now receives, which the line's silence then spoils.
  EXPECT_EQ(sim.Host.Read(1, 2s), TRawBytes{kRawDle});
  EXPECT_EQ(sim.Host.Read(1, 2s), TRawBytes{kRawNak});
  EXPECT_TRUE(sim.Process.WaitForLog("fault stall: reading again"));
  EXPECT_TRUE(sim.Process.WaitForLog("rx 3 spoiled"));
  // Only the one stall: the next exchange is prompt.
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0080, 0x00), 500ms), kRawDle);
  EXPECT_EQ(sim.Process.CountLog("fault stall: neither"), 1u);
}

TEST(GatewaySimFaults, RandomStallsFollowTheirProbability) {
  TRawSim sim({"--faults", "stall=1:100"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x00)), kRawDle) << i;
    ASSERT_TRUE(sim.Process.WaitForLog("rx " + std::to_string(i + 1) + " "));
    // Each acknowledged telegram is followed by a stall of 100 ms.
    sim.Host.ReadQuiet(150ms);
  }
  EXPECT_EQ(sim.Process.CountLog("fault stall: neither reading nor answering for 100 ms"), 3u);
}

// The same host script against the same faults and seed.
std::string ScriptedRun(const std::string& seed) {
  TRawSim sim({"--faults", "nak=0.4,noack=0.2,corrupt=0.3,noise=0.3", "--seed", seed});
  if (!sim.Process.Started()) return "not started: " + sim.Process.StartError();
  for (std::uint32_t i = 0; i < 24; ++i) {
    sim.Host.Write({kRawStx});
    sim.Host.ReadQuiet(20ms);
    sim.Host.Write(Frame3964R(RawBlock(0x0E0000 + i * 64, static_cast<std::uint8_t>(i))));
    sim.Host.ReadQuiet(20ms);
  }
  sim.Process.WaitForLog("rx 24 ");
  sim.Process.Stop();
  // Everything but the first line, which names the terminal.
  const std::string log = sim.Process.Log();
  return log.substr(log.find('\n') + 1);
}

TEST(GatewaySimFaults, ASeedReproducesTheFaultSequence) {
  const std::string first = ScriptedRun("42");
  const std::string second = ScriptedRun("42");
  const std::string other = ScriptedRun("43");
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  // Every fault kind of the list occurred, so the comparison covers them all.
  for (const char* fault : {"fault nak", "fault noack", "fault corrupt", "fault noise"}) {
    EXPECT_NE(first.find(fault), std::string::npos) << fault;
  }
}

}  // namespace
}  // namespace quorlix::test
