// The campaign tables as hosts meet in them: claims in group order with pins,
// retries and their doubling waits, the halt and its resume, leases that run
// out, and many claimers at once. Each case runs on SQLite and, under
// pg_virtualenv as the CTest test campaign.postgresql, on PostgreSQL.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "CampaignStore.h"
#include "RecordKeeper.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

// A variable that is set but empty counts as unset, so Default covers both.
std::string Env(const char* Name, const char* Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

// Builds a row whose Port comes from its name, so two rows share a port only where a test sets
// that itself. An empty Host leaves the row free for any host.
TCampaignGateway Row(const std::string& Name, const std::string& Group, int GroupIndex,
                     const std::string& Host = "") {
  // Counts on across all cases and is never reset, so only the order of Seq matters. A braced list
  // is evaluated left to right, which gives its rows rising numbers in the order written.
  static int seq = 0;
  TCampaignGateway g;
  g.Name = Name;
  g.Port = "/dev/pts/" + Name;
  g.Group = Group;
  g.GroupIndex = GroupIndex;
  g.Host = Host;
  g.Seq = seq++;
  return g;
}

// Outcome and Reason read "written" for every end but aeFailed, also for aeCurrent and aeReleased.
// The different states the cases expect must therefore come from End.
TAttempt Ended(TAttemptEnd End, const std::string& RecordId = "") {
  TAttempt attempt;
  attempt.End = End;
  attempt.Outcome = End == TAttemptEnd::aeFailed ? "device-error" : "written";
  attempt.Reason = End == TAttemptEnd::aeFailed ? "device-error" : "written";
  attempt.RecordId = RecordId;
  return attempt;
}

// The parameter names the database. SetUp turns it into Target_ and picks the campaign name that
// the helpers below use. The helpers unwrap the store's variants: a problem fails the case and
// yields an empty value, so the case runs on to its next check.
class CampaignStore : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (Postgres()) {
      // The skip leaves SetUp before Target_ and Name_ are set; GoogleTest then doesn't run the
      // case's body.
      if (std::getenv("PGHOST") == nullptr)
        GTEST_SKIP() << "no PostgreSQL server here: these cases run under pg_virtualenv as the CTest test "
                        "campaign.postgresql";
      // With only PGHOST set, user and database are both "postgres" and the port is 5432: the
      // database falls back to the user's name. The temporary string behind c_str() lives until
      // the whole expression ends, so the inner pointer stays valid.
      Target_ = std::get<TRecordsTarget>(ParseRecordsTarget(
          "postgresql://" + Env("PGUSER", "postgres") + "@" + Env("PGHOST", "localhost") + ":" +
              Env("PGPORT", "5432") + "/" + Env("PGDATABASE", Env("PGUSER", "postgres").c_str()),
          false));
    } else {
      Target_ = test::SqliteTarget(Dir_.File("records.sqlite"));
    }
    // The server's database outlives a case: each takes a name of its own.
    Name_ = "c-" + NewRecordId().substr(0, 8);
  }

  // Compared as a string, because == on the const char* parameter would compare addresses.
  bool Postgres() const { return std::string(GetParam()) == "postgresql"; }

  // Each call makes a separate store on the same target. The check is an EXPECT because ASSERT
  // can't be used in a function that returns a value.
  std::unique_ptr<TCampaignStore> Open() {
    auto store = std::make_unique<TCampaignStore>(Target_);
    EXPECT_EQ(store->Open(), std::nullopt);
    return store;
  }

  // The ASSERT at the end leaves only this helper, not the calling case.
  void Create(TCampaignStore& Store, const std::vector<TCampaignGateway>& Gateways,
              const TCampaignSettings& Settings = {}) {
    TCampaign c;
    c.Name = Name_;
    c.CreatedUtc = UtcNowText();
    c.Image = {9, 99, 1, 2, 3};
    c.ImageSha256 = Sha256Hex(c.Image.data(), c.Image.size());
    c.ImageVersion = "9.99";
    c.ImageFile = "image.bin";
    c.Settings = Settings;
    ASSERT_EQ(Store.Create(c, Gateways), std::nullopt);
  }

  // Busy lists ports the host can't use now. Count is the most gateways one claim may take: the
  // first comes back in Gateway, the others in Further.
  TClaim Claim(TCampaignStore& Store, const std::string& Host, const std::vector<std::string>& Busy = {},
               int Count = 1) {
    auto claim = Store.Claim(Name_, Host, Busy, Count);
    if (auto* problem = std::get_if<TCampaignProblem>(&claim)) {
      ADD_FAILURE() << problem->Text;
      return {};
    }
    return std::get<TClaim>(claim);
  }

  TCampaignStore::TFinished Finish(TCampaignStore& Store, const std::string& Gateway, const std::string& Host,
                                   const TAttempt& Attempt) {
    auto finished = Store.Finish(Name_, Gateway, Host, Attempt);
    if (auto* problem = std::get_if<TCampaignProblem>(&finished)) {
      ADD_FAILURE() << problem->Text;
      return {};
    }
    return std::get<TCampaignStore::TFinished>(finished);
  }

  // Reads the table anew on each call. Indexing the result with a missing name gives a default row
  // instead of an error, so the size or count needs its own check where absence matters.
  std::map<std::string, TCampaignGateway> Rows(TCampaignStore& Store) {
    std::map<std::string, TCampaignGateway> rows;
    auto gateways = Store.Gateways(Name_);
    if (auto* problem = std::get_if<TCampaignProblem>(&gateways))
      ADD_FAILURE() << problem->Text;
    else
      for (auto& g : std::get<std::vector<TCampaignGateway>>(gateways)) rows[g.Name] = g;
    return rows;
  }

  // Time as the store gives it, to be compared with its RetryAtMs. A problem makes std::get throw,
  // which fails the case.
  std::int64_t Now(TCampaignStore& Store) { return std::get<std::int64_t>(Store.Now()); }

  // Outlives the stores a case opens, as those are locals of its body.
  test::TSimTempDir Dir_;
  TRecordsTarget Target_;
  std::string Name_;
};

