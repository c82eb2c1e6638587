// An SQLite store that the program of schema 1 made: listing reads it as it
// is, the first writer brings it to schema 2 in place and every old record
// survives, and two writers that find it at once add the column only once.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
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
    EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), 2);
    std::vector<std::string> columns = direct.Columns();
    ASSERT_EQ(columns.size(), 21u);
    EXPECT_EQ(columns.back(), "reason TEXT");
    columns.pop_back();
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
  EXPECT_EQ(test::StoredSchemaVersion(direct.Db()), 2);
  EXPECT_EQ(direct.Columns().size(), 21u);
}

}  // namespace
}  // namespace quorlix
