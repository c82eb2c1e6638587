// Faults below the connection: writes that fail, are refused, finish short or
// never finish; line-status hold flags; received blocks with line errors. The
// send path must come back every time.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "ConnRig.h"
#include "KorvPlaces.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

// Drives the modem over a fake serial line and checks that a faulty write does not leave the send
// path busy. A write test sets how the line treats writes, sends blocks through the rig, and then
// compares the bytes the line took, the places of the reported errors and WriteInProgress. A
// completion set off by hand is taken on the main thread, so the test must pump before it looks.
// The last two tests leave sending aside and feed hold flags and a damaged block in from the line.
std::vector<std::uint32_t> Places(const std::vector<TReport>& reports) {
  std::vector<std::uint32_t> places;
  for (const auto& r : reports) places.push_back(r.Place);
  return places;
}

class KorvModemFaultTest : public ::testing::Test {
 protected:
  // The trace is cleared after the connection is up, so that Count covers only what the test
  // itself causes.
  void SetUp() override {
    rig.Modem->SetActive(true);
    ASSERT_TRUE(rig.Modem->Connected());
    rig.Trace.clear();
  }
  TConnRig rig{TConnRig::TScripted{}};
  // Must stay declared after rig: members are initialised in order of declaration, and this one
  // reads rig.Line.
  TFakeSerialDevice* line = rig.Line;
};

TEST_F(KorvModemFaultTest, WriteThatFailsAtOnceDoesNotHoldBackLaterBlocks) {
  line->SetWriteMode(TFakeWrite::FailOnce);
  rig.Send("lost");
  // No pumping comes before these checks: a write that fails at once is reported and the busy
  // count is back at 0 by the time Send returns.
  EXPECT_EQ(Places(rig.Errors), std::vector<std::uint32_t>{kPlaceWrite});
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);

  rig.Send("next");
  EXPECT_EQ(line->Writes(), std::vector<std::string>{"next"});
  EXPECT_EQ(rig.Count("sent"), 1u);
}

TEST_F(KorvModemFaultTest, FailedWriteInTheMiddleOfAQueueLetsTheRestGo) {
  line->SetWriteMode(TFakeWrite::Pending);
  rig.Send("a");
  rig.Send("b");
  rig.Send("c");
  // "a" is already with the line, so only "b" and "c" count as pending.
  ASSERT_EQ(rig.Modem->TxPendingCount(), 2u);

  // Completes "a" and lets the write that follows from it fail: "b" is lost, "c" goes out and
  // finishes by itself. "sent" comes once for the drained queue, not once per block.
  line->FinishWrite(1, ERROR_SUCCESS, TFakeWrite::FailOnce);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("sent") == 1; }));
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Places(rig.Errors), std::vector<std::uint32_t>{kPlaceWrite});
  EXPECT_EQ(rig.Modem->TxPendingCount(), 0u);
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
}

TEST_F(KorvModemFaultTest, WriteRefusedBecauseTheSerialComponentIsBusyRecoversWithThatWrite) {
  line->SetWriteMode(TFakeWrite::Pending);
  const std::uint8_t other[] = {'x', 'y'};
  // Goes past the modem straight to the serial component, so the modem still tries to start "a"
  // while "xy" occupies the line.
  rig.Serial->WriteData(other, 2);
  rig.Send("a");
  EXPECT_EQ(line->Writes(), std::vector<std::string>{"xy"}) << "refused: its bytes are not sent";
  // The refusal shows up in the log only; the check of Errors below finds no report for it.
  EXPECT_NE(rig.Entries("Serielle Schnittstelle:").back().find("Ort 1151"), std::string::npos);

  // Ends the write of "xy", not of "a", yet this completion is what frees the modem. "a" is
  // reported as a short write and is not tried again: "b" follows "xy" directly.
  line->FinishWrite(2);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("writedone") == 1; }));
  EXPECT_EQ(Places(rig.Errors), std::vector<std::uint32_t>{kPlaceShortWrite}) << "the block did not go out";
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
  rig.Send("b");
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"xy", "b"}));
}

TEST_F(KorvModemFaultTest, ShortWriteIsReportedAndTheNextBlockStillGoes) {
  line->SetWriteMode(TFakeWrite::Pending);
  rig.Send("abcd");
  rig.Send("e");
  // Only 2 of the 4 bytes of "abcd" count as written. The missing "cd" is not sent again; "e" is
  // next and completes without a second FinishWrite.
  line->FinishWrite(2);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("sent") == 1; }));
  EXPECT_EQ(Places(rig.Errors), (std::vector<std::uint32_t>{kPlaceNotConnected, kPlaceShortWrite}));
  EXPECT_EQ(rig.Errors[1].Msg, "Nicht alles gesendet");
  EXPECT_EQ(rig.Errors[1].Sender, rig.Modem.get());
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"abcd", "e"}));
  EXPECT_EQ(rig.Count("writedone"), 2u);
}

TEST_F(KorvModemFaultTest, WriteThatNeverCompletesIsClearedBySwitchingOffAndOn) {
  line->SetWriteMode(TFakeWrite::Pending);
  rig.Send("stuck");
  rig.Send("waiting");
  PumpFor(50ms);
  EXPECT_EQ(rig.Modem->TxPendingCount(), 1u) << "a later block waits behind the pending one";

  rig.Modem->SetActive(false);
  // Set while the port is off, so that "fresh" completes without help. Switching off also drops
  // the queue: "waiting" never reaches the line.
  line->SetWriteMode(TFakeWrite::Immediate);
  rig.Modem->SetActive(true);
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
  EXPECT_EQ(rig.Modem->TxPendingCount(), 0u);
  rig.Send("fresh");
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"stuck", "fresh"}));
}

