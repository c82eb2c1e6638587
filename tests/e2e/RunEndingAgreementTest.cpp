// One ending, three front ends: the window, `quorlix flash` and `quorlix
// station` each meet the same gateway behaviour, and their records say the
// same outcome, reason and hint; each record's blocks_sent is what its
// simulator's log shows it stored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "DIDUrivu.h"
#include "DialogAnswerer.h"
#include "FlashResult.h"
#include "JsonEvents.h"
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

QJsonObject ResultLine(const std::string& Out) {
  const auto results = test::JsonEvents(Out, "result");
  return results.empty() ? QJsonObject() : results.front();
}

bool HasResultLine(const std::string& Out) {
  return !ResultLine(Out).isEmpty();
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

  // Before: the records the store held before this front end's run.
  TSeen Finish(TGatewaySimProcess& Sim, const std::string& Store, std::size_t Before = 0) {
    TSeen seen;
    const auto records = test::StoredRecords(Store.empty() ? std::nullopt : std::optional(Store));
    EXPECT_EQ(records.size(), Before + 1) << Sim.Log();
    if (!records.empty()) seen.Record = records.front();
    seen.StoredBlocks = Sim.CountLog(": stored");
    seen.Log = Sim.Log();
    return seen;
  }

  std::vector<std::string> SimArgs;
  // When the run is stopped, if it is: the window is closed (answered Ja),
  // the commands get SIGINT.
  std::function<bool(const TGatewaySimProcess&)> StopWhen;
  // The port each front end is given; the simulator's unless set.
  std::function<std::string(const TGatewaySimProcess&)> PortOf = [](const TGatewaySimProcess& Sim) {
    return Sim.PortPath();
  };

  static bool TenBlocksIn(const TGatewaySimProcess& Sim) { return Sim.CountLog(": stored") >= 10; }

  TSeen Window() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    TLONQuorlixOptions options;
    options.ExePath = "/usr/bin/quorlix";
    const std::string port = PortOf(sim);
    options.ComPort = port;
    options.Ports = std::vector<TPortInfo>{{.Name = port}};
    options.SettingsFile = Dir.File("quorlix.conf");
    // The window's store, in the test's data folder, is the same for every test.
    const std::size_t before = test::StoredRecords().size();
    test::TDialogAnswerer answerer;
    answerer.Choose = [](const test::TSeenDialog& Seen) {
      return Seen.Buttons.size() == 2 && Seen.Buttons[0] == "Ja" ? std::string("Ja") : Seen.Buttons.front();
    };
    TLONQuorlix window(options);
    window.show();
    window.Flash->click();
    if (StopWhen) {
      EXPECT_TRUE(test::PumpUntil([&] { return StopWhen(sim); }, kSafetyTimeout)) << sim.Log();
      window.close();
    }
    EXPECT_TRUE(test::PumpUntil(
        [&] { return !window.Run().Running() && test::StoredRecords().size() > before; }, kSafetyTimeout))
        << sim.Log();
    return Finish(sim, "", before);
  }

  TSeen Flash() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    const std::string store = Dir.File("flash.sqlite");
    test::TProgramProcess flash(test::QuorlixProgram(),
                                {"flash", "--port", PortOf(sim), "--yes", "--json", "--records", store});
    if (StopWhen) {
      WaitFor([&] { return StopWhen(sim); });
      flash.Signal(SIGINT);
    }
    const auto run = flash.Wait(kSafetyTimeout);
    EXPECT_FALSE(run.TimedOut);
    TSeen seen = Finish(sim, store);
    // The status, the JSON result and the record say the same.
    EXPECT_EQ(run.ExitStatus, seen.Record.ExitStatus) << run.Out << run.Err;
    const QJsonObject result = ResultLine(run.Out);
    EXPECT_EQ(result["exit"].toInt(-1), seen.Record.ExitStatus) << run.Out;
    EXPECT_EQ(result["reason"].toString().toStdString(), seen.Record.Reason) << run.Out;
    EXPECT_EQ(result["hint"].toString().toStdString(), seen.Record.Hint) << run.Out;
    return seen;
  }

  TSeen Station() {
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    const std::string store = Dir.File("station.sqlite");
    test::TProgramProcess station(test::QuorlixProgram(),
                                  {"station", "--port", PortOf(sim), "--json", "--records", store});
    WaitFor([&] { return StopWhen ? StopWhen(sim) : HasResultLine(station.OutSoFar()); });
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
    // A station watches the line after the run: a gateway silent for good
    // is gone from it, as a pulled one is.
    const bool gone = i == 2 && std::string(c.Reason) == "silent-during-blocks";
    EXPECT_EQ(record.Outcome, c.Outcome) << seen[i].Log;
    EXPECT_EQ(record.Reason, gone ? "removed-mid-run" : c.Reason) << seen[i].Log;
    EXPECT_EQ(record.BlocksSent, seen[i].StoredBlocks) << seen[i].Log;
    EXPECT_EQ(record.Hint.empty(), record.Outcome == "written");
    if (!gone) {
      EXPECT_EQ(Shape(record.Hint), Shape(seen[0].Record.Hint));
    }
    // A hint that counts blocks counts those of its own record.
    if (record.Hint.find(" von 645") != std::string::npos) {
      EXPECT_NE(record.Hint.find(std::to_string(record.BlocksSent) + " von 645"), std::string::npos);
    }
  }
}

