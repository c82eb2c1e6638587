// An SQLite store that the program of schema 1 made: listing reads it as it
// is, the first writer brings it up to date in place and every old record
// survives, and two writers that find it at once add the column only once.
// A store of schema 2 gets the indexes of the listing's filters, and they
// serve every mix of them without a scan or a sort.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <set>
#include <thread>

#include "ProgramRun.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ListAll;
using test::SampleRecord;
using test::SqliteTarget;

constexpr std::chrono::seconds kSafetyTimeout{120};

// The file opened directly, as another program holds it.
class TDirectSqlite {
 public:
  explicit TDirectSqlite(const std::string& File) : Name_("direct-" + QString::fromStdString(NewRecordId())) {
    Db_ = QSqlDatabase::addDatabase("QSQLITE", Name_);
    Db_.setDatabaseName(QString::fromStdString(File));
    EXPECT_TRUE(Db_.open());
  }
  ~TDirectSqlite() {
    Db_.close();
    Db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(Name_);
  }
  TDirectSqlite(const TDirectSqlite&) = delete;
  TDirectSqlite& operator=(const TDirectSqlite&) = delete;
  QSqlDatabase& Db() { return Db_; }

  // flash_records' columns in order: name, type, NOT NULL, primary key.
  std::vector<std::string> Columns() {
    std::vector<std::string> columns;
    QSqlQuery query("PRAGMA table_info(flash_records)", Db_);
    while (query.next())
      columns.push_back(query.value(1).toString().toStdString() + " " +
                        query.value(2).toString().toStdString() +
                        (query.value(3).toInt() != 0 ? " NOT NULL" : "") +
                        (query.value(5).toInt() != 0 ? " PRIMARY KEY" : ""));
    return columns;
  }

 private:
  QString Name_;
  QSqlDatabase Db_;
};

// A store as the program of schema 1 left it (in WAL mode, as it set); its
// columns.
std::vector<std::string> MakeSchema1Store(const std::string& File, const std::vector<TFlashRecord>& Records) {
  TDirectSqlite direct(File);
  QSqlQuery(direct.Db()).exec("PRAGMA journal_mode=WAL");
  test::WriteAsSchema1(direct.Db(), test::Schema1Statements(), Records);
  return direct.Columns();
}

TEST(RecordSchema, ASchema1StoreIsListedAsItIsAndBroughtUpToDateByItsFirstWriter) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const std::vector<TFlashRecord> old = test::Schema1Records();
  const std::vector<std::string> schema1Columns = MakeSchema1Store(file, old);
  ASSERT_EQ(schema1Columns.size(), 20u);
  const TRecordsTarget target = SqliteTarget(file);

  // Listing reads the old rows without a reason and changes nothing.
  EXPECT_EQ(ListAll(target), old);
  {
    TDirectSqlite direct(file);
    EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), 1);
    EXPECT_EQ(direct.Columns(), schema1Columns);
  }

  const TFlashRecord added = SampleRecord(3);
  ASSERT_FALSE(added.Reason.empty());
  {
    TRecordStore store(target);
    ASSERT_EQ(store.OpenForWriting(), std::nullopt);
    ASSERT_EQ(store.Insert({added}), std::nullopt);
  }
  std::vector<TFlashRecord> expected = {added};
  expected.insert(expected.end(), old.begin(), old.end());
  EXPECT_EQ(ListAll(target), expected);
  {
    TDirectSqlite direct(file);
    EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), TRecordStore::kSchemaVersion);
    std::vector<std::string> columns = direct.Columns();
    ASSERT_EQ(columns.size(), 23u);
    // Each later schema's columns after the first's, in the order they came.
    EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
              (std::vector<std::string>{"reason TEXT", "campaign TEXT", "gateway TEXT"}));
    columns.resize(columns.size() - 3);
    EXPECT_EQ(columns, schema1Columns);
    QSqlQuery nulls("SELECT count(*) FROM flash_records WHERE reason IS NULL", direct.Db());
    ASSERT_TRUE(nulls.next());
    EXPECT_EQ(nulls.value(0).toInt(), 3);
  }
  // The next writer finds it current and leaves the schema alone.
  EXPECT_EQ(TRecordWriter(target).Keep(SampleRecord(4)).State, TRecordState::rsWritten);
  EXPECT_EQ(ListAll(target).size(), 5u);
}

