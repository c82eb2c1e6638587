// `quorlix campaign` against gateway-sim benches sharing one SQLite store:
// every gateway ends written, current or failed as its simulator started it,
// no simulator completes a second write, every attempt leaves one record
// naming its campaign and gateway, and the report, the status and the
// simulators' logs agree. Hosts are processes named for the test
// (QUORLIX_CAMPAIGN_HOST).
#include <gtest/gtest.h>

#include <signal.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "CampaignRun.h"
#include "FlashResult.h"
#include "JsonEvents.h"
#include "NetImageSupport.h"
#include "NetServerSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::TGatewaySimProcess;
using test::TProgramProcess;
using test::TProgramResult;

// Bounds one child program from start to end, not a single step, so a whole paced campaign has to
// fit into it.
constexpr std::chrono::minutes kSafetyTimeout{4};

// One inventory line and the simulator behind it. SimArgs reach only the simulator; the other
// fields are written to the CSV unquoted, so they must hold no comma. Name is also the key in Sims
// and the stem of the dump file, so it has to be unique within a bench. An empty Group or Host
// leaves its column empty, and a Host that is set pins the gateway to that host.
struct TBenchRow {
  std::string Name;
  std::string Group;
  std::vector<std::string> SimArgs;
  std::string Host;
};

// Every test gets a fresh fixture and so its own directory, store and simulators. The order is
// fixed: write the inventory (through Bench or by hand), then Create, then run, because Create
// passes inventory.csv and image.bin by path.
class CampaignFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test starts with an empty
    // Expected.
    if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
      GTEST_SKIP() << "programs not built";
    // Expected holds the bytes that a dump must equal after a complete flash; image.bin is the
    // file Create hands to the campaign.
    Expected = test::WriteSmallImage(Dir.File("image.bin"));
  }

  std::string Store() const { return Dir.File("records.sqlite"); }

  // One simulator per row, dumping to NAME.bin, and the inventory of them.
  void Bench(const std::vector<TBenchRow>& Rows) {
    // The stream is flushed and closed when Bench returns, so the inventory may be read or
    // appended to only after that.
    std::ofstream inventory(Dir.File("inventory.csv"));
    inventory << "name,port,group,host\n";
    for (const TBenchRow& row : Rows) {
      std::vector<std::string> args = row.SimArgs;
      args.insert(args.end(), {"--flash-out", Dir.File(row.Name + ".bin")});
      // The simulator has to run before its row is written, since the port column is asked from
      // the started process.
      Sims[row.Name] = std::make_unique<TGatewaySimProcess>(args);
      ASSERT_TRUE(Sims[row.Name]->Started()) << Sims[row.Name]->StartError();
      inventory << row.Name << ',' << Sims[row.Name]->PortPath() << ',' << row.Group << ',' << row.Host
                << '\n';
    }
  }

  // The data directory lies inside the test's own directory, which keeps runs apart from each
  // other and from the user's files. The fixed locale matters because several tests compare
  // message text, such as the HALTED line. The default host is the one the records test expects
  // back in each record.
  test::TEnvironmentChanges Environment(const std::string& Host = "bench-a") const {
    return {"XDG_DATA_HOME=" + Dir.File("data"), "QUORLIX_CAMPAIGN_HOST=" + Host, "LANG=C.UTF-8", "LANGUAGE"};
  }

  // Runs one command to its end with the store appended as the last option. Tests that need a
  // command still running start a TProgramProcess instead and must pass --records and Environment
  // themselves.
  TProgramResult Quorlix(std::vector<std::string> Args, const std::string& Host = "bench-a") {
    Args.insert(Args.end(), {"--records", Store()});
    return test::RunProgram(test::QuorlixProgram(), Args, kSafetyTimeout, Environment(Host));
  }

  // The name fleet is fixed here because Report and Status ask for it. Settings come after the
  // required options, so a test states just what differs from the defaults.
  void Create(std::vector<std::string> Settings = {}) {
    std::vector<std::string> args = {
        "campaign",           "create", "fleet", "--inventory", Dir.File("inventory.csv"), "--image",
        Dir.File("image.bin")};
    args.insert(args.end(), Settings.begin(), Settings.end());
    const auto created = Quorlix(args);
    ASSERT_EQ(created.ExitStatus, 0) << created.Out << created.Err;
  }

  // Rows are keyed by gateway name, so the size counts distinct gateways. The checks are EXPECT
  // because the ASSERT macros return without a value and cannot be used in a function that returns
  // one.
  std::map<std::string, QJsonObject> Report() {
    const auto report = Quorlix({"campaign", "report", "fleet", "--json"});
    EXPECT_EQ(report.ExitStatus, 0) << report.Err;
    std::map<std::string, QJsonObject> rows;
    for (const QJsonObject& row : JsonEvents(report.Out)) rows[row["name"].toString().toStdString()] = row;
    return rows;
  }

  // With no output this gives an empty object, whose missing fields read as 0 or false. An
  // expected 0 alone therefore proves little; the exit status check above it catches a failed
  // command.
  QJsonObject Status() {
    const auto status = Quorlix({"campaign", "status", "fleet", "--json"});
    EXPECT_EQ(status.ExitStatus, 0) << status.Err;
    const auto lines = JsonEvents(status.Out);
    return lines.empty() ? QJsonObject() : lines.front();
  }

  // Counts completed flashes from the simulator's log, while Requests counts how often the gateway
  // was asked at all; a gateway that is already current shows one request and no write. Name must
  // be a key of Sims, because operator[] would insert a null pointer for an unknown one and the
  // call would go through it.
  std::size_t Writes(const std::string& Name) { return Sims[Name]->CountLog("flash written to"); }
  std::size_t Requests(const std::string& Name) { return Sims[Name]->CountLog("FlashModeRequest"); }
  std::vector<unsigned char> Dump(const std::string& Name) {
    return test::ReadWholeFile(Dir.File(Name + ".bin"));
  }

  // Declared before Sims and therefore destroyed after it: the simulators go first, then the
  // directory object whose files they dump into.
  test::TSimTempDir Dir;
  std::vector<unsigned char> Expected;
  std::map<std::string, std::unique_ptr<TGatewaySimProcess>> Sims;
};