TEST_P(CampaignStore, ClaimsTakeGroupsInOrderAndLeavePinnedRowsToTheirHost) {
  auto store = Open();
  Create(*store, {Row("g1", "a", 0), Row("g2", "a", 0, "B"), Row("m1", "a", 0), Row("g3", "b", 1)});
  ASSERT_EQ(Rows(*store).size(), 4u);
  EXPECT_EQ(Claim(*store, "A").Gateway.Name, "g1");
  // g2 is B's; group b waits for all of group a, claimed ones included.
  const TClaim second = Claim(*store, "A");
  EXPECT_EQ(second.Gateway.Name, "m1");
  // Every row of group a is now claimed or pinned to B, and g3 stays closed until the group has
  // ended.
  EXPECT_EQ(Claim(*store, "A").State, TClaimState::csWait);
  const TClaim b = Claim(*store, "B");
  ASSERT_EQ(b.State, TClaimState::csClaimed);
  EXPECT_EQ(b.Gateway.Name, "g2");
  // The claim itself counts as the attempt, before any Finish.
  EXPECT_EQ(b.Gateway.Attempts, 1);
  EXPECT_EQ(Finish(*store, "g1", "A", Ended(TAttemptEnd::aeWritten)).State, kGatewayWritten);
  EXPECT_EQ(Finish(*store, "m1", "A", Ended(TAttemptEnd::aeCurrent)).State, kGatewayCurrent);
  EXPECT_EQ(Claim(*store, "A").State, TClaimState::csWait) << "g2 is still being flashed";
  EXPECT_EQ(Finish(*store, "g2", "B", Ended(TAttemptEnd::aeWritten)).State, kGatewayWritten);
  // Nothing is left that B may do once group b is A's.
  EXPECT_EQ(Claim(*store, "A").Gateway.Name, "g3");
  // Not csDone: A's claim on g3 may still come back, as the release below shows.
  EXPECT_EQ(Claim(*store, "B").State, TClaimState::csWait);
  Finish(*store, "g3", "A", Ended(TAttemptEnd::aeReleased));
  EXPECT_EQ(Rows(*store)["g3"].State, kGatewayPending) << "a stopped attempt is no failure";
  EXPECT_EQ(Rows(*store)["g3"].Failures, 0);
  EXPECT_EQ(Claim(*store, "A").Gateway.Name, "g3");
  Finish(*store, "g3", "A", Ended(TAttemptEnd::aeWritten));
  EXPECT_EQ(Claim(*store, "A").State, TClaimState::csDone);
  EXPECT_EQ(Claim(*store, "B").State, TClaimState::csDone);
  // The released claim counts as an attempt, though not as a failure: one release and one write
  // make 2.
  EXPECT_EQ(Rows(*store)["g3"].Attempts, 2);
}

