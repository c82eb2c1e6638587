// One ending, three front ends: the window, `quorlix flash` and `quorlix
// station` each meet the same gateway behaviour, and their records say the
// same outcome, reason and hint; each record's blocks_sent is what its
// simulator's log shows it stored.
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <regex>
#include <sstream>
#include <thread>

#include "DIDUrivu.h"
#include "DialogAnswerer.h"
#include "FlashResult.h"
#include "ProgramRun.h"
#include "PtySupport.h"
#include "SimSupport.h"
#include "StoredRecords.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::TGatewaySimProcess;

constexpr std::chrono::minutes kSafetyTimeout{4};

struct TEndingCase {
  const char* Name;
  std::vector<std::string> Sim;
  const char* Outcome;
  const char* Reason;
};

void PrintTo(const TEndingCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// What one front end left: its record and what its simulator stored.
struct TSeen {
  TFlashRecord Record;
  std::size_t StoredBlocks = 0;
  std::string Log;
};

bool HasResultLine(const std::string& Out) {
  std::istringstream lines(Out);
  for (std::string line; std::getline(lines, line);)
    if (QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()["event"].toString() == "result")
      return true;
  return false;
}

// The hint with its figures taken out: runs that end alike may count their
// acknowledgements differently on a loaded machine.
std::string Shape(const std::string& Hint) {
  return std::regex_replace(Hint, std::regex("[0-9]+"), "N");
}

class FrontEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
      GTEST_SKIP() << "programs not built";
  }

  TSeen Finish(TGatewaySimProcess& Sim, const std::string& Store) {
    TSeen seen;
    const auto records = test::StoredRecords(Store.empty() ? std::nullopt : std::optional(Store));
    EXPECT_EQ(records.size(), 1u) << Sim.Log();
    if (!records.empty()) seen.Record = records.front();
    seen.StoredBlocks = Sim.CountLog(": stored");
    seen.Log = Sim.Log();
    return seen;
  }

  std::vector<std::string> SimArgs;
  // Whether the run is stopped once the simulator has stored ten blocks:
  // the window closed (answered Ja), the commands sent SIGINT.
  bool StopMidBlocks = false;

  static bool TenBlocksIn(const TGatewaySimProcess& Sim) { return Sim.CountLog(": stored") >= 10; }

  TSeen Window() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    TLONQuorlixOptions options;
    options.ExePath = "/usr/bin/quorlix";
    options.ComPort = sim.PortPath();
    options.Ports = std::vector<TPortInfo>{{.Name = sim.PortPath()}};
    options.SettingsFile = Dir.File("quorlix.conf");
    test::TDialogAnswerer answerer;
    answerer.Choose = [](const test::TSeenDialog& Seen) {
      return Seen.Buttons.size() == 2 && Seen.Buttons[0] == "Ja" ? std::string("Ja") : Seen.Buttons.front();
    };
    TLONQuorlix window(options);
    window.show();
    window.Flash->click();
    if (StopMidBlocks) {
      EXPECT_TRUE(test::PumpUntil([&] { return TenBlocksIn(sim); }, kSafetyTimeout)) << sim.Log();
      window.close();
    }
    // The window's record goes to the default store, in the test's data folder.
    EXPECT_TRUE(test::PumpUntil([&] { return !window.Run().Running() && !test::StoredRecords().empty(); },
                                kSafetyTimeout))
        << sim.Log();
    return Finish(sim, "");
  }

  TSeen Flash() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    const std::string store = Dir.File("flash.sqlite");
    test::TProgramProcess flash(test::QuorlixProgram(),
                                {"flash", "--port", sim.PortPath(), "--yes", "--json", "--records", store});
    if (StopMidBlocks) {
      WaitFor([&] { return TenBlocksIn(sim); });
      flash.Signal(SIGINT);
    }
    const auto run = flash.Wait(kSafetyTimeout);
    EXPECT_FALSE(run.TimedOut);
    TSeen seen = Finish(sim, store);
    EXPECT_EQ(run.ExitStatus, seen.Record.ExitStatus) << run.Out << run.Err;
    return seen;
  }

  TSeen Station() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    const std::string store = Dir.File("station.sqlite");
    test::TProgramProcess station(test::QuorlixProgram(),
                                  {"station", "--port", sim.PortPath(), "--json", "--records", store});
    WaitFor([&] { return StopMidBlocks ? TenBlocksIn(sim) : HasResultLine(station.OutSoFar()); });
    station.Signal(SIGINT);
    const auto run = station.Wait(kSafetyTimeout);
    EXPECT_TRUE(HasResultLine(run.Out)) << run.Out << run.Err;
    return Finish(sim, store);
  }

  template <class TDone>
  static void WaitFor(TDone Done) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!Done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }

  test::TSimTempDir Dir;
};