// Four outcomes in one campaign: two gateways to write, one already at the image's version and one
// that reports an error on each attempt. The same result is then read from the dumps, the logs,
// the report, the records, the status and the spreadsheet.
TEST_F(CampaignFlash, EachGatewayEndsAsItsSimulatorStartedItAndTheReportStatusAndRecordsAgree) {
  Bench({{"old-1", "first", {}, ""},
         {"current", "first", {"--version", "9.99"}, ""},
         {"old-2", "second", {}, ""},
         {"broken", "second", {"--result", "error"}, ""}});
  // One retry allows two attempts. With no delay before it, the retry falls into the same run, so
  // the counts below are final when that run ends.
  Create({"--retries", "1", "--retry-after", "0s"});
  const auto run = Quorlix({"campaign", "run", "fleet", "--json"});
  // The run reports failure through its exit status although its last event says done: the
  // campaign went through all its gateways, but one of them failed.
  EXPECT_EQ(run.ExitStatus, kExitFailed) << run.Out << run.Err;
  const auto lines = JsonEvents(run.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["state"].toString(), "done");
  EXPECT_EQ(lines.back()["written"].toInt(), 2);
  EXPECT_EQ(lines.back()["failed"].toInt(), 1);

  for (const char* name : {"old-1", "old-2"}) {
    EXPECT_EQ(Dump(name), Expected) << name;
    EXPECT_EQ(Writes(name), 1u) << name;
  }
  EXPECT_EQ(Writes("current"), 0u);
  // The gateway is asked once, and no write follows because it already has version 9.99.
  EXPECT_EQ(Requests("current"), 1u);
  EXPECT_EQ(Requests("broken"), 2u) << "one retry";

  auto report = Report();
  ASSERT_EQ(report.size(), 4u);
  const std::map<std::string, std::pair<const char*, int>> expected = {{"old-1", {"written", 1}},
                                                                       {"current", {"current", 1}},
                                                                       {"old-2", {"written", 1}},
                                                                       {"broken", {"failed", 2}}};
  // Gathers the ids from all report rows. Being a set, it drops repeats, so an id used for two
  // attempts would make it smaller than the number of attempts.
  std::set<std::string> reportedIds;
  for (const auto& [name, want] : expected) {
    const QJsonObject& row = report[name];
    EXPECT_EQ(row["state"].toString().toStdString(), want.first) << name;
    EXPECT_EQ(row["attempts"].toInt(), want.second) << name;
    EXPECT_EQ(row["record_ids"].toArray().size(), want.second) << name;
    for (const auto& id : row["record_ids"].toArray()) reportedIds.insert(id.toString().toStdString());
  }
  EXPECT_EQ(report["old-1"]["version_before"].toString(), "1.00");
  EXPECT_EQ(report["old-1"]["version_after"].toString(), "9.99");
  EXPECT_EQ(report["current"]["version_after"].toString(), "9.99");
  EXPECT_EQ(report["broken"]["last_reason"].toString(), "device-error");
  EXPECT_FALSE(report["broken"]["last_hint"].toString().isEmpty());

  // One record per attempt, each naming its campaign and gateway.
  const auto records = Quorlix({"records", "--campaign", "fleet", "--json"});
  ASSERT_EQ(records.ExitStatus, 0) << records.Err;
  std::set<std::string> recordIds;
  for (const QJsonObject& r : JsonEvents(records.Out)) {
    recordIds.insert(r["id"].toString().toStdString());
    EXPECT_EQ(r["campaign"].toString(), "fleet");
    EXPECT_EQ(r["host"].toString(), "bench-a");
    const std::string gateway = r["gateway"].toString().toStdString();
    // This has to be an ASSERT: the next check looks the name up in Sims, where an unknown one
    // would give a null pointer.
    ASSERT_EQ(expected.count(gateway), 1u) << gateway;
    EXPECT_EQ(r["port"].toString().toStdString(), Sims[gateway]->PortPath());
  }
  EXPECT_EQ(recordIds, reportedIds);
  // One attempt each for old-1, current and old-2 plus two for broken make 5. Together with the
  // equal sets this shows that each attempt has a record and an id of its own.
  EXPECT_EQ(recordIds.size(), 5u);

  const QJsonObject status = Status();
  EXPECT_EQ(status["written"].toInt(), 2);
  EXPECT_EQ(status["current"].toInt(), 1);
  EXPECT_EQ(status["failed"].toInt(), 1);
  EXPECT_EQ(status["pending"].toInt(), 0);
  EXPECT_EQ(status["groups"].toArray().size(), 2);

  // The spreadsheet form: counts as numbers, the rest as text.
  const auto sheet = Quorlix({"campaign", "report", "fleet", "--xlsx", Dir.File("report.xlsx")});
  ASSERT_EQ(sheet.ExitStatus, 0) << sheet.Err;
  // Reads the sheet back with openpyxl and prints the name, the state, and the type and value of
  // the attempts cell. The header prints type s for text; a count must print n, as in "broken
  // failed n 2", and would print s if it had been stored as text.
  const auto read =
      test::RunProgram("/usr/bin/python3",
                       {"-c",
                        "import sys\ntry:\n import openpyxl\nexcept ImportError:\n sys.exit(3)\n"
                        "for r in openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows():\n"
                        " print(r[0].value, r[4].value, r[5].data_type, r[5].value)",
                        Dir.File("report.xlsx")},
                       kSafetyTimeout);
  // The script exits with 3 when openpyxl is not installed. The cell checks are then left out, and
  // just the export's own exit status has been tested.
  if (read.ExitStatus != 3) {
    EXPECT_EQ(read.ExitStatus, 0) << read.Err;
    EXPECT_NE(read.Out.find("name state s attempts\n"), std::string::npos) << read.Out;
    EXPECT_NE(read.Out.find("broken failed n 2\n"), std::string::npos) << read.Out;
    EXPECT_NE(read.Out.find("current current n 1\n"), std::string::npos) << read.Out;
  }

  // A second run finds nothing to do and touches no gateway.
  const auto again = Quorlix({"campaign", "run", "fleet"});
  // The status is 0 although broken is still failed, because this run attempted nothing. The
  // request counts below confirm it: broken stays at its two attempts from the first run.
  EXPECT_EQ(again.ExitStatus, 0) << again.Out << again.Err;
  for (const auto& [name, sim] : Sims) EXPECT_EQ(Requests(name), name == "broken" ? 2u : 1u) << name;
}