TEST_P(CampaignStore, AModemPortServesOneGatewayAtATimeAlsoWithinOneClaimOfSeveral) {
  auto store = Open();
  TCampaignGateway m1 = Row("m1", "a", 0);
  TCampaignGateway m2 = Row("m2", "a", 0);
  m1.Port = m2.Port = "/dev/ttyModem";
  m1.Dial = "123";
  m2.Dial = "456";
  Create(*store, {m1, m2, Row("g3", "a", 0), Row("pinned", "a", 0, "B"), Row("g4", "a", 0)});
  // m1 takes the shared port, so m2 is passed over, and "pinned" belongs to B. The three places go
  // to m1, g3 and g4.
  const TClaim several = Claim(*store, "A", {}, 3);
  ASSERT_EQ(several.State, TClaimState::csClaimed);
  std::vector<std::string> names = {several.Gateway.Name};
  for (const TClaimedGateway& further : several.Further) names.push_back(further.Gateway.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"m1", "g3", "g4"}));
  EXPECT_EQ(Claim(*store, "A", {"/dev/ttyModem"}, 5).State, TClaimState::csWait);
  Finish(*store, "m1", "A", Ended(TAttemptEnd::aeWritten));
  // A Count above what is free is no problem: with m1 ended the port is free again, and m2 comes
  // alone.
  EXPECT_EQ(Claim(*store, "A", {}, 5).Gateway.Name, "m2");
}

