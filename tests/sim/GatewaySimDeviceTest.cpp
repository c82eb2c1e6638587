// The simulator's device side, checked byte by byte with a scripted host:
// the answers of a flash run, where the blocks land, and how it treats a host
// that frames badly, answers late or wants to send at the same time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "SimRawHost.h"
#include "SimSupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFlashSize = 0x20000;

struct TAnswerCase {
  std::vector<std::string> Args;
  TRawBytes Answer;
};

TEST(GatewaySimDevice, FlashModeRequestIsAnsweredWithVariantAndVersion) {
  const std::vector<TAnswerCase> cases = {
      {{}, {0x00, 0x02, 0x00, 0x01, 0x00}},
      {{"--variant", "1", "--version", "15.31"}, {0x00, 0x02, 0x01, 0x0F, 0x1F}},
      {{"--variant", "2", "--version", "5.31"}, {0x00, 0x02, 0x02, 0x05, 0x1F}},
      // A version byte 0x10 must reach the host undoubled after framing.
      {{"--version", "16.3"}, {0x00, 0x02, 0x00, 0x10, 0x03}},
      {{"--short-answer", "--variant", "1"}, {0x00, 0x02}},
  };
  for (const TAnswerCase& c : cases) {
    TRawSim sim(c.Args);
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    ASSERT_TRUE(sim.Host.Ok());
    EXPECT_EQ(EnterFlashMode(sim.Host), c.Answer) << sim.Process.Log();
  }
}

TEST(GatewaySimDevice, BlocksLandAtTheirAddressesAndBadOnesAreRefused) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TRawSim sim({"--flash-out", dump});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();

  // Data holding every control character, so that the framing is exercised.
  TRawBytes pattern(64);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i % 0x18);
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, pattern)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0040, 0x10)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0F0000, 0x5A)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0FFFC0, 0x02)), kRawDle);
  // Refused by the device, though the link accepts them.
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0081, 0x11)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0D0000, 0x22)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x100000, 0x33)), kRawDle);
  EXPECT_EQ(Leave(sim.Host, 0x01), (TRawBytes{0x00, 0x02, 0xF0, 0x0A, 0x01}));

  std::vector<unsigned char> expected(kFlashSize, 0xFF);
  std::copy(pattern.begin(), pattern.end(), expected.begin());
  std::fill_n(expected.begin() + 0x40, 64, 0x10);
  std::fill_n(expected.begin() + 0x10000, 64, 0x5A);
  std::fill_n(expected.begin() + 0x1FFC0, 64, 0x02);
  EXPECT_EQ(ReadWholeFile(dump), expected);

  EXPECT_EQ(sim.Process.CountLog("BlockTelegram 0E0081 -> DLE: refused, not on a 64-byte boundary"), 1u);
  EXPECT_EQ(sim.Process.CountLog("BlockTelegram 0D0000 -> DLE: refused, outside the flash"), 1u);
  EXPECT_EQ(sim.Process.CountLog("BlockTelegram 100000 -> DLE: refused, outside the flash"), 1u);
  EXPECT_EQ(sim.Process.CountLog("-> DLE: stored"), 4u);
}

TEST(GatewaySimDevice, LeavingAnswersTheConfiguredResult) {
  struct TCase {
    std::vector<std::string> Args;
    std::uint8_t Mode;
    std::uint8_t Result;
    bool Written;
  };
  const std::vector<TCase> cases = {
      {{}, 0x01, 0x01, true},
      {{"--result", "written"}, 0x01, 0x01, true},
      {{"--result", "error"}, 0x01, 0xF0, true},
      {{"--result", "none"}, 0x01, 0x00, true},
      {{"--result", "0x42"}, 0x01, 0x42, true},
      {{"--result", "16"}, 0x01, 0x10, true},
      // Leaving without writing answers 0x00 whatever the configured result.
      {{"--result", "error"}, 0x00, 0x00, false},
  };
  for (const TCase& c : cases) {
    TSimTempDir dir;
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--flash-out", dir.File("flash.bin")});
    TRawSim sim(args);
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    ASSERT_TRUE(EnterFlashMode(sim.Host));
    EXPECT_EQ(Leave(sim.Host, c.Mode), (TRawBytes{0x00, 0x02, 0xF0, 0x0A, c.Result})) << sim.Process.Log();
    EXPECT_EQ(ReadWholeFile(dir.File("flash.bin")).size(), c.Written ? kFlashSize : 0u);
  }
}