// Ten gateways in the first group, of which first-3 fails, and three in the second. The second
// group's request counts show whether the halt came in time, since a started attempt would leave a
// request in the log.
TEST_F(CampaignFlash, FailuresPastTheThresholdHaltTheCampaignBeforeTheNextGroupAndResumeFinishesIt) {
  std::vector<TBenchRow> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back({"first-" + std::to_string(i), "first",
                    i == 3 ? std::vector<std::string>{"--result", "error"} : std::vector<std::string>{}, ""});
  for (int i = 0; i < 3; ++i) rows.push_back({"second-" + std::to_string(i), "second", {}, ""});
  Bench(rows);
  // One of ten is 10 %: more than 5 % of the group.
  Create({"--retries", "0", "--max-failures", "5%"});
  // Four jobs put several gateways of the first group in work at once, so the halt has to hold
  // back the next group while flashes run side by side.
  const auto halted = Quorlix({"campaign", "run", "fleet", "--jobs", "4", "--json"});
  EXPECT_EQ(halted.ExitStatus, kExitFailed) << halted.Out << halted.Err;
  ASSERT_FALSE(JsonEvents(halted.Out).empty());
  EXPECT_EQ(JsonEvents(halted.Out).back()["state"].toString(), "halted");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Requests("second-" + std::to_string(i)), 0u) << i;
  const QJsonObject status = Status();
  EXPECT_TRUE(status["halted"].toBool());
  EXPECT_EQ(status["halted_by_group"].toString(), "first");
  const auto text = Quorlix({"campaign", "status", "fleet"});
  EXPECT_NE(text.Out.find("HALTED: 1 of 10 gateways of group first failed"), std::string::npos) << text.Out;
  // Halted for every host: another one starts nothing either.
  const auto other = Quorlix({"campaign", "run", "fleet"}, "bench-b");
  EXPECT_EQ(other.ExitStatus, kExitFailed) << other.Out << other.Err;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Requests("second-" + std::to_string(i)), 0u) << i;

  // The resume only lifts the halt; the work goes on with the next run, which is started
  // separately.
  ASSERT_EQ(Quorlix({"campaign", "resume", "fleet"}).ExitStatus, 0);
  const auto resumed = Quorlix({"campaign", "run", "fleet", "--jobs", "4"});
  // The earlier failure of first-3 does not count against this run, which ends with 0 although the
  // report still shows that gateway as failed.
  EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Out << resumed.Err;
  for (const auto& [name, sim] : Sims) {
    // Left out because its simulator answers with an error and so never completes a write; its
    // request count is checked after the loop.
    if (name == "first-3") continue;
    EXPECT_EQ(Writes(name), 1u) << name;
    EXPECT_EQ(Dump(name), Expected) << name;
  }
  EXPECT_EQ(Requests("first-3"), 1u) << "no retries, and not again after the resume";
  EXPECT_EQ(Report()["first-3"]["state"].toString(), "failed");
}