TEST_P(CampaignStore, AFailureIsRetriedAfterDoublingWaitsAndHaltsTheCampaignPastItsGroupsThreshold) {
  auto store = Open();
  TCampaignSettings settings;
  // Two retries allow three attempts, with waits of 300 and then 600 ms between them. With
  // MaxFailures "0" the first gateway that fails for good halts the campaign.
  settings.Retries = 2;
  settings.RetryAfterMs = 300;
  settings.MaxFailures = "0";
  Create(*store, {Row("bad", "a", 0), Row("good", "a", 0), Row("later", "b", 1)}, settings);
  ASSERT_EQ(Claim(*store, "A").Gateway.Name, "bad");
  std::int64_t expectedWait = 300;
  for (int failure = 1; failure <= 2; ++failure) {
    // Read before Finish, so the retry time minus this is at least the full wait. The 5000 ms on
    // top leave room for a slow machine.
    const std::int64_t before = Now(*store);
    const auto after = Finish(*store, "bad", "A", Ended(TAttemptEnd::aeFailed));
    EXPECT_EQ(after.State, kGatewayPending);
    ASSERT_TRUE(after.RetryAtMs.has_value());
    EXPECT_GE(*after.RetryAtMs - before, expectedWait);
    EXPECT_LT(*after.RetryAtMs - before, expectedWait + 5000);
    // Waiting: the next claim takes the other gateway, then there is nothing.
    if (failure == 1) {
      // Only in the first round: afterwards "good" has ended, and "later" stays closed while "bad"
      // is pending.
      EXPECT_EQ(Claim(*store, "A").Gateway.Name, "good");
      Finish(*store, "good", "A", Ended(TAttemptEnd::aeWritten));
    }
    // The wait says when the retry falls due, so the host looks again then.
    const std::int64_t asked = Now(*store);
    const TClaim waiting = Claim(*store, "A");
    EXPECT_EQ(waiting.State, TClaimState::csWait);
    ASSERT_TRUE(waiting.FreeInMs.has_value());
    // The store works out the wait at some moment between the clock reading before the claim and
    // one after it. Those two readings give the upper and the lower bound.
    EXPECT_LE(*waiting.FreeInMs, *after.RetryAtMs - asked);
    EXPECT_GE(*waiting.FreeInMs, *after.RetryAtMs - Now(*store));
    while (Now(*store) <= *after.RetryAtMs) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Claim(*store, "A").Gateway.Name, "bad");
    expectedWait *= 2;
  }
  // The loop ended with the third claim, so this is the third failure, one more than Retries
  // allows.
  const auto last = Finish(*store, "bad", "A", Ended(TAttemptEnd::aeFailed));
  EXPECT_EQ(last.State, kGatewayFailed);
  EXPECT_FALSE(last.RetryAtMs.has_value());
  auto halted = std::get<TCampaign>(store->Load(Name_, false));
  EXPECT_TRUE(halted.Halted);
  EXPECT_EQ(halted.HaltGroup, "a");
  EXPECT_EQ(Claim(*store, "A").State, TClaimState::csHalted);

  ASSERT_EQ(store->Resume(Name_), std::nullopt);
  // The row stays failed but is forgiven, so that it doesn't halt the campaign again when "later"
  // ends.
  EXPECT_TRUE(Rows(*store)["bad"].Forgiven);
  EXPECT_EQ(Claim(*store, "A").Gateway.Name, "later") << "a failed gateway is done: the next group opens";
  Finish(*store, "later", "A", Ended(TAttemptEnd::aeWritten));
  EXPECT_EQ(Claim(*store, "A").State, TClaimState::csDone);
  EXPECT_FALSE(std::get<TCampaign>(store->Load(Name_, false)).Halted);
  EXPECT_EQ(Rows(*store)["bad"].Attempts, 3);
}

