// Several hosts working one campaign through one PostgreSQL store: one is
// killed in the middle of a flash, and the others take its gateway once its
// lease has run out. Runs under pg_virtualenv as the CTest test
// campaign.postgresql.hosts; hosts are processes named for the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "CampaignPostgresSupport.h"
#include "FlashRecord.h"
#include "JsonEvents.h"
#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::TGatewaySimProcess;
using test::TProgramProcess;

// Bounds each wait for a host process; it is far longer than the 3 s lease that has to run out
// before a takeover.
constexpr std::chrono::minutes kSafetyTimeout{4};

// The order matters: the doomed host first works alone until it is killed, and only then do alpha
// and beta start, so the attempt on gw-0 that was cut short is known to be its own.
TEST(CampaignPostgres, HostsShareOneStoreAndTakeOverTheGatewayOfOneKilledMidFlash) {
  if (const std::string why = test::WhyNoPostgresCampaign("campaign.postgresql.hosts"); !why.empty())
    GTEST_SKIP() << why;
  const test::TPostgresCampaign fleet;

  // Paced, so the first host is still sending blocks when it is killed.
  std::map<std::string, std::unique_ptr<TGatewaySimProcess>> sims;
  {
    // The stream lives in this block so that the file is flushed and closed before campaign create
    // reads it.
    std::ofstream inventory(fleet.Dir.File("inventory.csv"));
    inventory << "name;port;group;host\n";
    for (int i = 0; i < 9; ++i) {
      const std::string name = "gw-" + std::to_string(i);
      std::vector<std::string> args = {"--baud", "9600", "--flash-out", fleet.Dir.File(name + ".bin")};
      // gw-4 already runs the version the image carries, so it must end as current without a
      // write.
      if (i == 4) args.insert(args.end(), {"--version", "9.99"});
      sims[name] = std::make_unique<TGatewaySimProcess>(args);
      ASSERT_TRUE(sims[name]->Started()) << sims[name]->StartError();
      // Two rows are pinned, gw-2 to alpha and gw-7 to beta; their records are checked for that
      // below. gw-0 stays unpinned so that any host can claim it.
      inventory << name << ';' << sims[name]->PortPath() << ';' << (i < 5 ? "first" : "second") << ';'
                << (i == 2   ? "alpha"
                    : i == 7 ? "beta"
                             : "")
                << '\n';
    }
  }
  const auto created =
      fleet.Quorlix({"campaign", "create", fleet.Name, "--inventory", fleet.Dir.File("inventory.csv"),
                     "--image", fleet.Dir.File("image.bin"), "--lease", "3s"});
  ASSERT_EQ(created.ExitStatus, 0) << created.Out << created.Err;

  {
    // With one job the host works one gateway at a time, and the wait below relies on that being
    // gw-0, the first row.
    TProgramProcess doomed(test::QuorlixProgram(),
                           {"campaign", "run", fleet.Name, "--jobs", "1", "--records", fleet.Store},
                           std::nullopt, fleet.Host("doomed"));
    ASSERT_TRUE(sims["gw-0"]->WaitForLog("BlockTelegram", std::chrono::seconds(60))) << sims["gw-0"]->Log();
    // SIGKILL can't be caught, so the host gets no chance to give its claim back or to close its
    // attempt; the claim stands until the lease runs out.
    doomed.Signal(SIGKILL);
    // The process has to be gone, and with it its hold on the simulator's port, before the next
    // hosts start.
    doomed.Wait(kSafetyTimeout);
  }
  TProgramProcess alpha(test::QuorlixProgram(),
                        {"campaign", "run", fleet.Name, "--jobs", "2", "--records", fleet.Store},
                        std::nullopt, fleet.Host("alpha"));
  // Both hosts are started before either is waited for, so they compete for the same rows.
  TProgramProcess beta(test::QuorlixProgram(),
                       {"campaign", "run", fleet.Name, "--jobs", "2", "--json", "--records", fleet.Store},
                       std::nullopt, fleet.Host("beta"));
  const auto a = alpha.Wait(kSafetyTimeout);
  const auto b = beta.Wait(kSafetyTimeout);
  EXPECT_EQ(a.ExitStatus, 0) << a.Out << a.Err;
  EXPECT_EQ(b.ExitStatus, 0) << b.Out << b.Err;

  for (const auto& [name, sim] : sims) {
    if (name == "gw-4") {
      EXPECT_EQ(sim->CountLog("flash written to"), 0u) << "already current";
      continue;
    }
    // This holds for gw-0 too: the killed attempt never completed its write, so the one counted is
    // the takeover's.
    EXPECT_EQ(sim->CountLog("flash written to"), 1u) << name << ": " << sim->Log();
    EXPECT_EQ(test::ReadWholeFile(fleet.Dir.File(name + ".bin")), fleet.Image) << name;
  }

  const auto report = fleet.Quorlix({"campaign", "report", fleet.Name, "--json"});
  std::map<std::string, QJsonObject> rows;
  for (const QJsonObject& row : JsonEvents(report.Out)) rows[row["name"].toString().toStdString()] = row;
  ASSERT_EQ(rows.size(), 9u) << report.Out << report.Err;
  // The sum feeds the record count below: with two attempts on gw-0 and one on each of the other
  // eight it is 10, and 9 records are expected.
  int attempts = 0;
  for (const auto& [name, row] : rows) {
    EXPECT_EQ(row["state"].toString(), name == "gw-4" ? "current" : "written") << name;
    attempts += row["attempts"].toInt();
  }
  EXPECT_EQ(rows["gw-0"]["attempts"].toInt(), 2) << "the killed host's attempt and the one that took over";

  // Every attempt that ended has its record; the killed host's never ended.
  const auto records = fleet.Quorlix({"records", "--campaign", fleet.Name, "--json"});
  // The map keeps only the last record read for a gateway, so the records are counted separately.
  std::map<std::string, std::string> hostOf;
  std::size_t count = 0;
  for (const QJsonObject& r : JsonEvents(records.Out)) {
    ++count;
    hostOf[r["gateway"].toString().toStdString()] = r["host"].toString().toStdString();
  }
  // The doomed host is not started again here, and its data folder is its own, so no other host
  // hands in a record for its attempt.
  EXPECT_EQ(count, static_cast<std::size_t>(attempts - 1));
  EXPECT_EQ(hostOf["gw-2"], "alpha");
  EXPECT_EQ(hostOf["gw-7"], "beta");
  // Either surviving host may win gw-0, so the check only rules out the killed one.
  EXPECT_NE(hostOf["gw-0"], "doomed");

  const auto status = fleet.Quorlix({"campaign", "status", fleet.Name, "--json"});
  const auto lines = JsonEvents(status.Out);
  ASSERT_EQ(lines.size(), 1u) << status.Out << status.Err;
  // 8 written and 1 current account for all 9 rows; the empty claimed object shows that the killed
  // host's claim is gone as well.
  EXPECT_EQ(lines[0]["written"].toInt(), 8);
  EXPECT_EQ(lines[0]["current"].toInt(), 1);
  EXPECT_EQ(lines[0]["pending"].toInt(), 0);
  EXPECT_EQ(lines[0]["claimed"].toObject().size(), 0);
}

}  // namespace
}  // namespace quorlix
