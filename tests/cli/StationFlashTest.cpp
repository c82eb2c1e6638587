// `quorlix station` against gateway-sim playing gateway after gateway: every
// gateway met is written once (or left alone when current) and recorded, a
// store that cannot be written never holds a flash up, and an interrupt ends
// the station as it ends flash. Judged by the simulators' dumps and logs, the
// JSON events and the store.
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "CommandLine.h"
#include "NetImageSupport.h"
#include "JsonEvents.h"
#include "ProgramRun.h"
#include "SimSupport.h"
#include "StoreHolder.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::TGatewaySimProcess;
using test::TProgramProcess;
using test::TProgramResult;
using Clock = std::chrono::steady_clock;

// Starts `quorlix station` as a child process on one or more simulators and follows it through the
// JSON events it prints. A test first fills Sims, then calls StartStation, which passes their
// ports on, waits for certain events or simulator log lines, sends SIGINT and collects the output
// with Wait. Only then is the store read, by a separate `records` run. Since the waits depend on
// events and not on fixed delays, this timeout merely bounds a hang.
constexpr std::chrono::minutes kSafetyTimeout{6};

// Keeps the order of Lines, so the index of a result is also its place in the session.
std::vector<QJsonObject> Events(const std::vector<QJsonObject>& Lines, const char* Name) {
  std::vector<QJsonObject> events;
  for (const auto& line : Lines)
    if (line["event"].toString() == Name) events.push_back(line);
  return events;
}

// Waits (sleeping) until Done holds; false at the safety timeout.
template <class TDone>
bool WaitUntil(TDone Done, std::chrono::milliseconds Timeout = kSafetyTimeout) {
  // The steady clock keeps the deadline unaffected by changes of the system time.
  for (const auto deadline = Clock::now() + Timeout; Clock::now() < deadline;) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, so a condition that came true during the final sleep still counts.
  return Done();
}

// Simulators have to be in Sims before StartStation runs, because it reads its ports from there.
// They are held by pointer, so a reference from StartBench stays valid when a later bench makes
// the vector grow.
class StationFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test starts with an empty
    // program path.
    if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
      GTEST_SKIP() << "programs not built";
    Image = test::WriteSmallImage(Dir.File("image.bin"));
  }

  // A bench of Devices gateways with version 5.20, dumping to dump<N>.<device>.
  TGatewaySimProcess& StartBench(int Devices, int StayMs, int AwayMs, std::vector<std::string> Extra = {}) {
    // The number is the count of simulators before this one is added: the first bench gets dump0,
    // and its second device writes to dump0.2.
    const std::string dump = Dir.File("dump" + std::to_string(Sims.size()));
    std::vector<std::string> args = {"--version",   "5.20",
                                     "--devices",   std::to_string(Devices),
                                     "--stay-ms",   std::to_string(StayMs),
                                     "--away-ms",   std::to_string(AwayMs),
                                     "--flash-out", dump};
    args.insert(args.end(), Extra.begin(), Extra.end());
    Sims.push_back(std::make_unique<TGatewaySimProcess>(args));
    EXPECT_TRUE(Sims.back()->Started()) << Sims.back()->StartError();
    return *Sims.back();
  }

  std::unique_ptr<TProgramProcess> StartStation(std::vector<std::string> Extra = {}) {
    std::vector<std::string> args = {"station", "--image",   Dir.File("image.bin"),
                                     "--json",  "--records", Store()};
    // One --port per simulator, in the order they were started.
    for (const auto& sim : Sims) args.insert(args.end(), {"--port", sim->PortPath()});
    args.insert(args.end(), Extra.begin(), Extra.end());
    return std::make_unique<TProgramProcess>(test::QuorlixProgram(), args, std::nullopt,
                                             test::TEnvironmentChanges{"XDG_DATA_HOME=" + Dir.File("data")});
  }

  std::string Store() const { return Dir.File("records.sqlite"); }

  // Asks the program itself for the records, in a process of its own, so they are seen as stored
  // and not as the station held them in memory.
  std::vector<QJsonObject> Records() {
    const TProgramResult run =
        test::RunProgram(test::QuorlixProgram(), {"records", "--json", "--records", Store()}, kSafetyTimeout,
                         {"XDG_DATA_HOME=" + Dir.File("data")});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    return JsonEvents(run.Out);
  }

  // Declared before Sims and so destroyed after it: the simulators end while the folder they dump
  // into still exists.
  test::TSimTempDir Dir;
  std::vector<unsigned char> Image;
  std::vector<std::unique_ptr<TGatewaySimProcess>> Sims;
};