// A percentage is rounded down: 5% of 20 gives 1, 5% of 10 gives 0. No value means no limit, for
// an empty text and also for an unreadable one, so MaxFailuresProblem has to catch bad texts.
TEST(CampaignThreshold, AllowedFailuresOfAGroup) {
  const struct {
    const char* MaxFailures;
    int Size;
    std::optional<int> Allowed;
  } cases[] = {{"", 10, std::nullopt}, {"0", 10, 0},   {"3", 10, 3},   {"5%", 20, 1},
               {"5%", 10, 0},          {"10%", 10, 1}, {"100%", 7, 7}, {"x", 10, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(AllowedFailures(c.MaxFailures, c.Size), c.Allowed) << c.MaxFailures;
  for (const char* bad : {"-1", "5 %", "101%", "%", "abc"})
    EXPECT_TRUE(MaxFailuresProblem(bad).has_value()) << bad;
}

TEST_P(CampaignStore, AClaimWhoseLeaseRunsOutPassesToAnotherHost) {
  auto store = Open();
  TCampaignSettings settings;
  settings.LeaseMs = 1000;
  Create(*store, {Row("g1", "a", 0)}, settings);
  ASSERT_EQ(Claim(*store, "A").Gateway.Name, "g1");
  EXPECT_EQ(std::get<bool>(store->Renew(Name_, "g1", "A")), true);
  // Read after Renew, so the renewed lease ends no later than 1000 ms from here, and the loop
  // below waits past that.
  const std::int64_t renewed = Now(*store);
  const TClaim waiting = Claim(*store, "B");
  EXPECT_EQ(waiting.State, TClaimState::csWait);
  // B is told when A's lease ends, so it looks again then and not later.
  ASSERT_TRUE(waiting.FreeInMs.has_value());
  EXPECT_GT(*waiting.FreeInMs, 0);
  // At most the whole lease of 1000 ms is left, plus one millisecond to be past its end.
  EXPECT_LE(*waiting.FreeInMs, 1001);
  while (Now(*store) <= renewed + 1000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const TClaim taken = Claim(*store, "B");
  ASSERT_EQ(taken.State, TClaimState::csClaimed);
  EXPECT_EQ(taken.TakenFrom, "A");
  // This answer is how A learns that it has lost the gateway.
  EXPECT_EQ(std::get<bool>(store->Renew(Name_, "g1", "A")), false);
  // A's late end only adds its record; the gateway is B's to end.
  EXPECT_EQ(Finish(*store, "g1", "A", Ended(TAttemptEnd::aeWritten, "rec-a")).State, kGatewayClaimed);
  EXPECT_EQ(Finish(*store, "g1", "B", Ended(TAttemptEnd::aeCurrent, "rec-b")).State, kGatewayCurrent);
  const TCampaignGateway g1 = Rows(*store)["g1"];
  // Records are joined by a space in the order the attempts ended, also the one from the host that
  // no longer held the claim.
  EXPECT_EQ(g1.RecordIds, "rec-a rec-b");
  EXPECT_EQ(g1.Attempts, 2);
}

TEST_P(CampaignStore, ANameIsTakenOnceAndACampaignIsDeletedOnlyWhileNoClaimHolds) {
  auto store = Open();
  Create(*store, {Row("g1", "a", 0)});
  // Only the name is filled in, and it matches the existing campaign.
  TCampaign again;
  again.Name = Name_;
  const auto exists = store->Create(again, {Row("other", "a", 0)});
  ASSERT_TRUE(exists.has_value());
  EXPECT_EQ(exists->Kind, TCampaignProblemKind::cpExists);
  // A refused creation must not add its rows to the campaign that already has the name.
  EXPECT_EQ(Rows(*store).count("other"), 0u);

  ASSERT_EQ(Claim(*store, "A").Gateway.Name, "g1");
  const auto busy = store->Delete(Name_);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->Kind, TCampaignProblemKind::cpBusy);
  Finish(*store, "g1", "A", Ended(TAttemptEnd::aeWritten));
  EXPECT_EQ(store->Delete(Name_), std::nullopt);
  const auto gone = store->Load(Name_, false);
  ASSERT_TRUE(std::holds_alternative<TCampaignProblem>(gone));
  EXPECT_EQ(std::get<TCampaignProblem>(gone).Kind, TCampaignProblemKind::cpNotFound);
  // For a deleted campaign the store must give an empty list, since Rows would report a problem as
  // a failure.
  EXPECT_TRUE(Rows(*store).empty());
}

TEST_P(CampaignStore, ManyClaimersAtOnceTakeEachGatewayOnce) {
  constexpr int kGateways = 60;
  {
    auto store = Open();
    std::vector<TCampaignGateway> rows;
    for (int i = 0; i < kGateways; ++i)
      rows.push_back(Row("g" + std::to_string(i), i < 30 ? "a" : "b", i < 30 ? 0 : 1));
    Create(*store, rows);
  }
  std::mutex mutex;
  std::map<std::string, int> claims;
  std::atomic<int> problems{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < 5; ++h) {
    hosts.emplace_back([&, h] {
      // Each thread opens its own store, so the claimers meet only in the database, as separate
      // hosts do.
      TCampaignStore store(Target_);
      // Open returns a problem or nothing, so true means it failed.
      if (store.Open()) {
        ++problems;
        return;
      }
      const std::string host = "host" + std::to_string(h);
      // The bound ends a thread whose campaign never finishes, which would otherwise hang the
      // join; the checks after it then fail.
      for (int rounds = 0; rounds < 10000; ++rounds) {
        auto claim = store.Claim(Name_, host, {});
        if (std::holds_alternative<TCampaignProblem>(claim)) {
          ++problems;
          return;
        }
        const TClaim& c = std::get<TClaim>(claim);
        if (c.State == TClaimState::csDone) return;
        // Happens when the rest of group a is claimed by others: group b opens only after their
        // Finish.
        if (c.State != TClaimState::csClaimed) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        {
          std::lock_guard lock(mutex);
          ++claims[c.Gateway.Name];
        }
        if (std::holds_alternative<TCampaignProblem>(
                store.Finish(Name_, c.Gateway.Name, host, Ended(TAttemptEnd::aeWritten))))
          ++problems;
      }
    });
  }
  // After the joins no thread touches the map, so it is read without the mutex.
  for (auto& host : hosts) host.join();
  EXPECT_EQ(problems.load(), 0);
  EXPECT_EQ(claims.size(), static_cast<std::size_t>(kGateways));
  for (const auto& [name, count] : claims) EXPECT_EQ(count, 1) << name;
  auto store = Open();
  for (const auto& [name, g] : Rows(*store)) EXPECT_EQ(g.State, kGatewayWritten) << name;
}

INSTANTIATE_TEST_SUITE_P(SQLite, CampaignStore, ::testing::Values("sqlite"));
INSTANTIATE_TEST_SUITE_P(PostgreSqlCampaign, CampaignStore, ::testing::Values("postgresql"));

TEST(CampaignSchema, AStoreOfSchema3GetsTheCampaignTablesInPlaceAndKeepsItsRecords) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const TRecordsTarget target = test::SqliteTarget(file);
  ASSERT_EQ(TRecordWriter(target).Keep(test::SampleRecord(1)).State, TRecordState::rsWritten);
  {
    // As the program of schema 3 left it.
    const QString name = QString::fromStdString("direct-" + NewRecordId());
    {
      // The inner block destroys the handle before removeDatabase, which Qt requires: a connection
      // still in use can't be removed properly.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
      db.setDatabaseName(QString::fromStdString(file));
      ASSERT_TRUE(db.open());
      // The index goes before the columns, as SQLite refuses to drop a column that an index uses.
      for (const char* statement :
           {"DROP TABLE campaign_gateways", "DROP TABLE campaigns", "DROP INDEX flash_records_campaign",
            "ALTER TABLE flash_records DROP COLUMN campaign", "ALTER TABLE flash_records DROP COLUMN gateway",
            "UPDATE quorlix_meta SET value = '3' WHERE key = 'schema_version'"})
        ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement;
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
  TRecordFilter inCampaign;
  inCampaign.Campaign = "c";
  // Read as it is: the old record belongs to no campaign.
  EXPECT_TRUE(test::ListAll(target, inCampaign).empty());
  TCampaignStore store(target);
  // Open brings the tables up to date; the creation and the record with a campaign below depend on
  // it.
  ASSERT_EQ(store.Open(), std::nullopt);
  TCampaign c;
  c.Name = "c";
  c.Image = {1};
  ASSERT_EQ(store.Create(c, {Row("g1", "a", 0)}), std::nullopt);
  TFlashRecord attempt = test::SampleRecord(2);
  attempt.Campaign = "c";
  attempt.Gateway = "g1";
  ASSERT_EQ(TRecordWriter(target).Keep(attempt).State, TRecordState::rsWritten);
  const auto all = test::ListAll(target);
  // The record kept before the change is still there beside the new one, and only the new one
  // passes the campaign filter.
  ASSERT_EQ(all.size(), 2u);
  const auto listed = test::ListAll(target, inCampaign);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], attempt);
  EXPECT_EQ(RecordFromJsonLine(RecordJsonLine(attempt)), attempt) << "the spool keeps them too";
}

}  // namespace
}  // namespace quorlix
