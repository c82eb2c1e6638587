// The SQLite store as a technician handles it: a plain copy of the file holds
// every record reported written, a backup is consistent while another
// process writes, a store moved, removed or replaced mid-session gets the
// next record at its path; and a failure names its cause (locked, full, out
// of descriptors). Also how --records names a store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <fstream>

#include "LanguageSupport.h"
#include "ProgramRun.h"
#include "RecordsSupport.h"
#include "SimSupport.h"
#include "StoreHolder.h"

namespace quorlix {
namespace {

using test::ListAll;
using test::SampleRecord;
using test::SqliteTarget;

constexpr std::chrono::seconds kSafetyTimeout{120};

// SQLite's own verdict on a file, read as another program would.
std::string IntegrityOf(const std::string& File) {
  const QString name = "integrity-" + QString::fromStdString(NewRecordId());
  std::string verdict;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(File));
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (db.open()) {
      QSqlQuery query("PRAGMA integrity_check", db);
      verdict = query.next() ? query.value(0).toString().toStdString() : "no answer";
    } else {
      verdict = "cannot open";
    }
  }
  QSqlDatabase::removeDatabase(name);
  return verdict;
}

TEST(RecordStoreFile, ACopyOfTheMainFileAloneHoldsEveryRecordReportedWritten) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  // One writer for the session, as a station keeps it: its connection stays
  // open, and with it the write-ahead log.
  TRecordWriter writer(SqliteTarget(file));
  std::vector<TFlashRecord> written;
  for (int i = 0; i < 3; ++i) {
    written.insert(written.begin(), SampleRecord(i));
    ASSERT_EQ(writer.Keep(written.front()).State, TRecordState::rsWritten);
    const std::string copy = dir.File("copy-" + std::to_string(i) + ".sqlite");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(copy)));
    EXPECT_EQ(ListAll(SqliteTarget(copy)), written) << "after record " << i;
  }
}

TEST(RecordStoreFile, ABackupIsConsistentWhileAnotherProcessWrites) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  ASSERT_EQ(TRecordWriter(SqliteTarget(file)).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
  constexpr int kRecords = 300;
  test::TProgramProcess writer(test::RecordsWriterProgram(), {file, std::to_string(kRecords), "W"});
  std::size_t lastCount = 0;
  int backups = 0;
  const auto linesSoFar = [&] {
    const std::string out = writer.OutSoFar();
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  };
  for (const auto giveUpAt = std::chrono::steady_clock::now() + kSafetyTimeout;
       linesSoFar() < kRecords && std::chrono::steady_clock::now() < giveUpAt; ++backups) {
    const std::string copy = dir.File("backup-" + std::to_string(backups) + ".sqlite");
    TRecordStore store(SqliteTarget(file));
    ASSERT_EQ(store.OpenForReading(), std::nullopt);
    ASSERT_EQ(store.Backup(copy), std::nullopt);
    EXPECT_EQ(IntegrityOf(copy), "ok") << copy;
    const std::size_t count = ListAll(SqliteTarget(copy)).size();
    EXPECT_GE(count, lastCount) << copy;
    lastCount = count;
  }
  const auto done = writer.Wait(kSafetyTimeout);
  ASSERT_EQ(done.ExitStatus, 0) << done.Out << done.Err;
  EXPECT_GT(backups, 1) << "no backup was taken while the writer wrote";

  const std::string last = dir.File("last.sqlite");
  const auto run =
      test::RunProgram(test::QuorlixProgram(),
                       {"records", "--lang", "en", "--records", file, "--backup", last}, kSafetyTimeout);
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_NE(run.Out.find("backed up to " + last), std::string::npos) << run.Out;
  const auto all = ListAll(SqliteTarget(file));
  EXPECT_EQ(all.size(), kRecords + 1u);
  EXPECT_EQ(ListAll(SqliteTarget(last)), all);
}

TEST(RecordStoreFile, ABackupIsRefusedWhereItCannotBeOne) {
  test::TLanguageScope english(TLanguage::lgEnglish);
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  ASSERT_EQ(TRecordWriter(SqliteTarget(file)).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
  const std::string existing = dir.File("existing");
  { std::ofstream(existing) << "precious"; }
  const struct {
    const char* Name;
    TRecordsTarget Target;
    std::string Copy;
    const char* Words;
  } cases[] = {
      {"over a file", SqliteTarget(file), existing, "exists already"},
      {"of a store not made yet", SqliteTarget(dir.File("none.sqlite")), dir.File("copy"),
       "nothing to back up"},
      {"of a PostgreSQL store",
       std::get<TRecordsTarget>(ParseRecordsTarget("postgresql://bench@127.0.0.1:1/flash", false)),
       dir.File("copy"), "pg_dump"},
  };
  for (const auto& c : cases) {
    // Nothing listens on port 1: the PostgreSQL store is refused unasked.
    const auto problem = TRecordStore(c.Target).Backup(c.Copy);
    ASSERT_TRUE(problem) << c.Name;
    EXPECT_EQ(problem->Kind, TProblemKind::pkStore) << c.Name;
    EXPECT_NE(problem->Text.find(c.Words), std::string::npos) << c.Name << ": " << *problem;
  }
  EXPECT_EQ(test::FileBytes(existing), "precious");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("copy"))));
}

TEST(RecordStoreFile, AStoreMovedRemovedOrReplacedMidSessionGetsTheNextRecordAtItsPath) {
  test::TLanguageScope english(TLanguage::lgEnglish);
  const struct {
    const char* Name;
    const char* Words;
  } cases[] = {{"moved", "moved or removed"}, {"removed", "moved or removed"}, {"replaced", "replaced"}};
  for (const auto& c : cases) {
    test::TSimTempDir dir;
    const std::string file = dir.File("records.sqlite");
    const std::string other = dir.File("other.sqlite");
    const TFlashRecord theirs = SampleRecord(9, "/dev/ttyOther");
    ASSERT_EQ(TRecordWriter(SqliteTarget(other)).Keep(theirs).State, TRecordState::rsWritten);
    TRecordWriter session(SqliteTarget(file));
    const TFlashRecord first = SampleRecord(0), second = SampleRecord(1);
    ASSERT_EQ(session.Keep(first).State, TRecordState::rsWritten) << c.Name;
    const std::string name = c.Name;
    if (name == "moved") {
      ASSERT_EQ(::rename(file.c_str(), dir.File("moved.sqlite").c_str()), 0);
    }
    if (name == "removed") {
      ASSERT_EQ(::unlink(file.c_str()), 0);
    }
    if (name == "replaced") {
      ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
    }

    const TKeepResult kept = session.Keep(second);
    EXPECT_EQ(kept.State, TRecordState::rsWritten) << c.Name << ": " << kept.Problem;
    EXPECT_NE(kept.Problem.find(c.Words), std::string::npos) << c.Name << ": " << kept.Problem;
    EXPECT_NE(kept.Problem.find(file), std::string::npos) << c.Name << ": " << kept.Problem;
    const std::vector<TFlashRecord> atPath =
        name == "replaced" ? std::vector<TFlashRecord>{theirs, second} : std::vector<TFlashRecord>{second};
    EXPECT_EQ(ListAll(SqliteTarget(file)), atPath) << c.Name;
    if (name == "moved") {
      EXPECT_EQ(ListAll(SqliteTarget(dir.File("moved.sqlite"))), std::vector{first});
    }
    // Said once: the next record goes on quietly.
    const TKeepResult next = session.Keep(SampleRecord(2));
    EXPECT_EQ(next.State, TRecordState::rsWritten) << c.Name;
    EXPECT_EQ(next.Problem, "") << c.Name;
  }
}

// What records-writer printed for its one record.
std::string WriterSays(const test::TProgramResult& Run) {
  return Run.Out + Run.Err;
}