TEST_F(StationFlash, FourPortsOfFiveGatewaysEachAreEachWrittenOnce) {
  // Four ports with five gateways each make the 20 results, removals and records expected below.
  for (int i = 0; i < 4; ++i) StartBench(5, 5000, 3000);
  auto station = StartStation();
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& sim : Sims)
      if (sim->CountLog("bench empty") == 0) return false;
    return true;
  })) << station->OutSoFar();
  // The last gateways' results, and their removal, are told before the interrupt.
  ASSERT_TRUE(WaitUntil([&] { return Events(JsonEvents(station->OutSoFar()), "removed").size() >= 20; }));
  station->Signal(SIGINT);
  const TProgramResult run = station->Wait(kSafetyTimeout);
  // The interrupt meets a station with no flash under way, so the exit status is that of a success
  // and not 128 + SIGINT.
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;

  const auto lines = JsonEvents(run.Out);
  const auto results = Events(lines, "result");
  ASSERT_EQ(results.size(), 20u) << run.Out;
  for (const auto& result : results) {
    EXPECT_EQ(result["outcome"].toString(), "written");
    EXPECT_EQ(result["record"].toString(), "written");
  }
  EXPECT_EQ(Events(lines, "removed").size(), 20u);
  for (std::size_t s = 0; s < Sims.size(); ++s) {
    const TGatewaySimProcess& sim = *Sims[s];
    for (int device = 1; device <= 5; ++device) {
      const std::string name = "dev " + std::to_string(device) + ":";
      // Counted from the log because the dump cannot show it: a second write of the same image
      // would leave the same bytes. The colon in name keeps "dev 1:" from matching a device 10.
      std::size_t writes = 0;
      for (const auto& line : sim.LogLines())
        writes += line.rfind(name, 0) == 0 && line.find("flash written") != std::string::npos ? 1 : 0;
      EXPECT_EQ(writes, 1u) << "port " << s << ", " << name << " written " << writes << " times";
      const std::string dump = Dir.File("dump" + std::to_string(s)) + "." + std::to_string(device);
      EXPECT_EQ(test::ReadWholeFile(dump), Image) << dump;
    }
  }
  const auto records = Records();
  ASSERT_EQ(records.size(), 20u);
  // The total alone could hide one port's record stored twice and another's lost, so the count per
  // port and the distinct ids are checked as well.
  std::map<std::string, int> perPort;
  std::set<QString> ids;
  for (const auto& record : records) {
    EXPECT_EQ(record["outcome"].toString(), "written");
    ++perPort[record["port"].toString().toStdString()];
    ids.insert(record["id"].toString());
  }
  EXPECT_EQ(ids.size(), 20u);
  for (const auto& sim : Sims) EXPECT_EQ(perPort[sim->PortPath()], 5) << sim->PortPath();
}