TEST(RecordSchema, TwoWritersFindingASchema1StoreAtOnceAddTheColumnOnce) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  MakeSchema1Store(file, test::Schema1Records());
  std::optional<test::TProgramProcess> a;
  std::optional<test::TProgramProcess> b;
  {
    // Holding the write lock for a moment lets both read schema 1 and then
    // wait at the migration's lock; the second must not add the column again.
    TDirectSqlite holder(file);
    QSqlQuery hold(holder.Db());
    ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));
    a.emplace(test::RecordsWriterProgram(), std::vector<std::string>{file, "1", "A"});
    b.emplace(test::RecordsWriterProgram(), std::vector<std::string>{file, "1", "B"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(hold.exec("ROLLBACK"));
  }
  const auto ra = a->Wait(kSafetyTimeout);
  const auto rb = b->Wait(kSafetyTimeout);
  EXPECT_EQ(ra.ExitStatus, 0) << ra.Out << ra.Err;
  EXPECT_EQ(rb.ExitStatus, 0) << rb.Out << rb.Err;
  EXPECT_EQ(ListAll(SqliteTarget(file)).size(), 5u);
  TDirectSqlite direct(file);
  EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), TRecordStore::kSchemaVersion);
  EXPECT_EQ(direct.Columns().size(), 23u);
}

// The indexes of flash_records, our own only.
std::set<std::string> Indexes(QSqlDatabase& Db) {
  std::set<std::string> names;
  QSqlQuery query(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'flash_records' AND sql IS NOT "
      "NULL",
      Db);
  while (query.next()) names.insert(query.value(0).toString().toStdString());
  return names;
}

TEST(RecordSchema, ASchema2StoreGetsTheIndexesOfTheFiltersInPlace) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  std::vector<TFlashRecord> old = test::Schema1Records();
  MakeSchema1Store(file, old);
  {
    // As the program of schema 2 left it: the reason column, version 2.
    TDirectSqlite direct(file);
    for (const char* statement :
         {"ALTER TABLE flash_records ADD COLUMN reason TEXT", "UPDATE flash_records SET reason = 'no-answer'",
          "UPDATE quorlix_meta SET value = '2' WHERE key = 'schema_version'"})
      ASSERT_TRUE(QSqlQuery(direct.Db()).exec(statement)) << statement;
    EXPECT_EQ(Indexes(direct.Db()), std::set<std::string>{"flash_records_started"});
  }
  for (TFlashRecord& r : old) r.Reason = "no-answer";
  EXPECT_EQ(ListAll(SqliteTarget(file)), old);
  ASSERT_EQ(TRecordWriter(SqliteTarget(file)).Keep(SampleRecord(4)).State, TRecordState::rsWritten);

  TDirectSqlite direct(file);
  EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), TRecordStore::kSchemaVersion);
  EXPECT_EQ(Indexes(direct.Db()), (std::set<std::string>{"flash_records_started_id", "flash_records_port",
                                                         "flash_records_outcome", "flash_records_campaign"}));
  EXPECT_EQ(ListAll(SqliteTarget(file)).size(), 4u);

  // The walk's page query under each mix of filters: a search along an
  // index, never a scan of the table nor a sort of what it found.
  const std::string page = " AND (started_utc, id) < (?, ?) ORDER BY started_utc DESC, id DESC LIMIT 1000";
  for (const std::string where :
       {"1 = 1", "started_utc >= ?", "port = ?", "outcome = ?", "COALESCE(outcome, '') IN (?, ?)",
        "started_utc >= ? AND port = ? AND outcome = ?", "port = ? AND COALESCE(outcome, '') IN (?, ?)",
        "campaign = ?"}) {
    QSqlQuery plan(direct.Db());
    const std::string sql = "EXPLAIN QUERY PLAN SELECT * FROM flash_records WHERE " + where + page;
    ASSERT_TRUE(plan.prepare(QString::fromStdString(sql)));
    for (int i = 0; i < static_cast<int>(std::count(sql.begin(), sql.end(), '?')); ++i)
      plan.addBindValue("x");
    ASSERT_TRUE(plan.exec()) << sql;
    std::string steps;
    while (plan.next()) steps += plan.value(3).toString().toStdString() + "; ";
    EXPECT_EQ(steps.find("SEARCH flash_records USING INDEX"), 0u) << where << ": " << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << where << ": " << steps;
  }
}

}  // namespace
}  // namespace quorlix