TEST(RecordStoreFile, AFailureNamesItsCause) {
  test::TLanguageScope english(TLanguage::lgEnglish);
  test::TSimTempDir dir;
  {
    SCOPED_TRACE("locked by another program");
    const std::string file = dir.File("held.sqlite");
    ASSERT_EQ(TRecordWriter(SqliteTarget(file)).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
    test::TStoreHolder holder(file);
    ASSERT_TRUE(holder.Held()) << holder.Error();
    const auto start = std::chrono::steady_clock::now();
    const TKeepResult kept = TRecordWriter(SqliteTarget(file)).Keep(SampleRecord(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, TRecordKeeper::kAnswerWithin);
    EXPECT_EQ(kept.State, TRecordState::rsPending);
    EXPECT_NE(kept.Problem.find("the store is locked by another program"), std::string::npos) << kept.Problem;
    EXPECT_TRUE(holder.Release());
  }
  {
    SCOPED_TRACE("out of descriptors");
    const auto run = test::RunProgram(test::RecordsWriterProgram(), {dir.File("fds.sqlite"), "1", "P"},
                                      kSafetyTimeout, {"RECORDS_WRITER_NO_DESCRIPTORS=1"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(WriterSays(run).find("too many open files"), std::string::npos) << WriterSays(run);
    EXPECT_EQ(WriterSays(run).find("driver is not installed"), std::string::npos) << WriterSays(run);
  }
  {
    SCOPED_TRACE("a full disk");
    // A small file system of its own, filled up, in a mount namespace of
    // the writer's own.
    const std::string folder = dir.File("small");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto run = test::RunProgram("/usr/bin/unshare",
                                      {"-m", "sh", "-c",
                                       "mount -t tmpfs -o size=256k none \"$1\" || exit 99; dd if=/dev/zero "
                                       "of=\"$1/filler\" bs=4k 2>/dev/null; "
                                       "exec \"$2\" \"$1/records.sqlite\" 1 P",
                                       "sh", folder, test::RecordsWriterProgram()},
                                      kSafetyTimeout);
    if (run.ExitStatus == 99 || run.ExitStatus == test::kCannotStart)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << run.Err;
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(WriterSays(run).find("the disk is full"), std::string::npos) << WriterSays(run);
  }
}

TEST(RecordStoreFile, RecordsNamesAStoreByFileUrlOrService) {
  const auto parsed = [](const std::string& Value) { return ParseRecordsTarget(Value, false); };
  const struct {
    std::string Value;
    std::string Described;  // empty: refused
    std::string Password;
    std::string Service;
  } cases[] = {
      {"postgresql://bench@db:5433/flash", "postgresql://bench@db:5433/flash", "", ""},
      {"postgresql://bench:s%40cret@db/flash", "postgresql://bench@db:5432/flash", "s@cret", ""},
      {"postgresql:///?service=bench", "postgresql:///?service=bench", "", "bench"},
      {"postgresql://bench@db/flash?service=line-2", "postgresql://bench@db/flash?service=line-2", "",
       "line-2"},
      {"postgresql:///?service=a%20b", "", "", ""},
      {"postgresql:///?service=a;host=evil", "", "", ""},
      {"postgresql:///?service=", "", "", ""},
      {"postgresql:///?service=x&sslmode=disable", "", "", ""},
      {"postgresql://db/flash?sslmode=require", "", "", ""},
      {"postgresql:///flash", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto target = parsed(c.Value);
    if (c.Described.empty()) {
      EXPECT_TRUE(std::holds_alternative<TProblem>(target)) << c.Value;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TRecordsTarget>(target))
        << c.Value << ": " << std::get<TProblem>(target);
    const auto& t = std::get<TRecordsTarget>(target);
    EXPECT_EQ(t.Describe(), c.Described) << c.Value;
    EXPECT_EQ(t.Password, c.Password) << c.Value;
    EXPECT_EQ(t.PasswordInUrl, !c.Password.empty()) << c.Value;
    EXPECT_EQ(t.Service, c.Service) << c.Value;
  }
}

}  // namespace
}  // namespace quorlix