TEST_F(StationFlash, ACurrentGatewayIsRecordedOnceAndLeftAsItIs) {
  // One gateway that stays: the image's own version, so nothing is written.
  Sims.push_back(std::make_unique<TGatewaySimProcess>(
      std::vector<std::string>{"--version", "9.99", "--flash-out", Dir.File("dump")}));
  ASSERT_TRUE(Sims.back()->Started());
  auto station = StartStation();
  ASSERT_TRUE(WaitUntil([&] { return Events(JsonEvents(station->OutSoFar()), "result").size() >= 1; }));
  // While it stays it is watched with bare STXs only: never put into flash
  // mode again, never written, never counted twice.
  ASSERT_TRUE(WaitUntil([&] { return Sims.back()->CountLog("no telegram after DLE") >= 10; }));
  // At least ten looks at the gateway have passed by now, so a second request for flash mode would
  // have had time to appear in the log.
  EXPECT_EQ(Sims.back()->CountLog("FlashModeRequest"), 1u) << Sims.back()->Log();
  station->Signal(SIGINT);
  const TProgramResult run = station->Wait(kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;
  const auto results = Events(JsonEvents(run.Out), "result");
  // Still one result after all that watching: a gateway that stays is not reported again.
  ASSERT_EQ(results.size(), 1u) << run.Out;
  EXPECT_EQ(results[0]["outcome"].toString(), "already-current");
  EXPECT_TRUE(test::ReadWholeFile(Dir.File("dump")).empty()) << "nothing may be written";
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"].toString(), "already-current");
}

TEST_F(StationFlash, AnInterruptDuringAFlashCancelsItAsFlashDoes) {
  // The low baud rate stretches the flash, so that the interrupt arrives before it can finish.
  StartBench(1, 1000, 1000, {"--baud", "9600"});
  auto station = StartStation();
  ASSERT_TRUE(WaitUntil([&] { return Events(JsonEvents(station->OutSoFar()), "progress").size() >= 3; }));
  station->Signal(SIGINT);
  const TProgramResult run = station->Wait(kSafetyTimeout);
  // The shell's convention for a program ended by a signal: SIGINT is 2, so the status is 130. The
  // result line must carry the same number.
  EXPECT_EQ(run.ExitStatus, 128 + SIGINT) << run.Err;
  const auto results = Events(JsonEvents(run.Out), "result");
  ASSERT_EQ(results.size(), 1u) << run.Out;
  EXPECT_EQ(results[0]["exit"].toInt(), 128 + SIGINT);
  EXPECT_EQ(Records().size(), 1u) << "the interrupted run is recorded too";
}

TEST_F(StationFlash, AStoreLockedMidSessionLeavesTheRecordPendingUntilItIsFree) {
  StartBench(3, 1000, 1000);
  auto station = StartStation();
  // Reads the whole output anew at each call, so it reflects what the station has told up to that
  // moment.
  const auto results = [&] { return Events(JsonEvents(station->OutSoFar()), "result"); };
  ASSERT_TRUE(WaitUntil([&] { return results().size() >= 1; }));
  // Another program holds the store's write lock while the second gateway is flashed.
  test::TStoreHolder holder(Store());
  ASSERT_TRUE(holder.Held()) << holder.Error();
  // The lock is kept until the second result is out. Releasing it earlier would let that record be
  // written and the "pending" below would not appear.
  ASSERT_TRUE(WaitUntil([&] { return results().size() >= 2; }));
  ASSERT_TRUE(holder.Release());
  ASSERT_TRUE(WaitUntil([&] { return results().size() >= 3; }));
  station->Signal(SIGINT);
  const TProgramResult run = station->Wait(kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;
  const auto told = Events(JsonEvents(run.Out), "result");
  ASSERT_EQ(told.size(), 3u);
  // One port tells its results in the order of its gateways: before the lock, under it and after
  // it.
  EXPECT_EQ(told[0]["record"].toString(), "written");
  EXPECT_EQ(told[1]["record"].toString(), "pending");
  EXPECT_EQ(told[2]["record"].toString(), "written");
  for (const auto& result : told) EXPECT_EQ(result["outcome"].toString(), "written");
  // The pending record went in with the next one, once.
  const auto records = Records();
  EXPECT_EQ(records.size(), 3u);
  std::set<QString> ids;
  for (const auto& record : records) ids.insert(record["id"].toString());
  // Three distinct ids show that the pending record was neither lost nor stored a second time.
  EXPECT_EQ(ids.size(), 3u);
}

// Another program holds the SQLite store's write lock through most of a
// session: each result still comes within 8 s of its flash's end, no port's
// flash takes longer than it does with the store free (plus 1 s), no telegram
// is refused for it, and every record reaches the store once it is free.
TEST_F(StationFlash, AStoreHeldByAnotherProgramSlowsNoPortAndHoldsNoResultPastItsBound) {
  // Per port, so the two benches make eight flashes. The first and last of each port serve as the
  // measure for those in between.
  constexpr int kGateways = 4;
  StartBench(kGateways, 1000, 1000);
  StartBench(kGateways, 1000, 1000);
  auto station = StartStation();
  // An event together with the moment the test first saw it, which may be slightly later than the
  // station printed it.
  struct TSeen {
    QJsonObject Line;
    Clock::time_point At;
  };
  // Only ever appended to, so an index into it stays valid and also tells which event was seen
  // first.
  std::vector<TSeen> seen;
  // Parses the output from its start but adds only the events beyond those already seen, so
  // earlier ones keep their time.
  const auto look = [&] {
    const auto lines = JsonEvents(station->OutSoFar());
    for (std::size_t i = seen.size(); i < lines.size(); ++i) seen.push_back({lines[i], Clock::now()});
  };
  // Gives positions in seen, not the events, because the checks need the time and the neighbours
  // of a result too.
  const auto results = [&](const std::string& Port) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i].Line["event"].toString() == "result" &&
          seen[i].Line["port"].toString().toStdString() == Port)
        at.push_back(i);
    return at;
  };
  // Returns a condition to be polled. Count is copied since the condition outlives this call, and
  // each poll calls look first, which is what keeps seen up to date.
  const auto eachPortHas = [&](std::size_t Count) {
    return [&, Count] {
      look();
      return std::all_of(Sims.begin(), Sims.end(),
                         [&](const auto& sim) { return results(sim->PortPath()).size() >= Count; });
    };
  };
  // Polls every 20 ms, more often than WaitUntil, because the delay until an event is noticed goes
  // into the times compared below.
  const auto watch = [&](auto Done) {
    for (const auto giveUpAt = Clock::now() + kSafetyTimeout; !Done() && Clock::now() < giveUpAt;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Done();
  };
  // Each port finishes one flash with the store free before the lock is taken; this also makes
  // sure the store exists.
  ASSERT_TRUE(watch(eachPortHas(1)));
  test::TStoreHolder holder(Store());
  ASSERT_TRUE(holder.Held()) << holder.Error();
  // Events from heldFrom up to, but not including, heldUntil were first seen under the lock. The
  // upper end is taken before the release so that no later event slips in.
  const std::size_t heldFrom = seen.size();
  ASSERT_TRUE(watch(eachPortHas(3)));
  const std::size_t heldUntil = seen.size();
  ASSERT_TRUE(holder.Release());
  // The fourth result of each port comes after the release and gives the second measurement with a
  // free store.
  ASSERT_TRUE(watch(eachPortHas(kGateways)));
  station->Signal(SIGINT);
  const TProgramResult run = station->Wait(kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;

  for (const auto& sim : Sims) {
    const std::string port = sim->PortPath();
    const auto at = results(port);
    ASSERT_EQ(at.size(), static_cast<std::size_t>(kGateways));
    // The faster of the port's first and last flash. With 3.2 s and 3.0 s, alone is 3.0 s and no
    // flash of this port may take more than 4.0 s.
    const double alone =
        std::min(seen[at.front()].Line["seconds"].toDouble(), seen[at.back()].Line["seconds"].toDouble());
    int pending = 0;
    for (const std::size_t i : at) {
      const QJsonObject& result = seen[i].Line;
      EXPECT_EQ(result["outcome"].toString(), "written") << port;
      EXPECT_LE(result["seconds"].toDouble(), alone + 1.0)
          << port << ": " << result["seconds"].toDouble() << " s, alone " << alone << " s";
      // The flash has ended by its last block's acknowledgement.
      std::size_t lastBlock = i;
      // Walks back to the nearest progress event of the same port. With progress of A, progress of
      // B and result of A, it starts at 2, passes B at 1 and stops at 0.
      while (lastBlock > 0 && !(seen[lastBlock].Line["event"].toString() == "progress" &&
                                seen[lastBlock].Line["port"].toString().toStdString() == port))
        --lastBlock;
      // The extra second allows for polling and for the output's way to the test, making 9 s in
      // all.
      EXPECT_LE(seen[i].At - seen[lastBlock].At, std::chrono::seconds(8) + std::chrono::seconds(1)) << port;
      // Only pending results seen under the lock are counted, and their problem text must name the
      // store so the operator knows which one was busy.
      if (i >= heldFrom && i < heldUntil && result["record"].toString() == "pending") {
        ++pending;
        EXPECT_NE(result["record_problem"].toString().toStdString().find(Store()), std::string::npos)
            << result["record_problem"].toString().toStdString();
      }
    }
    // Without a pending record the lock would not have touched this port, and the time limits
    // above would prove nothing.
    EXPECT_GE(pending, 1) << port << ": the store was held while it flashed";
    // Compared with an empty list rather than by size, so a failure prints the refused telegrams.
    EXPECT_EQ(test::RefusedTelegrams(*sim), std::vector<std::string>{});
  }
  const auto records = Records();
  // Eight records with eight ids: those left pending under the lock went in later, once each.
  EXPECT_EQ(records.size(), 2u * kGateways);
  std::set<QString> ids;
  for (const auto& record : records) ids.insert(record["id"].toString());
  EXPECT_EQ(ids.size(), 2u * kGateways);
}

// A plain TEST, since the arguments are refused before any simulator would be needed.
TEST(StationOptions, MistakesAreUsageErrors) {
  if (test::QuorlixProgram().empty()) GTEST_SKIP() << "program not built";
  // Covers a missing port, a port given twice, options that exclude each other or are unknown
  // here, and numbers that are negative, fractional or too large.
  const std::vector<std::vector<std::string>> cases = {
      {"station"},
      {"station", "--port"},
      {"station", "--port", "/dev/pts/0", "--port", "/dev/pts/0"},
      {"station", "--port", "/dev/pts/0", "--records", "x.sqlite", "--no-records"},
      {"station", "--port", "/dev/pts/0", "--yes"},
      {"station", "--port", "/dev/pts/0", "extra"},
      {"station", "--port", "/dev/pts/0", "--presence", "rts"},
      {"station", "--port", "/dev/pts/0", "--presence"},
      {"station", "--port", "/dev/pts/0", "--restart-ms", "-1"},
      {"station", "--port", "/dev/pts/0", "--away-ms", "1.5"},
      {"station", "--port", "/dev/pts/0", "--away-ms", "600001"},
  };
  for (const auto& args : cases) {
    // A station that accepted its arguments would run until interrupted, so a short timeout ends
    // such a case.
    const TProgramResult run = test::RunProgram(test::QuorlixProgram(), args, std::chrono::seconds(30));
    EXPECT_EQ(run.ExitStatus, kExitUsage) << args.back() << ": " << run.Err;
    EXPECT_NE(run.Err.find("station --help"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace quorlix
