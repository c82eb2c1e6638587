// A fleet as a service organisation has it: two hundred gateways behind RFC
// 2217 and raw TCP servers and modems, in four groups, some pinned to a host,
// worked by three hosts at once through one PostgreSQL store. One host is
// killed with SIGKILL in the middle of a flash and the database is stopped
// and started again while flashes run. Afterwards every gateway is as its
// simulator started it, written once or left current, and the report, the
// status, the records and the simulators' dumps tell the same story. Runs
// under pg_virtualenv as the CTest test campaign.postgresql.fleet; hosts are
// processes named for the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "CampaignPostgresSupport.h"
#include "FlashRecord.h"
#include "JsonEvents.h"
#include "NetImageSupport.h"
#include "NetServerSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::TGatewaySimProcess;
using test::TProgramProcess;

constexpr std::chrono::minutes kSafetyTimeout{4};
constexpr int kGateways = 200;
constexpr int kGroupSize = 50;

// How a gateway of the fleet starts, and so how it must end.
enum class TStart { Old, Current, Newer };

struct TRow {
  std::string Name;
  std::string Group;
  TStart Start = TStart::Old;
  std::string Host;
  // The number dialled through the modem in front of its simulator; empty
  // for a network row.
  std::string Dial;
  std::string Scheme;
  std::unique_ptr<TGatewaySimProcess> Sim;
  std::string Port;
};

TRow Describe(int I) {
  TRow row;
  char name[16];
  std::snprintf(name, sizeof name, "gw-%03d", I);
  row.Name = name;
  row.Group = "g" + std::to_string(I / kGroupSize);
  row.Start = I % 10 == 3 ? TStart::Current : I % 20 == 7 ? TStart::Newer : TStart::Old;
  // Pinned rows go to the two hosts that live; one modem row per group.
  row.Host = I % 25 == 11 ? "alpha" : I % 25 == 17 ? "beta" : "";
  if (I % kGroupSize == 20) row.Dial = std::to_string(4000 + I);
  row.Scheme = I % 2 == 0 ? "rfc2217" : "tcp";
  return row;
}

// Starts the row's simulator; a network port another program took between
// our look and the simulator's bind is tried again with another.
void StartSim(TRow& Row, const std::string& Dump) {
  std::vector<std::string> args = {"--flash-out", Dump};
  if (Row.Start == TStart::Current) args.insert(args.end(), {"--version", "9.99"});
  if (Row.Start == TStart::Newer) args.insert(args.end(), {"--version", "12.0"});
  if (!Row.Dial.empty()) {
    args.push_back("--modem");
    Row.Sim = std::make_unique<TGatewaySimProcess>(args);
    Row.Port = Row.Sim->PortPath();
    return;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string port = std::to_string(test::UnusedTcpPort());
    std::vector<std::string> listening = args;
    listening.insert(listening.end(), {"--listen", Row.Scheme + ":" + port});
    Row.Sim = std::make_unique<TGatewaySimProcess>(listening, std::chrono::seconds(60));
    if (Row.Sim->Started()) {
      Row.Port = Row.Scheme + "://127.0.0.1:" + port;
      return;
    }
  }
}

