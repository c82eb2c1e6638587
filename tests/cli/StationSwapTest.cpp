// `quorlix station` against benches whose gateways restart after their write,
// erase on a flash-mode request left without writing, and are swapped fast:
// every gateway is written once, recorded once, and offered the flash-mode
// request at most once. Judged by the simulators' logs, their dumps taken at
// each gateway's removal, and the store.
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "JsonEvents.h"
#include "CommandLine.h"
#include "NetImageSupport.h"
#include "NetServerSupport.h"
#include "ProgramRun.h"
#include "Ser2netSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::TGatewaySimProcess;
using test::TProgramProcess;
using test::TProgramResult;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::minutes kSafetyTimeout{6};

std::size_t CountEvents(const std::vector<QJsonObject>& Lines, const char* Name) {
  std::size_t n = 0;
  for (const auto& line : Lines) n += line["event"].toString() == Name ? 1 : 0;
  return n;
}

// Waits (sleeping) until Done holds; false at the safety net's end.
template <class TDone>
bool WaitFor(TDone Done) {
  for (const auto giveUp = Clock::now() + std::chrono::seconds(120); Clock::now() < giveUp && !Done();)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return Done();
}

struct TBench {
  int Devices = 3;
  int StayMs = 3000;
  int AwayMs = 1000;
  std::vector<std::string> SimExtra;
};

class StationBenchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
      GTEST_SKIP() << "programs not built";
    Image = test::WriteSmallImage(Dir.File("image.bin"));
  }

  void StartBench(const TBench& Bench) {
    std::vector<std::string> args = {"--version",   "5.20",
                                     "--devices",   std::to_string(Bench.Devices),
                                     "--stay-ms",   std::to_string(Bench.StayMs),
                                     "--away-ms",   std::to_string(Bench.AwayMs),
                                     "--flash-out", Dir.File("dump" + std::to_string(Sims.size()))};
    args.insert(args.end(), Bench.SimExtra.begin(), Bench.SimExtra.end());
    Sims.push_back(std::make_unique<TGatewaySimProcess>(args));
    Devices.push_back(Bench.Devices);
    ASSERT_TRUE(Sims.back()->Started()) << Sims.back()->StartError();
  }

  // Runs the station until every bench is empty and every gateway's removal
  // has been seen, then interrupts it.
  TProgramResult RunStation(const std::vector<std::string>& Extra) {
    std::vector<std::string> args = {"station", "--image",   Dir.File("image.bin"),
                                     "--json",  "--records", Store()};
    for (const auto& sim : Sims) args.insert(args.end(), {"--port", sim->PortPath()});
    args.insert(args.end(), Extra.begin(), Extra.end());
    TProgramProcess station(test::QuorlixProgram(), args, std::nullopt,
                            test::TEnvironmentChanges{"XDG_DATA_HOME=" + Dir.File("data")});
    int total = 0;
    for (int n : Devices) total += n;
    for (const auto giveUp = Clock::now() + kSafetyTimeout; Clock::now() < giveUp;) {
      bool empty = true;
      for (const auto& sim : Sims) empty = empty && sim->CountLog("bench empty") > 0;
      if (empty && CountEvents(JsonEvents(station.OutSoFar()), "removed") >= static_cast<std::size_t>(total))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    station.Signal(SIGINT);
    return station.Wait(kSafetyTimeout);
  }

  // Each gateway of each bench: one write, at most one flash-mode request,
  // its dump at removal equal to the image; and one record per gateway.
  void ExpectEachGatewayOnce(const TProgramResult& Run, const std::string& Outcome) {
    const auto lines = JsonEvents(Run.Out);
    std::size_t total = 0;
    for (std::size_t s = 0; s < Sims.size(); ++s) {
      const auto log = Sims[s]->LogLines();
      for (int device = 1; device <= Devices[s]; ++device) {
        const std::string name = "dev " + std::to_string(device) + ":";
        std::size_t writes = 0, requests = 0;
        for (const auto& line : log) {
          if (line.rfind(name, 0) != 0) continue;
          writes += line.find("flash written to") != std::string::npos ? 1 : 0;
          requests += line.find("FlashModeRequest") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(writes, 1u) << "port " << s << ", " << name;
        EXPECT_EQ(requests, 1u) << "port " << s << ", " << name;
        const std::string dump = Dir.File("dump" + std::to_string(s)) + "." + std::to_string(device);
        EXPECT_EQ(test::ReadWholeFile(dump), Image) << dump;
      }
      total += static_cast<std::size_t>(Devices[s]);
    }
    std::map<std::string, int> perPort;
    std::size_t results = 0;
    for (const auto& line : lines) {
      if (line["event"].toString() != "result") continue;
      ++results;
      EXPECT_EQ(line["outcome"].toString().toStdString(), Outcome);
    }
    EXPECT_EQ(results, total) << Run.Out;
    const TProgramResult records =
        test::RunProgram(test::QuorlixProgram(), {"records", "--json", "--records", Store()}, kSafetyTimeout,
                         {"XDG_DATA_HOME=" + Dir.File("data")});
    ASSERT_EQ(records.ExitStatus, 0) << records.Err;
    const auto stored = JsonEvents(records.Out);
    EXPECT_EQ(stored.size(), total);
    for (const auto& record : stored) ++perPort[record["port"].toString().toStdString()];
    for (std::size_t s = 0; s < Sims.size(); ++s) EXPECT_EQ(perPort[Sims[s]->PortPath()], Devices[s]);
  }

  std::string Store() const { return Dir.File("records.sqlite"); }

  // The station on one port, with JSON events, recording into Records (the
  // fixture's store when empty).
  std::unique_ptr<TProgramProcess> StartStation(const std::string& Port, std::vector<std::string> Extra = {},
                                                const std::string& Records = {}) {
    std::vector<std::string> args = {"station", "--image",   Dir.File("image.bin"), "--json",
                                     "--records", Records.empty() ? Store() : Records, "--port", Port};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return std::make_unique<TProgramProcess>(test::QuorlixProgram(), args, std::nullopt,
                                             test::TEnvironmentChanges{"XDG_DATA_HOME=" + Dir.File("data")});
  }

  // Ends a station that met one gateway which stayed throughout, whatever
  // happened to the port: one result, written, and no removal.
  std::vector<QJsonObject> EndWithOneResultAndNoRemoval(TProgramProcess& Station) {
    Station.Signal(SIGINT);
    const TProgramResult run = Station.Wait(kSafetyTimeout);
    EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;
    const auto lines = JsonEvents(run.Out);
    EXPECT_EQ(CountEvents(lines, "result"), 1u) << run.Out;
    EXPECT_EQ(CountEvents(lines, "removed"), 0u) << run.Out;
    return lines;
  }

  std::vector<QJsonObject> StoredRecords(const std::string& Records = {}) {
    const TProgramResult records = test::RunProgram(
        test::QuorlixProgram(), {"records", "--json", "--records", Records.empty() ? Store() : Records},
        kSafetyTimeout, {"XDG_DATA_HOME=" + Dir.File("data")});
    EXPECT_EQ(records.ExitStatus, 0) << records.Err;
    return JsonEvents(records.Out);
  }

  test::TSimTempDir Dir;
  std::vector<unsigned char> Image;
  std::vector<std::unique_ptr<TGatewaySimProcess>> Sims;
  std::vector<int> Devices;
};

// Four ports of six gateways that restart 4.5 s after their write and erase
// on any further flash-mode request, each port with its own away time.
class StationBench : public StationBenchFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StationBench, FourPortsOfRestartingGatewaysAreEachWrittenAndRecordedOnce) {
  for (const int away : {1000, 1500, 3000, 5000})
    StartBench({6, 9000, away, {"--restart-ms", "4500", "--erase-on-request"}});
  const TProgramResult run =
      RunStation(GetParam() ? std::vector<std::string>{"--always"} : std::vector<std::string>{});
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;
  ExpectEachGatewayOnce(run, "written");
}