// The worker has collected the completion of a write and waits for the main
// thread to take it, when the port is closed or renamed: the completion must
// still arrive, or the send path stays busy for good.
TEST_F(KorvModemFaultTest, ACompletionOvertakenByACloseOrRenameStillFreesTheSendPath) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"close", [&] { rig.Serial->SetActive(false); }},
      {"rename", [&] { rig.Serial->SetComPort("FAKE2"); }},
  };
  for (const auto& [label, overtake] : cases) {
    SCOPED_TRACE(label);
    // Off and on again gives each round an open port; the first case leaves it closed.
    rig.Modem->SetActive(false);
    rig.Modem->SetActive(true);
    ASSERT_TRUE(rig.Modem->Connected());
    rig.Trace.clear();
    rig.Errors.clear();
    line->SetWriteMode(TFakeWrite::Pending);
    rig.Send("block");
    // Read before the write is finished, so that the wait below can tell a newly collected result
    // from earlier ones. Nothing may pump between here and overtake(), or the main thread would
    // take the completion before the close or rename.
    const int taken = line->TakenResults();
    line->FinishWrite(5);
    ASSERT_TRUE(line->WaitResultTaken(taken, 5s));
    overtake();
    // Pumps for a fixed time instead of stopping at the first "writedone", so a second delivery
    // would be counted too.
    PumpFor(50ms);
    EXPECT_EQ(rig.Count("writedone"), 1u);
    EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
    EXPECT_TRUE(rig.Errors.empty()) << "the block went out whole";
  }
}

// The writer learns what became of its write from the write call itself: a
// completion that the worker delivers before the writer looks must not make
// the writer take the write for refused and start the next one at once.
TEST_F(KorvModemFaultTest, AWriteThatCompletesBeforeTheWriterLooksIsNotTakenForRefused) {
  line->SetWriteMode(TFakeWrite::RacingOnce);
  rig.Send("first");
  rig.Send("2nd");
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("sent") == 1; }));
  // Keeps pumping after the queue has drained, so that a late duplicate completion or write would
  // still show in the counts below.
  PumpFor(50ms);
  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"first", "2nd"}));
  EXPECT_EQ(rig.Count("writedone"), 2u);
  EXPECT_EQ(rig.Count("sent"), 1u);
  EXPECT_TRUE(rig.Errors.empty()) << rig.Errors.front().Msg;
  EXPECT_EQ(rig.Modem->WriteInProgress(), 0u);
}

TEST_F(KorvModemFaultTest, HoldFlagsBecomeOneErrorWithEveryText) {
  int comStats = 0;
  rig.Modem->OnComComStat = [&](TObject*) { ++comStats; };
  TComStateFlags flags;
  flags.Include(TComStateFlag::fCtlHold);
  flags.Include(TComStateFlag::fXoffHold);
  line->SetComStatFlags(flags.Bits());
  ASSERT_TRUE(PumpUntil([&] { return comStats == 1; }));
  // Each flag adds its own text, closed by a space and a carriage return, with CTS ahead of XOff.
  const std::string expected =
      "Übertragung wartet auf CTS-Signal (clear-to-send) \r"
      "Übertragung wartet da XOff-Zeichen empfangen wurde \r";
  ASSERT_EQ(rig.Errors.size(), 1u);
  EXPECT_EQ(rig.Errors[0].Place, kPlaceLineStatus);
  EXPECT_EQ(rig.Errors[0].Code, 0u);
  EXPECT_EQ(rig.Errors[0].Msg, expected);
  EXPECT_EQ(rig.Count("processerror"), 1u);
  const std::string entry = rig.Entries("Serielle Schnittstelle:").back();
  EXPECT_EQ(entry.substr(entry.size() - expected.size()), expected)
      << "both carriage returns stay in one entry";

  // Clearing the flags is a status change too: the event comes a second time, but no error is
  // added.
  line->SetComStatFlags(0);
  ASSERT_TRUE(PumpUntil([&] { return comStats == 2; }));
  EXPECT_EQ(rig.Errors.size(), 1u) << "no flag, no report";
}

TEST_F(KorvModemFaultTest, BlockWithLineErrorsIsLoggedAndDropped) {
  line->Receive("bad", CE_FRAME);
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 1; }));
  // The receive event comes even for a damaged block, but none of its bytes are kept. They appear
  // only in the log under "EEmpfangen", where "bad" reads 62,61,64.
  EXPECT_EQ(rig.Modem->RxClusterSize(), 0u);
  const auto bad = rig.Entries("EEmpfangen");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(std::regex_match(bad[0], std::regex("EEmpfangen" + StampPattern + "62,61,64;"))) << bad[0];
  EXPECT_TRUE(rig.Entries("Empfangen-").empty());

  rig.Serial->SetReadRequest(true);
  line->Receive("ok");
  ASSERT_TRUE(PumpUntil([&] { return rig.Count("recv") == 2; }));
  // Exactly "ok" shows that nothing of the damaged block was left in front of it.
  EXPECT_EQ(rig.Take(), "ok");
}

}  // namespace
}  // namespace quorlix::test