std::optional<std::string> FirstClaimOfGroup(const std::string& Out, const std::string& Group) {
  for (const QJsonObject& line : test::JsonEvents(Out))
    if (line["event"].toString() == "claimed") {
      const std::string gateway = line["gateway"].toString().toStdString();
      // Only a gateway that is to be written takes blocks.
      if (const TRow row = Describe(std::stoi(gateway.substr(3))); row.Group == Group && row.Start == TStart::Old)
        return gateway;
    }
  return std::nullopt;
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::seconds For) {
  const auto until = std::chrono::steady_clock::now() + For;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(CampaignFleet, ThreeHostsOneKilledMidFlashAndADatabaseRestartLeaveEveryGatewayWrittenOnceOrCurrent) {
  if (const std::string why = test::WhyNoPostgresCampaign("campaign.postgresql.fleet", true); !why.empty())
    GTEST_SKIP() << why;
  const test::TPostgresCampaign fleet;
  const auto cluster = [](const char* Action) {
    return test::RunProgram("/usr/bin/pg_ctlcluster", {test::EnvOr("PGVERSION", ""), "regress", Action},
                            std::chrono::seconds(60));
  };
  const auto dump = [&](const TRow& Row) { return fleet.Dir.File(Row.Name + ".bin"); };

  // Unpaced simulators, started a few at a time.
  std::vector<TRow> rows;
  for (int i = 0; i < kGateways; ++i) rows.push_back(Describe(i));
  {
    std::vector<std::thread> starters;
    std::atomic<int> next{0};
    for (int t = 0; t < 8; ++t)
      starters.emplace_back([&] {
        for (int i = next++; i < kGateways; i = next++) StartSim(rows[i], dump(rows[i]));
      });
    for (auto& starter : starters) starter.join();
  }
  std::map<std::string, TRow*> byName;
  {
    std::ofstream inventory(fleet.Dir.File("inventory.csv"));
    inventory << "name,port,dial,group,host\n";
    for (TRow& row : rows) {
      ASSERT_TRUE(row.Sim && row.Sim->Started())
          << row.Name << ": " << (row.Sim ? row.Sim->StartError() : "");
      inventory << row.Name << ',' << row.Port << ',' << row.Dial << ',' << row.Group << ',' << row.Host
                << '\n';
      byName[row.Name] = &row;
    }
  }
  // The lease outlasts the database's absence (its stop, 3 s, its start and
  // the hosts' reconnection, which take seconds more on a loaded machine)
  // and the 1/4 lease between renewals, so no live host loses a claim: a
  // claim lost mid-flash would leave the gateway to a host that finds its
  // port still held.
  const auto created =
      fleet.Quorlix({"campaign", "create", fleet.Name, "--inventory", fleet.Dir.File("inventory.csv"),
                     "--image", fleet.Dir.File("image.bin"), "--lease", "16s", "--retries", "0"});
  ASSERT_EQ(created.ExitStatus, 0) << created.Out << created.Err;

  const auto host = [&](const std::string& Name) {
    return std::make_unique<TProgramProcess>(
        test::QuorlixProgram(),
        std::vector<std::string>{"campaign", "run", fleet.Name, "--jobs", "12", "--json", "--records",
                                 fleet.Store},
        std::nullopt, fleet.Host(Name));
  };
  auto alpha = host("alpha");
  auto beta = host("beta");
  auto gamma = host("gamma");

  // gamma dies while one of its second group's gateways takes blocks.
  std::optional<std::string> victim;
  ASSERT_TRUE(WaitFor([&] { return (victim = FirstClaimOfGroup(gamma->OutSoFar(), "g1")).has_value(); },
                      std::chrono::seconds(180)))
      << gamma->OutSoFar();
  ASSERT_TRUE(byName[*victim]->Sim->WaitForLog("BlockTelegram", std::chrono::seconds(60)));
  gamma->Signal(SIGKILL);
  const auto killed = gamma->Wait(kSafetyTimeout);
  EXPECT_EQ(killed.ExitStatus, 128 + SIGKILL);
  EXPECT_EQ(byName[*victim]->Sim->CountLog("flash written to"), 0u) << "killed before the write";

  // The database goes away for a while once the third group is under way.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int i = 2 * kGroupSize; i < 3 * kGroupSize; ++i)
          if (rows[i].Sim->CountLog("BlockTelegram") > 0) return true;
        return false;
      },
      std::chrono::seconds(180)));
  const auto stopped = cluster("stop");
  ASSERT_EQ(stopped.ExitStatus, 0) << stopped.Out << stopped.Err;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto started = cluster("start");
  ASSERT_EQ(started.ExitStatus, 0) << started.Out << started.Err;

  const auto a = alpha->Wait(kSafetyTimeout);
  const auto b = beta->Wait(kSafetyTimeout);
  EXPECT_EQ(a.ExitStatus, 0) << a.Err;
  EXPECT_EQ(b.ExitStatus, 0) << b.Err;
  // gamma comes back: nothing is left for it, and its journal gives the
  // killed attempt its record.
  const auto back = host("gamma")->Wait(kSafetyTimeout);
  EXPECT_EQ(back.ExitStatus, 0) << back.Out << back.Err;

  std::map<std::string, QJsonObject> report;
  {
    const auto reported = fleet.Quorlix({"campaign", "report", fleet.Name, "--json"});
    for (const QJsonObject& row : test::JsonEvents(reported.Out))
      report[row["name"].toString().toStdString()] = row;
    ASSERT_EQ(report.size(), static_cast<std::size_t>(kGateways)) << reported.Err;
  }
  std::map<std::string, std::vector<QJsonObject>> recordsOf;
  {
    const auto listed = fleet.Quorlix({"records", "--campaign", fleet.Name, "--json"});
    ASSERT_EQ(listed.ExitStatus, 0) << listed.Err;
    for (const QJsonObject& r : test::JsonEvents(listed.Out))
      recordsOf[r["gateway"].toString().toStdString()].push_back(r);
  }

  int written = 0;
  int current = 0;
  for (const TRow& row : rows) {
    const QJsonObject& reported = report[row.Name];
    const std::vector<QJsonObject>& records = recordsOf[row.Name];
    // A gateway that went wrong shows how each attempt ended.
    std::string attempts = row.Name + ": " + QJsonDocument(reported).toJson(QJsonDocument::Compact).toStdString();
    for (const QJsonObject& r : records)
      attempts += "\n  " + QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString();
    SCOPED_TRACE(attempts);
    // At most one completed write, and only where the gateway was older.
    const std::size_t writes = row.Sim->CountLog("flash written to");
    if (row.Start == TStart::Old) {
      EXPECT_EQ(writes, 1u);
      EXPECT_EQ(test::ReadWholeFile(dump(row)), fleet.Image);
      EXPECT_EQ(reported["state"].toString(), "written");
      EXPECT_EQ(reported["version_before"].toString(), "1.00");
      EXPECT_EQ(reported["version_after"].toString(), "9.99");
      ++written;
    } else {
      EXPECT_EQ(writes, 0u);
      EXPECT_EQ(reported["state"].toString(), "current");
      EXPECT_EQ(reported["version_after"].toString(), row.Start == TStart::Current ? "9.99" : "12.00");
      ++current;
    }
    // Every attempt has one record, of this gateway's port; the report names
    // those of the attempts that ended.
    EXPECT_EQ(static_cast<int>(records.size()), reported["attempts"].toInt());
    std::set<std::string> ids;
    for (const QJsonObject& r : records) {
      ids.insert(r["id"].toString().toStdString());
      EXPECT_EQ(r["port"].toString().toStdString(), row.Port);
      if (!row.Host.empty()) {
        EXPECT_EQ(r["host"].toString().toStdString(), row.Host);
      }
    }
    EXPECT_EQ(ids.size(), records.size());
    for (const auto& id : reported["record_ids"].toArray())
      EXPECT_EQ(ids.count(id.toString().toStdString()), 1u);
    if (!row.Dial.empty()) {
      EXPECT_EQ(row.Sim->CountLog("modem: dialling '" + row.Dial + "'"), records.size());
    }
  }
  // The killed host's attempt: its record from the journal, and the gateway
  // taken over by a host that lived.
  const std::vector<QJsonObject>& victimRecords = recordsOf[*victim];
  ASSERT_EQ(victimRecords.size(), 2u);
  std::multiset<std::string> hosts;
  for (const QJsonObject& r : victimRecords) hosts.insert(r["host"].toString().toStdString());
  EXPECT_EQ(hosts.count("gamma"), 1u);
  for (const QJsonObject& r : victimRecords)
    if (r["host"].toString() == "gamma") {
      EXPECT_EQ(r["outcome"].toString(), "unknown");
    }

  const auto status = fleet.Quorlix({"campaign", "status", fleet.Name, "--json"});
  const auto lines = test::JsonEvents(status.Out);
  ASSERT_EQ(lines.size(), 1u) << status.Out << status.Err;
  EXPECT_EQ(lines[0]["written"].toInt(), written);
  EXPECT_EQ(lines[0]["current"].toInt(), current);
  EXPECT_EQ(lines[0]["failed"].toInt(), 0);
  EXPECT_EQ(lines[0]["pending"].toInt(), 0);
  EXPECT_EQ(lines[0]["claimed"].toObject().size(), 0);
  EXPECT_EQ(lines[0]["groups"].toArray().size(), 4);
}

}  // namespace
}  // namespace quorlix