TEST(GatewaySimDevice, ANewRunStartsWithAnErasedFlashAndLeavingOutsideFlashModeIsIgnored) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TRawSim sim({"--flash-out", dump});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();

  // Outside flash mode nothing is stored and leaving gets no answer.
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x77)), kRawDle);
  EXPECT_EQ(sim.Host.SendTelegram({0xF0, 0x0A, 0x01}), kRawDle);
  EXPECT_TRUE(sim.Host.ReadQuiet(200ms).empty());

  ASSERT_TRUE(EnterFlashMode(sim.Host));
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0000, 0x11)), kRawDle);
  ASSERT_TRUE(Leave(sim.Host, 0x01));
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  EXPECT_EQ(sim.Host.SendTelegram(RawBlock(0x0E0040, 0x22)), kRawDle);
  ASSERT_TRUE(Leave(sim.Host, 0x01));

  std::vector<unsigned char> expected(kFlashSize, 0xFF);
  std::fill_n(expected.begin() + 0x40, 64, 0x22);
  EXPECT_EQ(ReadWholeFile(dump), expected);
  EXPECT_EQ(sim.Process.CountLog("ignored, not in flash mode"), 2u);
}

TEST(GatewaySimDevice, AFlashFileThatCannotBeWrittenIsReportedAsError) {
  TSimTempDir dir;
  TRawSim sim({"--flash-out", dir.File("missing-dir/flash.bin")});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  EXPECT_EQ(Leave(sim.Host, 0x01), (TRawBytes{0x00, 0x02, 0xF0, 0x0A, 0xF0}));
  EXPECT_EQ(sim.Process.CountLog("flash NOT written"), 1u);
  EXPECT_TRUE(ReadWholeFile(dir.File("missing-dir/flash.bin")).empty());
}

TEST(GatewaySimDevice, SpoiledTelegramsAreRejectedAndTheDeviceKeepsServing) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  TRawHost& host = sim.Host;

  const TRawBytes good = Frame3964R(RawFlashModeRequest());
  // The same telegram with its block check character spoiled.
  TRawBytes badBcc(good.begin(), good.end() - 1);
  badBcc.push_back(static_cast<std::uint8_t>(good.back() ^ 0x01));
  TRawBytes badDle = good;
  badDle.insert(badDle.begin() + 2, {kRawDle, 0x41});
  const TRawBytes truncated(good.begin(), good.begin() + 6);
  const std::vector<TRawBytes> spoiled = {badBcc, badDle, truncated};
  for (const TRawBytes& frame : spoiled) {
    host.Write({kRawStx});
    ASSERT_EQ(host.Read(1), TRawBytes{kRawDle});
    host.Write(frame);
    // Truncated or badly doubled: NAK once the character delay has passed.
    EXPECT_EQ(host.Read(1, 2s), TRawBytes{kRawNak});
    EXPECT_TRUE(host.ReadQuiet(100ms).empty());
  }
  // An STX without a telegram behind it is rejected too.
  host.Write({kRawStx});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawDle});
  EXPECT_EQ(host.Read(1, 2s), TRawBytes{kRawNak});

  EXPECT_EQ(sim.Process.CountLog("bad block check"), 1u);
  EXPECT_EQ(sim.Process.CountLog("DLE followed by 41"), 1u);
  EXPECT_EQ(sim.Process.CountLog("character delay exceeded"), 1u);
  EXPECT_EQ(sim.Process.CountLog("no telegram after DLE"), 1u);
  // Bytes outside a transmission are ignored; the device still answers.
  host.Write({0x15, 0x10, 0x41});
  EXPECT_EQ(EnterFlashMode(host), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
}