class RunEndingAgreement : public FrontEnds, public ::testing::WithParamInterface<TEndingCase> {
 protected:
  void SetUp() override {
    FrontEnds::SetUp();
    SimArgs = GetParam().Sim;
  }
};

TEST_P(RunEndingAgreement, TheWindowFlashAndStationRecordTheSameEnding) {
  const TEndingCase& c = GetParam();
  const TSeen seen[] = {Window(), Flash(), Station()};
  const char* names[] = {"window", "flash", "station"};
  for (std::size_t i = 0; i < 3; ++i) {
    const TFlashRecord& record = seen[i].Record;
    SCOPED_TRACE(std::string(names[i]) + ": " + record.Hint);
    EXPECT_EQ(record.Outcome, c.Outcome) << seen[i].Log;
    EXPECT_EQ(record.Reason, c.Reason) << seen[i].Log;
    EXPECT_EQ(record.BlocksSent, seen[i].StoredBlocks) << seen[i].Log;
    EXPECT_EQ(record.Hint.empty(), record.Outcome == "written");
    EXPECT_EQ(Shape(record.Hint), Shape(seen[0].Record.Hint));
    // A hint that counts blocks counts those of its own record.
    if (record.Hint.find(" von 645") != std::string::npos) {
      EXPECT_NE(record.Hint.find(std::to_string(record.BlocksSent) + " von 645"), std::string::npos);
    }
  }
}

// Stopped during the blocks: the window by its close question, the commands
// by Ctrl-C. Each says so in its reason; all three say how far they got.
TEST_F(FrontEnds, RunsStoppedDuringTheBlocksSayHowFarTheyGot) {
  StopMidBlocks = true;
  const TSeen seen[] = {Window(), Flash(), Station()};
  const char* reasons[] = {"window-closed", "interrupted", "interrupted"};
  const int statuses[] = {kExitFailed, 128 + SIGINT, 128 + SIGINT};
  for (std::size_t i = 0; i < 3; ++i) {
    const TFlashRecord& record = seen[i].Record;
    SCOPED_TRACE(reasons[i] + std::string(": ") + record.Hint);
    EXPECT_EQ(record.Outcome, "failed");
    EXPECT_EQ(record.Reason, reasons[i]);
    EXPECT_EQ(record.ExitStatus, statuses[i]);
    EXPECT_EQ(record.BlocksSent, seen[i].StoredBlocks) << seen[i].Log;
    EXPECT_GE(record.BlocksSent, 10u);
    EXPECT_LT(record.BlocksSent, 645u);
    EXPECT_EQ(Shape(record.Hint), Shape(seen[0].Record.Hint));
    EXPECT_NE(record.Hint.find(std::to_string(record.BlocksSent) + " von 645"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingAgreement,
    ::testing::Values(
        TEndingCase{"written", {}, "written", "written"},
        TEndingCase{"device_error", {"--result", "error"}, "device-error", "device-error"},
        // Refused six times in a row after the first block.
        TEndingCase{"six_naks", {"--faults", "nak=0.8", "--seed", "14"}, "failed", "repeats-exhausted"},
        TEndingCase{"silent", {"--faults", "silent-after=20"}, "failed", "silent-during-blocks"}),
    [](const ::testing::TestParamInfo<TEndingCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorlix
