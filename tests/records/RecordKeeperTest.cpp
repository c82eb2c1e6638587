// The keeper answers each run within its bound whatever holds the store or
// the spool, counts a record once, and loses none: what neither the store nor
// the spool took waits in the journal for the next program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <memory>

#include "KorvLockedFile.h"
#include "RecordKeeper.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::ListAll;
using test::SampleRecord;
using test::SqliteTarget;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kSafetyTimeout{60};

// Holds File's write lock from a connection of this process. (Another
// process would do as well, but Qt starts one in a way ThreadSanitizer
// cannot follow, and then misreads this process's own locks.)
class TInProcessHolder {
 public:
  explicit TInProcessHolder(const std::string& File) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kName);
    db.setDatabaseName(QString::fromStdString(File));
    Held_ = db.open() && QSqlQuery("BEGIN EXCLUSIVE", db).isActive();
  }
  ~TInProcessHolder() { Release(); }
  bool Held() const { return Held_; }
  void Release() {
    if (!QSqlDatabase::contains(kName)) return;
    {
      QSqlDatabase db = QSqlDatabase::database(kName);
      QSqlQuery("ROLLBACK", db);
      db.close();
    }
    QSqlDatabase::removeDatabase(kName);
  }

 private:
  static constexpr const char* kName = "holder";
  bool Held_ = false;
};

template <class TDone>
bool PumpUntil(TDone Done) {
  for (const auto giveUpAt = Clock::now() + kSafetyTimeout; !Done() && Clock::now() < giveUpAt;)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return Done();
}

TEST(RecordKeeper, AHeldStoreAndAHeldSpoolNeitherHoldUpTheAnswerNorDoubleTheRecord) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const TRecordsTarget target = SqliteTarget(file);
  ASSERT_EQ(TRecordWriter(target).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(RecordsFolder())));
  TInProcessHolder holder(file);
  ASSERT_TRUE(holder.Held());
  {
    // Another program is emptying the spool into the store meanwhile.
    auto draining =
        std::make_unique<TLockedFile>(target.SpoolPath(), TFileAccess::faAppend, TFileLock::flExclusive);
    ASSERT_TRUE(draining->IsOpen());
    TRecordKeeper keeper(target);
    std::optional<TKeepResult> told;
    Clock::time_point toldAt;
    const auto kept = Clock::now();
    keeper.Keep(SampleRecord(1), [&](const TKeepResult& Result) {
      told = Result;
      toldAt = Clock::now();
    });
    ASSERT_TRUE(PumpUntil([&] { return told.has_value(); }));
    EXPECT_LE(toldAt - kept, TRecordKeeper::kAnswerWithin);
    EXPECT_EQ(told->State, TRecordState::rsPending);
    EXPECT_NE(told->Problem.find(file), std::string::npos) << told->Problem;
    draining.reset();
    holder.Release();
  }
  // Once, in the store or in the spool, never in both.
  EXPECT_EQ(ListAll(target).size() + TRecordSpool(target.SpoolPath()).Read().size(), 2u);
  EXPECT_EQ(TRecordWriter(target).Flush().State, TRecordState::rsWritten);
  EXPECT_EQ(ListAll(target).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(target.SpoolPath()));
}

TEST(RecordKeeper, ARecordNeitherTheStoreNorTheSpoolTookWaitsInTheJournalForTheNextProgram) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const TRecordsTarget target = SqliteTarget(file);
  ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(RecordsFolder())));
  ASSERT_EQ(::mkdir(target.SpoolPath().c_str(), 0755), 0);
  const TFlashRecord record = SampleRecord(0);
  {
    TRecordKeeper keeper(target);
    std::optional<TKeepResult> told;
    keeper.Keep(record, [&](const TKeepResult& Result) { told = Result; });
    ASSERT_TRUE(PumpUntil([&] { return told.has_value(); }));
    EXPECT_EQ(told->State, TRecordState::rsPending) << told->Problem;
  }
  ASSERT_EQ(::rmdir(file.c_str()), 0);
  ASSERT_EQ(::rmdir(target.SpoolPath().c_str()), 0);
  // The next program (its keeper, before any run of its own) writes it.
  { TRecordKeeper next(target); }
  EXPECT_EQ(ListAll(target), std::vector<TFlashRecord>{record});
}

}  // namespace
}  // namespace quorlix