// A simulator stopped past its deadline reads the host's punctual telegram
// late and cannot tell; it says so, so that a test can tell its own NAK from
// the host's.
TEST(GatewaySimDevice, ASimulatorHeldUpPastItsDeadlineSaysSo) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  TRawHost& host = sim.Host;
  host.Write({kRawStx});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawDle});
  sim.Process.Signal(SIGSTOP);
  host.Write(Frame3964R(RawFlashModeRequest()));
  std::this_thread::sleep_for(400ms);
  sim.Process.Signal(SIGCONT);
  EXPECT_EQ(host.Read(1, 2s), TRawBytes{kRawNak});
  EXPECT_TRUE(sim.Process.WaitForLog("no telegram after DLE")) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("held up: woke "), 1u) << sim.Process.Log();

  // On time it judges the host alone.
  host.ReadQuiet(300ms);
  host.Write({kRawStx});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawDle});
  EXPECT_EQ(host.Read(1, 2s), TRawBytes{kRawNak});
  EXPECT_EQ(sim.Process.CountLog("no telegram after DLE"), 2u) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("held up"), 1u) << sim.Process.Log();
}

TEST(GatewaySimDevice, AHostThatVanishesMidTelegramLeavesTheDeviceServing) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  {
    TRawHost gone(sim.Process.PortPath());
    gone.Write({kRawStx});
    ASSERT_EQ(gone.Read(1), TRawBytes{kRawDle});
    const TRawBytes frame = Frame3964R(RawFlashModeRequest());
    gone.Write(TRawBytes(frame.begin(), frame.begin() + 5));
  }
  EXPECT_TRUE(sim.Process.WaitForLog("character delay exceeded"));
  TRawHost next(sim.Process.PortPath());
  ASSERT_TRUE(next.Ok());
  next.ReadQuiet(100ms);  // whatever the departed host left unread
  EXPECT_EQ(EnterFlashMode(next), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
}

TEST(GatewaySimDevice, APauseShorterThanTheCharacterDelayIsTolerated) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  const TRawBytes frame = Frame3964R(RawFlashModeRequest());
  sim.Host.Write({kRawStx});
  ASSERT_EQ(sim.Host.Read(1), TRawBytes{kRawDle});
  sim.Host.Write(TRawBytes(frame.begin(), frame.begin() + 7));
  std::this_thread::sleep_for(80ms);
  sim.Host.Write(TRawBytes(frame.begin() + 7, frame.end()));
  EXPECT_EQ(sim.Host.Read(1), TRawBytes{kRawDle});
}

TEST(GatewaySimDevice, TheDeviceRepeatsItsTelegramAndGivesUpAfterSixAttempts) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  TRawHost& host = sim.Host;
  ASSERT_EQ(host.SendTelegram(RawFlashModeRequest()), kRawDle);

  // Attempt 1: the STX is refused. Attempt 2: the telegram is refused.
  // Attempt 3: the telegram is not acknowledged at all (acknowledgement delay).
  // Attempts 4 to 6: refused again; then the device gives up.
  ASSERT_EQ(host.Read(1), TRawBytes{kRawStx});
  host.Write({kRawNak});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawStx});
  host.Write({kRawDle});
  const TRawBytes frame = host.ReadFrame();
  EXPECT_EQ(Unframe3964R(frame), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
  host.Write({kRawNak});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawStx});
  host.Write({kRawDle});
  EXPECT_EQ(host.ReadFrame(), frame);
  EXPECT_EQ(host.Read(1, 4s), TRawBytes{kRawStx});  // repeated after the acknowledgement delay
  for (int attempt = 4; attempt <= 6; ++attempt) {
    host.Write({kRawNak});
    if (attempt < 6) {
      ASSERT_EQ(host.Read(1), TRawBytes{kRawStx}) << attempt;
    }
  }
  EXPECT_TRUE(host.ReadQuiet(300ms).empty());
  EXPECT_EQ(sim.Process.CountLog("tx 1 FlashAnswer -> rejected"), 5u);
  EXPECT_EQ(sim.Process.CountLog("tx 1 FlashAnswer -> no acknowledgement (attempt 3)"), 1u);
  EXPECT_EQ(sim.Process.CountLog("tx 1 FlashAnswer -> given up (attempt 6)"), 1u);

  // Still serving.
  EXPECT_EQ(EnterFlashMode(host), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
}