TEST_F(CampaignFlash, CtrlCStopsTheRunAndASecondRunGoesOnWithoutWritingAnyGatewayTwice) {
  // Paced slowly, so the interrupt meets a flash in its blocks.
  Bench({{"a", "", {"--baud", "4800"}, ""},
         {"b", "", {"--baud", "4800"}, ""},
         {"c", "", {"--baud", "4800"}, ""}});
  Create();
  {
    // The inner scope ends the process object before the second run starts, so the two runs never
    // overlap.
    TProgramProcess run(test::QuorlixProgram(),
                        {"campaign", "run", "fleet", "--jobs", "2", "--json", "--records", Store()},
                        std::nullopt, Environment());
    // Waiting for a block in the log of a makes sure the interrupt falls into its flash. With two
    // jobs and three gateways, c is still waiting for a free job at that point, which is why its
    // attempts must stay at 0.
    ASSERT_TRUE(Sims["a"]->WaitForLog("BlockTelegram", std::chrono::seconds(60))) << Sims["a"]->Log();
    run.Signal(SIGINT);
    const auto stopped = run.Wait(kSafetyTimeout);
    // The shell's convention for a program ended by a signal: 128 plus 2 for SIGINT gives 130.
    EXPECT_EQ(stopped.ExitStatus, 128 + SIGINT) << stopped.Out << stopped.Err;
    ASSERT_FALSE(JsonEvents(stopped.Out).empty());
    EXPECT_EQ(JsonEvents(stopped.Out).back()["state"].toString(), "interrupted");
  }
  auto report = Report();
  EXPECT_EQ(report["a"]["state"].toString(), "pending") << "its claim is given back";
  EXPECT_EQ(report["c"]["attempts"].toInt(), 0) << "nothing new starts after the interrupt";
  // A claim left behind would keep the gateway from the next run, so none may remain once the
  // interrupted run has ended.
  EXPECT_EQ(Status()["claimed"].toObject().size(), 0);

  const auto second = Quorlix({"campaign", "run", "fleet", "--jobs", "2"});
  EXPECT_EQ(second.ExitStatus, 0) << second.Out << second.Err;
  for (const char* name : {"a", "b", "c"}) {
    // Writes counts completed flashes only. The broken-off one of a does not appear, and its
    // single write comes from the second run.
    EXPECT_EQ(Writes(name), 1u) << name << ": " << Sims[name]->Log();
    EXPECT_EQ(Dump(name), Expected) << name;
  }
  report = Report();
  // The interrupted attempt counts and keeps its record, so a has two attempts and two record ids.
  // The same is not asked of b, whose progress at the interrupt was not waited for.
  EXPECT_EQ(report["a"]["attempts"].toInt(), 2);
  EXPECT_EQ(report["a"]["record_ids"].toArray().size(), 2);
  EXPECT_EQ(report["a"]["state"].toString(), "written");
}

TEST_F(CampaignFlash, AStoreHeldByAnotherProgramMidCampaignDelaysItsClaimsAndLosesNothing) {
  Bench({{"a", "", {"--baud", "4800"}, ""},
         {"b", "", {"--baud", "4800"}, ""},
         {"c", "", {"--baud", "4800"}, ""},
         {"d", "", {"--baud", "4800"}, ""}});
  Create();
  TProgramProcess run(test::QuorlixProgram(),
                      {"campaign", "run", "fleet", "--jobs", "2", "--records", Store()}, std::nullopt,
                      Environment());
  // The lock must meet a campaign at work, so the store is taken only once a flash is in its
  // blocks.
  ASSERT_TRUE(Sims["a"]->WaitForLog("BlockTelegram", std::chrono::seconds(60))) << Sims["a"]->Log();
  {
    // Longer than the store's busy wait: claims, ends and records all meet it.
    const QString name = "holder";
    {
      // The inner block destroys the query and the database handle before removeDatabase is
      // called; Qt warns that a connection is still in use when handles to it remain.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
      db.setDatabaseName(QString::fromStdString(Store()));
      ASSERT_TRUE(db.open());
      QSqlQuery hold(db);
      // Takes SQLite's exclusive lock at once rather than at the first write, so the running
      // campaign cannot write to the store until the rollback. The transaction changes nothing, so
      // there is nothing to commit.
      ASSERT_TRUE(hold.exec("BEGIN EXCLUSIVE"));
      std::this_thread::sleep_for(std::chrono::seconds(7));
      ASSERT_TRUE(hold.exec("ROLLBACK"));
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
  const auto ended = run.Wait(kSafetyTimeout);
  EXPECT_EQ(ended.ExitStatus, 0) << ended.Out << ended.Err;
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_EQ(Writes(name), 1u) << name;
    EXPECT_EQ(Dump(name), Expected) << name;
  }
  auto report = Report();
  std::size_t ids = 0;
  for (const auto& [name, row] : report) {
    EXPECT_EQ(row["state"].toString(), "written") << name;
    // Waiting for the store must not count as a failed attempt, so each gateway still shows
    // exactly one.
    EXPECT_EQ(row["attempts"].toInt(), 1) << name;
    ids += static_cast<std::size_t>(row["record_ids"].toArray().size());
  }
  EXPECT_EQ(ids, 4u);
  // A record the store could not take in time waits in the spool; the next
  // run that writes to the store brings it in.
  const auto records = Quorlix({"records", "--campaign", "fleet", "--json"});
  const std::size_t stored = JsonEvents(records.Out).size();
  std::size_t waiting = 0;
  // Takes the number in front of the found text. In "note: 2 more record(s) wait" the match starts
  // at 7, the space before it is at 5, and stoul reads from 6 and stops after the 2. Without the
  // message nothing waits and the count stays 0.
  if (const auto at = records.Err.find(" more record(s) wait"); at != std::string::npos)
    waiting = std::stoul(records.Err.substr(records.Err.rfind(' ', at - 1) + 1));
  // Any split is right as long as the sum is four, for example 3 stored and 1 waiting; how many
  // reach the store directly depends on timing.
  EXPECT_EQ(stored + waiting, 4u) << records.Err;
}

TEST_F(CampaignFlash, GatewaysBehindOneModemAreDialledOneAfterTheOther) {
  // Built by hand because Bench starts one simulator per row, while here two rows share one port.
  // The key modem is therefore no gateway name in the report.
  Sims["modem"] = std::make_unique<TGatewaySimProcess>(
      std::vector<std::string>{"--modem", "--flash-out", Dir.File("modem.bin")});
  ASSERT_TRUE(Sims["modem"]->Started()) << Sims["modem"]->StartError();
  // Two numbers behind one modem port: the simulator answers each call as
  // a gateway of its own.
  std::ofstream(Dir.File("inventory.csv")) << "name,port,dial\n"
                                           << "first," << Sims["modem"]->PortPath() << ",111\n"
                                           << "second," << Sims["modem"]->PortPath() << ",222\n";
  Create();
  // Four jobs would let both gateways run at once, so the order checked below comes from the
  // shared port and not from a lack of jobs.
  const auto run = Quorlix({"campaign", "run", "fleet", "--jobs", "4"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  const std::string log = Sims["modem"]->Log();
  const auto first = log.find("modem: dialling '111'");
  const auto second = log.find("modem: dialling '222'");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  // The search finds the first completed flash. If there were none it would give npos, which is
  // larger than any position, and the check would fail as well.
  EXPECT_LT(log.find("flash written to"), second) << "the second call comes after the first flash";
  EXPECT_EQ(Writes("modem"), 2u);
  auto report = Report();
  EXPECT_EQ(report["first"]["state"].toString(), "written");
  EXPECT_EQ(report["second"]["state"].toString(), "written");
  EXPECT_EQ(report["second"]["attempts"].toInt(), 1) << "never refused as a busy port";
  EXPECT_EQ(Dump("modem"), Expected);
}

// Eight gateways in two groups, with gw-1 pinned to beta and gw-5 to alpha, so each host has one
// gateway the other must leave alone. The other six may go to either.
TEST_F(CampaignFlash, TwoHostsOnOneStoreShareTheWorkAndKeepToTheirPins) {
  std::vector<TBenchRow> rows;
  for (int i = 0; i < 8; ++i)
    rows.push_back({"gw-" + std::to_string(i),
                    i < 4 ? "first" : "second",
                    {},
                    i == 1   ? "beta"
                    : i == 5 ? "alpha"
                             : ""});
  Bench(rows);
  Create();
  TProgramProcess alpha(test::QuorlixProgram(),
                        {"campaign", "run", "fleet", "--jobs", "2", "--records", Store()}, std::nullopt,
                        Environment("alpha"));
  // Both runs are started before either is waited for, so they compete for the same claims.
  TProgramProcess beta(test::QuorlixProgram(),
                       {"campaign", "run", "fleet", "--jobs", "2", "--records", Store()}, std::nullopt,
                       Environment("beta"));
  const auto a = alpha.Wait(kSafetyTimeout);
  const auto b = beta.Wait(kSafetyTimeout);
  EXPECT_EQ(a.ExitStatus, 0) << a.Out << a.Err;
  EXPECT_EQ(b.ExitStatus, 0) << b.Out << b.Err;
  for (const auto& [name, sim] : Sims) {
    EXPECT_EQ(Writes(name), 1u) << name;
    // Also catches a gateway taken by both hosts where the second found it current: that would
    // leave one write but two requests.
    EXPECT_EQ(Requests(name), 1u) << name;
  }
  const auto records = Quorlix({"records", "--campaign", "fleet", "--json"});
  std::map<std::string, std::string> hostOf;
  for (const QJsonObject& r : JsonEvents(records.Out))
    hostOf[r["gateway"].toString().toStdString()] = r["host"].toString().toStdString();
  // Only the pinned gateways have a known host, so for the others it is enough that a record
  // exists. The map keeps one host per gateway, and eight entries mean that none is missing.
  ASSERT_EQ(hostOf.size(), 8u);
  EXPECT_EQ(hostOf["gw-1"], "beta");
  EXPECT_EQ(hostOf["gw-5"], "alpha");
}

TEST_F(CampaignFlash, AGatewayWhoseServerRefusesFailsAloneWithItsReasonAfterItsRetries) {
  Bench({{"gw", "", {}, ""}});
  {
    // Nothing listens on the refusing row's port.
    std::ofstream(Dir.File("inventory.csv"), std::ios::app)
        << "refused,tcp://127.0.0.1:" << test::UnusedTcpPort() << ",,\n";
  }
  // One retry without delay gives the refused row its two attempts within the single run below.
  Create({"--retries", "1", "--retry-after", "0s"});
  const auto run = Quorlix({"campaign", "run", "fleet"});
  EXPECT_EQ(run.ExitStatus, kExitFailed) << run.Out << run.Err;
  EXPECT_EQ(Writes("gw"), 1u);
  auto report = Report();
  EXPECT_EQ(report["gw"]["state"].toString(), "written");
  EXPECT_EQ(report["refused"]["state"].toString(), "failed");
  EXPECT_EQ(report["refused"]["attempts"].toInt(), 2);
  EXPECT_EQ(report["refused"]["last_reason"].toString(), "network");
  // The hint has to name the cause as well: indexOf gives -1 when the word does not occur.
  EXPECT_NE(report["refused"]["last_hint"].toString().indexOf("refused"), -1)
      << report["refused"]["last_hint"].toString().toStdString();
}

// Unlike the test with two hosts, both runs carry the same host name here, so the host cannot tell
// their claims apart.
TEST_F(CampaignFlash, TwoRunsOnOneHostShareTheWorkAndWriteEachGatewayOnce) {
  std::vector<TBenchRow> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({"gw-" + std::to_string(i), "", {}, ""});
  Bench(rows);
  Create();
  std::vector<std::unique_ptr<TProgramProcess>> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(std::make_unique<TProgramProcess>(
        test::QuorlixProgram(),
        std::vector<std::string>{"campaign", "run", "fleet", "--jobs", "2", "--json", "--records", Store()},
        std::nullopt, Environment()));
  // Sums the ended events over the output of both runs. Two runs that each reported the same
  // gateway would bring its count to 2, even if only one of them had written it.
  std::map<std::string, int> endedBy;
  for (auto& run : runs) {
    const auto ended = run->Wait(kSafetyTimeout);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Out << ended.Err;
    for (const QJsonObject& line : JsonEvents(ended.Out))
      if (line["event"].toString() == "ended") ++endedBy[line["gateway"].toString().toStdString()];
  }
  for (const auto& [name, sim] : Sims) {
    EXPECT_EQ(Writes(name), 1u) << name;
    EXPECT_EQ(Requests(name), 1u) << name;
    EXPECT_EQ(endedBy[name], 1) << name << ": ended by one run only";
  }
  const auto records = Quorlix({"records", "--campaign", "fleet", "--json"});
  EXPECT_EQ(JsonEvents(records.Out).size(), 6u) << records.Err;
}

TEST_F(CampaignFlash, OutsideItsWindowARunStartsNothing) {
  Bench({{"gw", "", {}, ""}});
  // The window opens two hours from now and closes an hour later. QTime wraps at midnight, so a
  // test started at 22:30 gets 00:30-01:30, which is still closed at that moment.
  const QTime now = QTime::currentTime();
  const std::string window = now.addSecs(2 * 3600).toString("HH:mm").toStdString() + "-" +
                             now.addSecs(3 * 3600).toString("HH:mm").toStdString();
  Create({"--window", window});
  const auto closed = Quorlix({"campaign", "run", "fleet"});
  EXPECT_EQ(closed.ExitStatus, kExitOutsideWindow) << closed.Out << closed.Err;
  EXPECT_NE(closed.Out.find(window), std::string::npos) << closed.Out;
  EXPECT_EQ(Requests("gw"), 0u);
  // Lifting the window on the same campaign shows that it alone held the run back: the next run
  // writes the gateway.
  ASSERT_EQ(Quorlix({"campaign", "set", "fleet", "--window", "none"}).ExitStatus, 0);
  EXPECT_EQ(Quorlix({"campaign", "run", "fleet"}).ExitStatus, 0);
  EXPECT_EQ(Writes("gw"), 1u);
}

TEST_F(CampaignFlash, AWindowThatClosesMidCampaignLetsTheRunningFlashEndAndStartsNothingAfter) {
  // The window ends at the next full minute with a little room before it;
  // paced gateways one at a time take longer than that.
  QDateTime now = QDateTime::currentDateTime();
  // Keeps at least about 15 seconds before the close. At 12:00:45 the window ends at 12:01:00; at
  // 12:00:50 the time is moved to 12:01:50, and the window ends at 12:02:00, 70 seconds away.
  if (now.time().second() > 45) now = now.addSecs(60);
  // Rounds up to the full minute and drops the milliseconds, because the window is given as HH:mm
  // and closes is compared with exact times below.
  const QDateTime closes = now.addSecs(60 - now.time().second()).addMSecs(-now.time().msec());
  const std::string window =
      closes.addSecs(-3600).toString("HH:mm").toStdString() + "-" + closes.toString("HH:mm").toStdString();
  std::vector<TBenchRow> rows;
  for (int i = 0; i < 16; ++i) rows.push_back({"gw-" + std::to_string(i), "", {"--baud", "2400"}, ""});
  Bench(rows);
  Create({"--window", window});
  const auto run = Quorlix({"campaign", "run", "fleet", "--jobs", "1", "--json"});
  // The run must not give up early: it comes back only once the closing time has passed.
  EXPECT_GE(QDateTime::currentDateTime(), closes);
  EXPECT_EQ(run.ExitStatus, kExitOutsideWindow) << run.Out << run.Err;
  ASSERT_FALSE(JsonEvents(run.Out).empty());
  EXPECT_EQ(JsonEvents(run.Out).back()["state"].toString(), "outside-window");
  auto report = Report();
  int written = 0;
  int untouched = 0;
  for (const auto& [name, row] : report) {
    // Nothing was cut off: a gateway is written or was never asked.
    if (row["state"].toString() == "written") {
      ++written;
      EXPECT_EQ(Writes(name), 1u) << name;
    } else {
      EXPECT_EQ(row["state"].toString(), "pending") << name;
      EXPECT_EQ(Requests(name), 0u) << name;
      ++untouched;
    }
  }
  // Both counts must be above zero for the test to mean anything. No written gateway would mean
  // the window closed before the first flash, and no untouched one that it closed after the last.
  EXPECT_GT(written, 0);
  EXPECT_GT(untouched, 0);
  // Every flash began inside the window.
  const auto records = Quorlix({"records", "--campaign", "fleet", "--json"});
  // QDateTime compares points in time, so the UTC stamps can be held against the local closing
  // time without converting either.
  for (const QJsonObject& r : JsonEvents(records.Out))
    EXPECT_LT(QDateTime::fromString(r["started_utc"].toString(), Qt::ISODateWithMs), closes)
        << r["started_utc"].toString().toStdString();
}

TEST_F(CampaignFlash, CreateRefusesABadInventoryOrATakenNameAndStoresNothing) {
  { std::ofstream(Dir.File("inventory.csv")) << "name;port\ngw-1;/dev/pts/1\ngw-2;\n"; }
  const auto bad = Quorlix({"campaign", "create", "fleet", "--inventory", Dir.File("inventory.csv"),
                            "--image", Dir.File("image.bin")});
  EXPECT_EQ(bad.ExitStatus, kExitUsage);
  EXPECT_NE(bad.Err.find("inventory.csv: line 3, column 2: the port is empty"), std::string::npos) << bad.Err;
  // The valid row for gw-1 must not be kept either: a refused inventory leaves no campaign at all.
  EXPECT_EQ(Quorlix({"campaign", "list"}).Out, "");

  { std::ofstream(Dir.File("inventory.csv")) << "name;port\ngw-1;/dev/pts/1\n"; }
  // Calls the program directly rather than through Create, which asserts success, because the
  // second call with the same arguments has to fail.
  const std::vector<std::string> create = {
      "campaign",           "create", "fleet", "--inventory", Dir.File("inventory.csv"), "--image",
      Dir.File("image.bin")};
  ASSERT_EQ(Quorlix(create).ExitStatus, 0);
  const auto taken = Quorlix(create);
  EXPECT_EQ(taken.ExitStatus, kExitUsage);
  EXPECT_NE(taken.Err.find("exists already"), std::string::npos) << taken.Err;
  const auto shown = Quorlix({"campaign", "show", "fleet", "--json"});
  const auto show = JsonEvents(shown.Out);
  ASSERT_EQ(show.size(), 1u) << shown.Out << shown.Err;
  EXPECT_EQ(show[0]["inventory"].toArray().size(), 1);
  EXPECT_EQ(show[0]["image_version"].toString(), "9.99");
  ASSERT_EQ(Quorlix({"campaign", "delete", "fleet"}).ExitStatus, 0);
  EXPECT_EQ(Quorlix({"campaign", "list"}).Out, "");
  // A deleted campaign counts as an unknown name, which is a usage error and not a failed run.
  EXPECT_EQ(Quorlix({"campaign", "run", "fleet"}).ExitStatus, kExitUsage);
}

TEST_F(CampaignFlash, EverySubCommandHasItsHelpAndRefusesOptionsOfOthers) {
  for (const char* command :
       {"create", "run", "status", "report", "set", "resume", "list", "show", "delete"}) {
    const auto help = Quorlix({"campaign", command, "--help"});
    EXPECT_EQ(help.ExitStatus, 0) << command;
    EXPECT_NE(help.Out.find(std::string("quorlix campaign ") + command), std::string::npos) << help.Out;
  }
  // Says is text that must appear on the error output. No campaign x exists, yet the message has
  // to name the bad option, so the values are checked before a missing campaign is reported. The
  // value "5 %" is refused for its space, while "5%" is accepted in the threshold test.
  const struct {
    std::vector<std::string> Args;
    const char* Says;
  } refused[] = {
      {{"campaign", "list", "--jobs", "3"}, "--jobs"},
      {{"campaign", "bogus"}, "bogus"},
      {{"campaign", "run"}, "NAME"},
      {{"campaign", "run", "x", "--jobs", "0"}, "--jobs"},
      {{"campaign", "set", "x", "--max-failures", "5 %"}, "--max-failures"},
      {{"campaign", "set", "x", "--window", "8-9"}, "--window"},
      {{"campaign", "set", "x", "--retry-after", "soon"}, "--retry-after"},
  };
  for (const auto& r : refused) {
    const auto result = Quorlix(r.Args);
    // Names the sub-command on a mismatch, so every row needs at least two arguments.
    EXPECT_EQ(result.ExitStatus, kExitUsage) << r.Args[1];
    EXPECT_NE(result.Err.find(r.Says), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace quorlix