INSTANTIATE_TEST_SUITE_P(Policy, StationBench, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Always" : "IfOlder"; });

struct TSwapCase {
  const char* Name;
  TBench Bench;
  std::vector<std::string> Station;
  const char* Outcome;
};

void PrintTo(const TSwapCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class StationSwap : public StationBenchFixture, public ::testing::WithParamInterface<TSwapCase> {};

TEST_P(StationSwap, EveryGatewayIsWrittenOnceAndRecordedOnce) {
  const TSwapCase& c = GetParam();
  StartBench(c.Bench);
  const TProgramResult run = RunStation(c.Station);
  ExpectEachGatewayOnce(run, c.Outcome);
}

const TSwapCase kSwapCases[] = {
    {"SilentThreeSecondsAfterItsWrite", {3, 6000, 1000, {"--restart-ms", "3000"}}, {}, "written"},
    {"SilentFourAndAHalfSecondsAfterItsWrite", {3, 7000, 1000, {"--restart-ms", "4500"}}, {}, "written"},
    {"SilentTenSecondsWithALongerRestartAllowed",
     {2, 12500, 1000, {"--restart-ms", "10000"}},
     {"--restart-ms", "11000"},
     "written"},
    {"AlwaysAway1000", {3, 2000, 1000, {}}, {"--always"}, "written"},
    {"AlwaysAway1500", {3, 2000, 1500, {}}, {"--always"}, "written"},
    {"AlwaysAway3000", {3, 2000, 3000, {}}, {"--always"}, "written"},
    {"AlwaysAway500WithAShortAwayTime", {3, 2000, 500, {}}, {"--always", "--away-ms", "250"}, "written"},
    {"AlwaysAway300WithAShortAwayTime", {3, 2000, 300, {}}, {"--always", "--away-ms", "250"}, "written"},
    {"AlwaysRestartingAndSwappedAtOnce",
     {3, 4000, 1000, {"--restart-ms", "3000", "--erase-on-request"}},
     {"--always"},
     "written"},
    {"FailedGatewaysSwappedWithin1200ms", {3, 1000, 1200, {"--result", "error"}}, {}, "device-error"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StationSwap, ::testing::ValuesIn(kSwapCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(StationBenchFixture, AGatewayLostMidRunIsRecordedOnceAsRemovedMidRun) {
  // A gateway that falls silent after 10 telegrams and never answers again:
  // taken away during its blocks.
  Sims.push_back(std::make_unique<TGatewaySimProcess>(
      std::vector<std::string>{"--version", "5.20", "--faults", "silent-after=10"}));
  ASSERT_TRUE(Sims.back()->Started());
  Devices.push_back(1);
  std::vector<std::string> args = {"station", "--image",   Dir.File("image.bin"),
                                   "--json",  "--records", Store()};
  args.insert(args.end(), {"--port", Sims.back()->PortPath()});
  TProgramProcess station(test::QuorlixProgram(), args, std::nullopt,
                          test::TEnvironmentChanges{"XDG_DATA_HOME=" + Dir.File("data")});
  for (const auto giveUp = Clock::now() + kSafetyTimeout;
       Clock::now() < giveUp && CountEvents(JsonEvents(station.OutSoFar()), "result") == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  station.Signal(SIGINT);
  const TProgramResult run = station.Wait(kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, kExitFailed) << run.Err;
  const auto lines = JsonEvents(run.Out);
  ASSERT_EQ(CountEvents(lines, "result"), 1u) << run.Out;
  for (const auto& line : lines) {
    if (line["event"].toString() == "result") {
      EXPECT_EQ(line["outcome"].toString(), "failed");
      EXPECT_EQ(line["reason"].toString(), "removed-mid-run");
    }
    if (line["event"].toString() == "summary") {
      EXPECT_EQ(line["failed"].toObject()["removed-mid-run"].toInt(), 1) << run.Out;
    }
  }
  EXPECT_EQ(CountEvents(lines, "summary"), 1u) << run.Out;
  EXPECT_EQ(Sims.back()->CountLog("FlashModeRequest"), 1u);
  const TProgramResult records =
      test::RunProgram(test::QuorlixProgram(), {"records", "--json", "--records", Store()}, kSafetyTimeout,
                       {"XDG_DATA_HOME=" + Dir.File("data")});
  const auto stored = JsonEvents(records.Out);
  ASSERT_EQ(stored.size(), 1u) << records.Out;
  EXPECT_EQ(stored[0]["reason"].toString(), "removed-mid-run");
}

// A network port that cannot be used is told as such with its hint, and is
// neither a gateway that left nor a run.
TEST_F(StationBenchFixture, ANetworkPortThatCannotBeUsedIsShownUnusableNeverAsARemoval) {
  test::TTestTcpServer silent(test::TTestTcpServer::TMode::Silent);
  test::TTestTcpServer busy;
  ASSERT_TRUE(silent.Ok() && busy.Ok());
  // A device server whose port is taken says so and hangs up, every time.
  std::atomic<bool> done{false};
  std::thread busyServer([&] {
    while (!done) {
      if (!busy.WaitFor({0xFF, 0xFB, 44}, std::chrono::milliseconds(200))) continue;
      const std::string words = "Port already in use\r\n";
      busy.Send(std::vector<std::uint8_t>(words.begin(), words.end()));
      busy.CloseClient();
      // What it heard stays until the next client comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  struct TCase {
    const char* Name;
    std::string Url;
    const char* HintHolds;  // what the hint must say, beyond saying something
  };
  const TCase cases[] = {
      {"refused", "tcp://127.0.0.1:" + std::to_string(test::UnusedTcpPort()), ""},
      {"never negotiates", silent.Url("rfc2217"), ""},
      {"port already in use", busy.Url("rfc2217"), "Port already in use"},
  };
  for (const auto& [name, url, hintHolds] : cases) {
    SCOPED_TRACE(name);
    TProgramProcess station(test::QuorlixProgram(), {"station", "--port", url, "--json", "--no-records"},
                            std::nullopt, test::TEnvironmentChanges{"XDG_DATA_HOME=" + Dir.File("data")});
    const auto started = Clock::now();
    for (const auto giveUp = Clock::now() + std::chrono::seconds(60);
         Clock::now() < giveUp && CountEvents(JsonEvents(station.OutSoFar()), "port-unusable") == 0;)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The operator learns it while still at the bench, not minutes later.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    station.Signal(SIGINT);
    const TProgramResult run = station.Wait(kSafetyTimeout);
    const auto lines = JsonEvents(run.Out);
    ASSERT_GE(CountEvents(lines, "port-unusable"), 1u) << run.Out << run.Err;
    for (const auto& line : lines)
      if (line["event"].toString() == "port-unusable") {
        EXPECT_FALSE(line["hint"].toString().isEmpty());
        EXPECT_NE(line["hint"].toString().toStdString().find(hintHolds), std::string::npos) << run.Out;
      }
    EXPECT_EQ(CountEvents(lines, "removed"), 0u) << run.Out;
    EXPECT_EQ(CountEvents(lines, "result"), 0u) << run.Out;
  }
  done = true;
  busyServer.join();
}

// ser2net in front of a written gateway that stays, killed a second after
// the result and started again three seconds later: the gateway is the same
// one throughout, so no removal, no second request and no second record.
TEST_F(StationBenchFixture, ADeviceServerDownWhileAWrittenGatewayStaysIsNoRemoval) {
  const std::string program = test::Ser2netProgram();
  if (program.empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
  Sims.push_back(std::make_unique<TGatewaySimProcess>(
      std::vector<std::string>{"--version", "5.20", "--flash-out", Dir.File("dump")}));
  ASSERT_TRUE(Sims.back()->Started());
  TGatewaySimProcess& sim = *Sims.back();
  const std::uint16_t port = test::UnusedTcpPort();
  auto server = std::make_unique<test::TSer2net>(program, Dir.Path(), sim.PortPath(), port);
  ASSERT_TRUE(server->Started());
  if (!test::WaitForListener(port)) GTEST_SKIP() << "ser2net did not come up";
  auto station = StartStation("rfc2217://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(WaitFor([&] { return CountEvents(JsonEvents(station->OutSoFar()), "result") >= 1; }))
      << station->OutSoFar();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  server->Kill();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::size_t pingsBefore = sim.CountLog("no telegram after DLE");
  server = std::make_unique<test::TSer2net>(program, Dir.Path(), sim.PortPath(), port);
  ASSERT_TRUE(server->Started());
  // Watched again through the new server, with bare STXs only.
  EXPECT_TRUE(WaitFor([&] { return sim.CountLog("no telegram after DLE") >= pingsBefore + 5; })) << sim.Log();
  const auto lines = EndWithOneResultAndNoRemoval(*station);
  // It was down long enough to be noticed, and was told as what it was.
  EXPECT_GE(CountEvents(lines, "port-unusable"), 1u);
  EXPECT_EQ(sim.CountLog("FlashModeRequest"), 1u) << sim.Log();
  EXPECT_EQ(test::ReadWholeFile(Dir.File("dump")), Image);
  EXPECT_EQ(StoredRecords().size(), 1u);
}

// With a presence line the station knows at once that a gateway went during
// its blocks: the run ends there, and no telegram is repeated to an empty
// socket. The simulator drops the line when its gateway goes silent.
TEST_F(StationBenchFixture, APresenceLineDroppingDuringTheBlocksEndsTheRunAsRemovedMidRun) {
  for (const char* line : {"dsr", "cts", "dcd", "ri"}) {
    SCOPED_TRACE(line);
    const std::uint16_t port = test::UnusedTcpPort();
    TGatewaySimProcess sim({"--version", "5.20", "--listen", "rfc2217:" + std::to_string(port), "--presence-line",
                            line, "--faults", "silent-after=20"});
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    const std::string store = Dir.File(std::string("records-") + line + ".sqlite");
    auto station = StartStation("rfc2217://127.0.0.1:" + std::to_string(port), {"--presence", line}, store);
    WaitFor([&] { return CountEvents(JsonEvents(station->OutSoFar()), "waiting") >= 2; });
    station->Signal(SIGINT);
    const TProgramResult run = station->Wait(kSafetyTimeout);
    const auto lines = JsonEvents(run.Out);
    ASSERT_EQ(CountEvents(lines, "result"), 1u) << run.Out;
    for (const auto& event : lines) {
      if (event["event"].toString() == "result") {
        EXPECT_EQ(event["reason"].toString().toStdString(), "removed-mid-run") << run.Out;
      }
    }
    EXPECT_EQ(CountEvents(lines, "removed"), 1u) << run.Out;
    EXPECT_EQ(sim.CountLog("FlashModeRequest"), 1u) << sim.Log();
    // A run left to find out by itself gives up after its third unanswered STX.
    EXPECT_LT(sim.CountLog("line STX ignored: silent"), 3u) << sim.Log();
    const auto stored = StoredRecords(store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["reason"].toString().toStdString(), "removed-mid-run");
  }
}

// A USB adapter pulled (its terminal closes and its link goes) and plugged
// back in (a new terminal under the same name): the port was unusable in
// between, and the station carries on on it without a removal or a record.
TEST_F(StationBenchFixture, APulledAdapterThatComesBackUnderItsNameResumes) {
  const std::string link = Dir.File("usb-FTDI_FT232R_USB_UART-if00-port0");
  auto first = std::make_unique<TGatewaySimProcess>(std::vector<std::string>{"--version", "5.20", "--link", link});
  ASSERT_TRUE(first->Started()) << first->StartError();
  auto station = StartStation(link);
  ASSERT_TRUE(WaitFor([&] { return CountEvents(JsonEvents(station->OutSoFar()), "result") >= 1; }))
      << station->OutSoFar();
  first->Stop();
  ASSERT_TRUE(WaitFor([&] { return CountEvents(JsonEvents(station->OutSoFar()), "port-unusable") >= 1; }))
      << station->OutSoFar();
  TGatewaySimProcess second({"--version", "5.20", "--link", link});
  ASSERT_TRUE(second.Started()) << second.StartError();
  EXPECT_TRUE(WaitFor([&] { return second.CountLog("no telegram after DLE") >= 5; })) << second.Log();
  EndWithOneResultAndNoRemoval(*station);
  EXPECT_EQ(second.CountLog("FlashModeRequest"), 0u) << second.Log();
}

}  // namespace
}  // namespace quorlix