TEST(GatewaySimDevice, OnAConflictTheDeviceGivesWayAndSendsItsTelegramAfterwards) {
  TRawSim sim(std::vector<std::string>{});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  TRawHost& host = sim.Host;
  ASSERT_EQ(host.SendTelegram(RawFlashModeRequest()), kRawDle);
  // The device wants to answer; the host insists on sending first.
  ASSERT_EQ(host.Read(1), TRawBytes{kRawStx});
  host.Write({kRawStx});
  ASSERT_EQ(host.Read(1), TRawBytes{kRawDle});
  host.Write(Frame3964R(RawBlock(0x0E0000, 0x00)));
  EXPECT_EQ(host.Read(1), TRawBytes{kRawDle});
  EXPECT_EQ(host.ReceiveTelegram(), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(sim.Process.WaitForLog("tx 1 FlashAnswer -> DLE (attempt 1)"));
}

TEST(GatewaySimDevice, BaudPacesTheOutputAndChunksArriveInBursts) {
  // 300 baud: 33 ms per byte, so the 8-byte answer frame needs 233 ms from its
  // first to its last byte however the machine is loaded.
  {
    TRawSim sim({"--baud", "300"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    ASSERT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 5s), kRawDle);
    ASSERT_EQ(sim.Host.Read(1), TRawBytes{kRawStx});
    sim.Host.Write({kRawDle});
    ASSERT_EQ(sim.Host.Read(1), TRawBytes{0x00});
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.Host.Read(7).size(), 7u);
    // Two byte times of slack for a late first read.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 5 * 33ms);
  }
  // With 100 ms chunks the same frame comes in a few bursts of several bytes,
  // not byte by byte.
  {
    TRawSim sim({"--baud", "300", "--chunk-ms", "100"});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    ASSERT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 5s), kRawDle);
    ASSERT_EQ(sim.Host.Read(1), TRawBytes{kRawStx});
    sim.Host.Write({kRawDle});
    std::vector<std::size_t> bursts;
    std::size_t total = 0;
    while (total < 8) {
      if (sim.Host.Read(1, 2s).empty()) break;
      const std::size_t n = 1 + sim.Host.ReadQuiet(40ms, 2s).size();
      bursts.push_back(n);
      total += n;
    }
    EXPECT_EQ(total, 8u);
    EXPECT_LE(bursts.size(), 4u);
    EXPECT_GE(bursts.size(), 2u);
  }
}

TEST(GatewaySimDevice, SplitMsSendsEachTelegramInTwoPartsThatFarApart) {
  TRawSim sim({"--split-ms", "300"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_EQ(sim.Host.SendTelegram(RawFlashModeRequest(), 5s), kRawDle);
  ASSERT_EQ(sim.Host.Read(1), TRawBytes{kRawStx});  // control characters go whole
  sim.Host.Write({kRawDle});
  TRawBytes first = sim.Host.Read(1);
  ASSERT_EQ(first.size(), 1u);
  const TRawBytes firstRest = sim.Host.ReadQuiet(100ms);
  first.insert(first.end(), firstRest.begin(), firstRest.end());
  const auto quietFrom = std::chrono::steady_clock::now() - 100ms;
  TRawBytes second = sim.Host.Read(1, 3s);
  const auto gap = std::chrono::steady_clock::now() - quietFrom;
  ASSERT_EQ(second.size(), 1u);
  const TRawBytes secondRest = sim.Host.ReadQuiet(100ms);
  second.insert(second.end(), secondRest.begin(), secondRest.end());
  // The 8-byte answer frame in two halves; 40 ms of slack for a late read.
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(second.size(), 4u);
  EXPECT_GE(gap, 260ms);
  TRawBytes frame = first;
  frame.insert(frame.end(), second.begin(), second.end());
  EXPECT_EQ(Unframe3964R(frame), (TRawBytes{0x00, 0x02, 0x00, 0x01, 0x00}));
  sim.Host.Write({kRawDle});
  EXPECT_TRUE(sim.Process.WaitForLog("tx 1 FlashAnswer -> DLE (attempt 1)"));
}

}  // namespace
}  // namespace quorlix::test