// Stopped during the blocks: the window by its close question, the commands
// by Ctrl-C. Each says so in its reason; all three say how far they got.
TEST_F(FrontEnds, RunsStoppedDuringTheBlocksSayHowFarTheyGot) {
  StopWhen = TenBlocksIn;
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

// Stopped once the write command went out and before the end answer came:
// each says the gateway may hold the new image, with every block counted.
TEST_F(FrontEnds, RunsStoppedAfterTheWriteCommandSayTheGatewayMayBeWritten) {
  // The end answer is held back for 30 s once the write command is taken.
  SimArgs = {"--faults", "stall=30000@647"};
  StopWhen = [](const TGatewaySimProcess& Sim) { return Sim.CountLog("fault stall") > 0; };
  const TSeen seen[] = {Window(), Flash(), Station()};
  const char* reasons[] = {"window-closed", "interrupted-after-write", "interrupted-after-write"};
  for (std::size_t i = 0; i < 3; ++i) {
    const TFlashRecord& record = seen[i].Record;
    SCOPED_TRACE(reasons[i] + std::string(": ") + record.Hint);
    EXPECT_EQ(record.Outcome, "unknown");
    EXPECT_EQ(record.Reason, reasons[i]);
    EXPECT_FALSE(record.Confirmed);
    EXPECT_EQ(record.BlocksSent, 645u);
    EXPECT_EQ(seen[i].StoredBlocks, 645u) << seen[i].Log;
    EXPECT_NE(record.Hint.find("vielleicht geschrieben"), std::string::npos);
    EXPECT_EQ(record.Hint, seen[0].Record.Hint);
  }
}

// Ctrl-C while the request is still offered: only `flash` has a run then
// (a station records a gateway once it answers).
TEST_F(FrontEnds, AFlashStoppedBeforeTheAnswerRecordsThatNothingWasWritten) {
  SimArgs = {"--faults", "silent-after=0"};
  StopWhen = [](const TGatewaySimProcess& Sim) { return Sim.CountLog("STX ignored") >= 2; };
  const TSeen seen = Flash();
  EXPECT_EQ(seen.Record.Outcome, "failed");
  EXPECT_EQ(seen.Record.Reason, "interrupted");
  EXPECT_EQ(seen.Record.ExitStatus, 128 + SIGINT);
  EXPECT_EQ(seen.Record.BlocksSent, 0u);
  EXPECT_NE(seen.Record.Hint.find("nichts wurde geschrieben"), std::string::npos) << seen.Record.Hint;
}

// A port that cannot be used ends each front end's run alike, whether its
// check before the run or its open found it; nothing reaches the line.
struct TPortCase {
  const char* Name;
  const char* Reason;
  bool Busy;  // held by another program; else a name with no device
  bool Station;
};

void PrintTo(const TPortCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class UnusablePort : public FrontEnds, public ::testing::WithParamInterface<TPortCase> {
 protected:
  void SetUp() override {
    FrontEnds::SetUp();
    PortOf = [this](const TGatewaySimProcess& Sim) -> std::string {
      if (!GetParam().Busy) return "/dev/quorlix-test-no-such-port";
      // A lock as another serial program takes it.
      const int fd = ::open(Sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      Held_.push_back(fd);
      return Sim.PortPath();
    };
  }
  void TearDown() override {
    for (const int fd : Held_) ::close(fd);
  }

 private:
  std::vector<int> Held_;
};

TEST_P(UnusablePort, IsRecordedAlikeWithNoBlockSent) {
  const TPortCase& c = GetParam();
  std::vector<TSeen> seen{Window(), Flash()};
  // A station that cannot even open its port keeps waiting for a gateway.
  if (c.Station) seen.push_back(Station());
  for (const TSeen& one : seen) {
    SCOPED_TRACE(one.Record.Hint);
    EXPECT_EQ(one.Record.Outcome, "failed");
    EXPECT_EQ(one.Record.Reason, c.Reason);
    EXPECT_EQ(one.Record.ExitStatus, kExitFailed);
    EXPECT_EQ(one.Record.BlocksSent, 0u);
    EXPECT_EQ(one.StoredBlocks, 0u);
    EXPECT_FALSE(one.Record.Hint.empty());
    EXPECT_EQ(Shape(one.Record.Hint), Shape(seen[0].Record.Hint));
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, UnusablePort,
                         ::testing::Values(TPortCase{"missing", "port-missing", false, true},
                                           TPortCase{"busy", "port-busy", true, false}),
                         [](const ::testing::TestParamInfo<TPortCase>& info) {
                           return std::string(info.param.Name);
                         });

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
