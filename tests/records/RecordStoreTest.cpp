// The records store on SQLite: what goes in comes out, listed newest first
// and filtered; scripts read CSV and JSON lines back; a store that cannot
// take a record leaves it in the spool until one can, never twice; a store
// from a newer program is refused untouched; two writers lose nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <fstream>
#include <set>

#include "LanguageSupport.h"
#include "ProgramRun.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::FileBytes;
using test::ListAll;
using test::SampleRecord;
using test::SparseRecord;
using test::SqliteTarget;

// Drives the SQLite store through its layers: TRecordStore directly, TRecordWriter with its
// fallback to the spool, and the command line program as a child process. Each case works in its
// own temporary folder, so whole listings can be compared without a filter. Most cases write
// first, then change the file or its path behind the store's back, and check both the reported
// state and what is left in the store and the spool. The number passed to SampleRecord and
// SparseRecord is the start minute, which fixes the expected order.
constexpr std::chrono::seconds kSafetyTimeout{120};

// Runs SQL on an SQLite file directly, as another program would.
void ExecSql(const std::string& File, const std::vector<QString>& Statements) {
  // Qt keeps connections in a table by name for the whole process, and adding a name again
  // replaces the earlier connection. A fresh id avoids that.
  const QString name = "direct-" + QString::fromStdString(NewRecordId());
  {
    // The inner block destroys the query and the handle before removeDatabase; Qt warns and leaves
    // queries unusable if a connection is removed while still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(File));
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(db.open());
    for (const QString& statement : Statements) {
      QSqlQuery query(db);
      EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

TEST(RecordStore, EveryFieldSurvivesTheStoreAndTheSpoolLine) {
  test::TSimTempDir dir;
  const TRecordsTarget target = SqliteTarget(dir.File("records.sqlite"));
  // Minute 2 stands before minute 1, so the vector is already in listing order and can be compared
  // as it is.
  const std::vector<TFlashRecord> records = {SparseRecord(2), SampleRecord(1)};
  TRecordStore store(target);
  ASSERT_EQ(store.OpenForWriting(), std::nullopt);
  ASSERT_EQ(store.Insert(records), std::nullopt);
  EXPECT_EQ(ListAll(target), records);
  // The spool's text form is checked without a file: each record goes to a JSON line and back,
  // including the values the sparse one leaves unset.
  for (const TFlashRecord& r : records) EXPECT_EQ(RecordFromJsonLine(RecordJsonLine(r)), r);
  // Valid JSON is not enough: a line with nothing but an id is turned down instead of giving a
  // half-filled record.
  EXPECT_EQ(RecordFromJsonLine("{\"id\":\"x\"}"), std::nullopt);
}

TEST(RecordStore, ListsNewestFirstAndFilters) {
  test::TSimTempDir dir;
  const TRecordsTarget target = SqliteTarget(dir.File("records.sqlite"));
  // Minutes 0..5; two ports; outcomes mixed.
  std::vector<TFlashRecord> records = {
      SampleRecord(0, "/dev/ttyUSB0", "written"),         SampleRecord(1, "/dev/ttyUSB1", "failed"),
      SampleRecord(2, "/dev/ttyUSB0", "already-current"), SampleRecord(3, "/dev/ttyUSB1", "written"),
      SampleRecord(4, "/dev/ttyUSB0", "written"),         SampleRecord(5, "/dev/ttyUSB1", "time-out")};
  {
    TRecordStore store(target);
    ASSERT_EQ(store.OpenForWriting(), std::nullopt);
    // Stored out of order: the listing sorts.
    ASSERT_EQ(store.Insert({records[3], records[0], records[5]}), std::nullopt);
    ASSERT_EQ(store.Insert({records[1], records[4], records[2]}), std::nullopt);
  }
  const auto minutes = [](const std::vector<TFlashRecord>& Listed) {
    std::vector<int> result;
    for (const auto& r : Listed) result.push_back(std::stoi(r.StartedUtc.substr(14, 2)));
    return result;
  };
  const struct {
    const char* Name;
    std::optional<std::string> Since;
    std::string Port;
    std::string Outcome;
    std::vector<int> Minutes;
  } cases[] = {
      {"all", std::nullopt, "", "", {5, 4, 3, 2, 1, 0}},
      {"since, UTC", "2024-05-01T10:03:00Z", "", "", {5, 4, 3}},
      {"since, other zone", "2024-05-01T12:04+02:00", "", "", {5, 4}},
      {"since a date", "2024-05-02", "", "", {}},
      {"port", std::nullopt, "/dev/ttyUSB0", "", {4, 2, 0}},
      {"outcome", std::nullopt, "", "written", {4, 3, 0}},
      {"all three", "2024-05-01T10:01Z", "/dev/ttyUSB1", "written", {3}},
  };
  for (const auto& c : cases) {
    TRecordFilter filter;
    if (c.Since) {
      filter.Since = ParseSinceTime(*c.Since);
      ASSERT_TRUE(filter.Since) << c.Name;
    }
    filter.Port = c.Port;
    if (!c.Outcome.empty()) filter.Outcomes = {c.Outcome};
    EXPECT_EQ(minutes(ListAll(target, filter)), c.Minutes) << c.Name;
  }
  EXPECT_EQ(ParseSinceTime("soon"), std::nullopt);
  EXPECT_EQ(ParseSinceTime("2024-13-01"), std::nullopt);
}

// What Python's csv and json modules read from `quorlix records`.
QJsonArray PythonReads(const std::string& Script, const std::string& File) {
  // With -c, Python puts the next argument into sys.argv[1], which is where the scripts expect the
  // file.
  const auto run = test::RunProgram("/usr/bin/python3", {"-c", Script, File}, kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  // Output that is not a JSON array gives an empty array here, which the caller's row count then
  // catches.
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).array();
}

TEST(RecordStore, CsvAndJsonLinesReadBackInPython) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const std::vector<TFlashRecord> records = {SampleRecord(1), SparseRecord(0)};
  {
    TRecordStore store(SqliteTarget(file));
    ASSERT_EQ(store.OpenForWriting(), std::nullopt);
    ASSERT_EQ(store.Insert(records), std::nullopt);
  }
  for (const char* form : {"--csv", "--json"}) {
    const auto listed =
        test::RunProgram(test::QuorlixProgram(), {"records", "--records", file, form}, kSafetyTimeout);
    ASSERT_EQ(listed.ExitStatus, 0) << listed.Err;
    const std::string out = dir.File(std::string("out") + form);
    std::ofstream(out, std::ios::binary) << listed.Out;
    const bool csv = std::string(form) == "--csv";
    const QJsonArray rows =
        csv ? PythonReads(
                  "import csv, json, sys\n"
                  "print(json.dumps(list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))))",
                  out)
            : PythonReads(
                  "import json, sys\n"
                  "print(json.dumps([json.loads(l) for l in open(sys.argv[1], encoding='utf-8')]))",
                  out);
    ASSERT_EQ(rows.size(), 2) << form << "\n" << listed.Out;
    for (int i = 0; i < 2; ++i) {
      const QJsonObject row = rows[i].toObject();
      const TFlashRecord& r = records[static_cast<std::size_t>(i)];
      EXPECT_EQ(row["id"].toString().toStdString(), r.Id) << form;
      EXPECT_EQ(row["hint"].toString().toStdString(), r.Hint) << form;
      EXPECT_EQ(row["image_file"].toString().toStdString(), r.ImageFile) << form;
      EXPECT_EQ(row["port"].toString().toStdString(), r.Port) << form;
      EXPECT_EQ(row["reason"].toString().toStdString(), r.Reason) << form;
      // CSV has text only; an unknown value is an empty cell there and null in JSON.
      const QJsonValue variant = row["variant"];
      if (csv)
        EXPECT_EQ(variant.toString().toStdString(), r.Variant ? std::to_string(*r.Variant) : "") << form;
      else
        EXPECT_EQ(variant.isNull() ? -1 : variant.toInt(), r.Variant.value_or(-1)) << form;
      const double seconds = csv ? row["seconds"].toString().toDouble() : row["seconds"].toDouble();
      EXPECT_DOUBLE_EQ(seconds, r.Seconds) << form;
    }
  }
}

TEST(RecordStore, AStoreFromANewerProgramIsRefusedAndLeftUnaltered) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const TRecordsTarget target = SqliteTarget(file);
  // Lets the program create a proper store first, so that the version number is the thing that
  // makes it unacceptable later.
  ASSERT_EQ(TRecordWriter(target).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
  // Leaving WAL mode moves all content into the main file, so the byte comparison below covers the
  // whole store. The version is set to one above what this program knows, and the extra table
  // stands for a later schema.
  ExecSql(file, {"PRAGMA journal_mode=DELETE",
                 QString("UPDATE quorlix_meta SET value = '%1' WHERE key = 'schema_version'")
                     .arg(TRecordStore::kSchemaVersion + 1),
                 "CREATE TABLE added_later (x INTEGER)"});
  const QByteArray before = FileBytes(file);
  ASSERT_FALSE(before.isEmpty());

  // Refusal must not lose the record: the writer reports it as pending and gives the reason in
  // German.
  const TKeepResult kept = TRecordWriter(target).Keep(SampleRecord(1));
  EXPECT_EQ(kept.State, TRecordState::rsPending);
  EXPECT_NE(kept.Problem.find("neueren Programm"), std::string::npos) << kept.Problem;
  // Reading is refused as well, with exit status 1 and the same reason on the error stream.
  const auto listed =
      test::RunProgram(test::QuorlixProgram(), {"records", "--records", file}, kSafetyTimeout);
  EXPECT_EQ(listed.ExitStatus, 1);
  EXPECT_NE(listed.Err.find("neueren Programm"), std::string::npos) << listed.Err;

  // Checked after both the write and the listing, so neither attempt may have changed a byte.
  EXPECT_EQ(FileBytes(file), before);
  // Only the second record is waiting; the first went into the store before its version was
  // raised.
  EXPECT_EQ(TRecordSpool(target.SpoolPath()).Read().size(), 1u);
}

// Named by mistake, another program's file comes out as it went in: no
// table added, the journal mode kept, no journal left beside it.
TEST(RecordStore, AFileOfAnotherProgramIsRefusedAndLeftUnaltered) {
  test::TLanguageScope english(TLanguage::lgEnglish);
  test::TSimTempDir dir;
  const std::string theirs = dir.File("theirs.sqlite");
  ExecSql(theirs, {"CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('kept')"});
  const std::string mixed = dir.File("mixed.sqlite");
  ASSERT_EQ(TRecordWriter(SqliteTarget(mixed)).Keep(SampleRecord(0)).State, TRecordState::rsWritten);
  ExecSql(mixed, {"PRAGMA journal_mode=DELETE", "CREATE TABLE invoices (n INTEGER)"});
  const std::string text = dir.File("notes.txt");
  { std::ofstream(text) << "shopping list\n"; }
  const struct {
    const char* Name;
    std::string File;
    const char* Words;
  } cases[] = {
      {"their tables only", theirs, "holds tables of another program (notes)"},
      {"theirs beside ours", mixed, "holds tables of another program (invoices)"},
      {"not SQLite at all", text, "is not an SQLite database"},
  };
  for (const auto& c : cases) {
    const QByteArray before = FileBytes(c.File);
    const TKeepResult kept = TRecordWriter(SqliteTarget(c.File)).Keep(SampleRecord(1));
    EXPECT_EQ(kept.State, TRecordState::rsPending) << c.Name;
    EXPECT_NE(kept.Problem.find(c.Words), std::string::npos) << c.Name << ": " << kept.Problem;
    const auto listed = test::RunProgram(test::QuorlixProgram(),
                                         {"records", "--lang", "en", "--records", c.File}, kSafetyTimeout);
    EXPECT_EQ(listed.ExitStatus, 1) << c.Name;
    EXPECT_NE(listed.Err.find(c.Words), std::string::npos) << c.Name << ": " << listed.Err;
    EXPECT_EQ(FileBytes(c.File), before) << c.Name;
    for (const char* beside : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(QFile::exists(QString::fromStdString(c.File + beside))) << c.Name << beside;
  }
}

// Running as root here, a read-only mode bit stops nothing; these are the
// stores that refuse root too.
TEST(RecordStore, AStoreThatCannotBeWrittenLeavesTheRecordInTheSpool) {
  test::TSimTempDir dir;
  const std::string corrupt = dir.File("corrupt.sqlite");
  {
    std::ofstream out(corrupt, std::ios::binary);
    // The bytes run 1, 8, 15 and so on, so the file lacks the header text SQLite looks for and is
    // rejected as not being a database.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i * 7 + 1));
  }
  const QByteArray corruptBytes = FileBytes(corrupt);
  ASSERT_EQ(::mkdir(dir.File("a-directory").c_str(), 0755), 0);
  { std::ofstream(dir.File("a-file")) << "x"; }
  // Each path fails in its own way: a directory cannot be opened as a database, the corrupt file
  // has no valid header, and nothing can be created below a regular file.
  const struct {
    const char* Name;
    std::string File;
  } cases[] = {
      {"a directory", dir.File("a-directory")},
      {"a corrupt file", corrupt},
      {"a folder that is a file", dir.File("a-file/records.sqlite")},
  };
  for (const auto& c : cases) {
    const TRecordsTarget target = SqliteTarget(c.File);
    const TFlashRecord record = SampleRecord(0);
    const TKeepResult kept = TRecordWriter(target).Keep(record);
    EXPECT_EQ(kept.State, TRecordState::rsPending) << c.Name;
    // The message has to name the store's path, so that the user can tell which store failed.
    EXPECT_NE(kept.Problem.find(c.File), std::string::npos) << c.Name << ": " << kept.Problem;
    // Exactly this one record, so each store path has its own spool. For the path below a regular
    // file the spool must also lie elsewhere, since nothing can be written there.
    EXPECT_EQ(TRecordSpool(target.SpoolPath()).Read(), std::vector<TFlashRecord>{record}) << c.Name;
  }
  // The failed attempt must neither repair nor overwrite a file it cannot read.
  EXPECT_EQ(FileBytes(corrupt), corruptBytes);
}

TEST(RecordStore, SpooledRecordsAreWrittenOnceByTheNextRunThatCan) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  const TRecordsTarget target = SqliteTarget(file);
  const TRecordSpool spool(target.SpoolPath());
  ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
  const TFlashRecord first = SampleRecord(0);
  EXPECT_EQ(TRecordWriter(target).Keep(first).State, TRecordState::rsPending);
  // Spooled again (a journal recovered twice, say): still one record waits.
  ASSERT_EQ(spool.Append(first), std::nullopt);
  ASSERT_EQ(spool.Read().size(), 1u);

  ASSERT_EQ(::rmdir(file.c_str()), 0);
  const TFlashRecord second = SampleRecord(1);
  EXPECT_EQ(TRecordWriter(target).Keep(second).State, TRecordState::rsWritten);
  EXPECT_EQ(ListAll(target), (std::vector<TFlashRecord>{second, first}));
  EXPECT_TRUE(spool.Read().empty());

  EXPECT_EQ(TRecordWriter(target).Keep(SampleRecord(2)).State, TRecordState::rsWritten);
  EXPECT_EQ(ListAll(target).size(), 3u);
}

TEST(RecordStore, TwoProcessesWritingOneFileAtOnceLoseNothing) {
  test::TSimTempDir dir;
  const std::string file = dir.File("records.sqlite");
  constexpr int kEach = 40;
  // The second writer starts before the first is waited for, so both can contend for the file's
  // lock. "A" and "B" end up as the port of their records.
  test::TProgramProcess a(test::RecordsWriterProgram(), {file, std::to_string(kEach), "A"});
  test::TProgramProcess b(test::RecordsWriterProgram(), {file, std::to_string(kEach), "B"});
  const auto ra = a.Wait(kSafetyTimeout);
  const auto rb = b.Wait(kSafetyTimeout);
  EXPECT_EQ(ra.ExitStatus, 0) << ra.Out << ra.Err;
  EXPECT_EQ(rb.ExitStatus, 0) << rb.Out << rb.Err;
  const auto records = ListAll(SqliteTarget(file));
  std::set<std::string> ids;
  std::map<std::string, int> perPort;
  for (const auto& r : records) {
    ids.insert(r.Id);
    ++perPort[r.Port];
  }
  // 2 times 40 rows, with as many different ids: the first count finds lost rows, the second finds
  // doubled ones.
  EXPECT_EQ(records.size(), 2u * kEach);
  EXPECT_EQ(ids.size(), 2u * kEach);
  // The count for each side shows that a shortfall in one writer was not made up by extra rows
  // from the other.
  EXPECT_EQ(perPort["A"], kEach);
  EXPECT_EQ(perPort["B"], kEach);
}

// The spool (and the journal beside it) belongs to the store, not to the
// words that named it.
TEST(RecordsTarget, TheSpoolFollowsTheStoreNotItsSpelling) {
  test::TSimTempDir dir;
  ASSERT_EQ(::mkdir(dir.File("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("b").c_str(), 0755), 0);
  { std::ofstream(dir.File("a/r.sqlite")) << ""; }
  ASSERT_EQ(::symlink(dir.File("a/r.sqlite").c_str(), dir.File("link.sqlite").c_str()), 0);
  const QString before = QDir::currentPath();
  const auto spoolIn = [&](const std::string& Folder, const std::string& Value) {
    EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(Folder)));
    const auto parsed = ParseRecordsTarget(Value, false);
    EXPECT_TRUE(std::holds_alternative<TRecordsTarget>(parsed)) << Value;
    const std::string spool = std::get<TRecordsTarget>(parsed).SpoolPath();
    QDir::setCurrent(before);
    return spool;
  };
  const std::string a = dir.File("a");
  const std::string b = dir.File("b");
  const struct {
    const char* Name;
    std::string One;
    std::string Other;
    bool Same;
  } cases[] = {
      {"one name from two folders", spoolIn(a, "r.sqlite"), spoolIn(b, "r.sqlite"), false},
      {"relative and absolute", spoolIn(a, "r.sqlite"), spoolIn(b, a + "/r.sqlite"), true},
      {"a detour", spoolIn(a, "./r.sqlite"), spoolIn(b, "../a/../a/r.sqlite"), true},
      {"a link to it", spoolIn(a, "r.sqlite"), spoolIn(b, "../link.sqlite"), true},
      {"a file not made yet", spoolIn(b, "new.sqlite"), spoolIn(a, "../b/new.sqlite"), true},
      {"the password", spoolIn(a, "postgresql://bench:one@DB.example:5432/flash"),
       spoolIn(b, "postgresql://bench:two@db.example/flash"), true},
      {"another database", spoolIn(a, "postgresql://bench@db.example/flash"),
       spoolIn(a, "postgresql://bench@db.example/flash2"), false},
      {"another port", spoolIn(a, "postgresql://bench@db.example/flash"),
       spoolIn(a, "postgresql://bench@db.example:5433/flash"), false},
      {"another user", spoolIn(a, "postgresql://bench@db.example/flash"),
       spoolIn(a, "postgresql://line2@db.example/flash"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.One == c.Other, c.Same) << c.Name << ": " << c.One << " " << c.Other;
}

TEST(RecordWriter, ARecordPendingForOneFolderNeverReachesAnotherFoldersStore) {
  test::TSimTempDir dir;
  ASSERT_EQ(::mkdir(dir.File("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("a/r.sqlite").c_str(), 0755), 0);
  const QString before = QDir::currentPath();
  const auto keepIn = [&](const std::string& Folder, const TFlashRecord& Record) {
    EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(Folder)));
    const TKeepResult kept =
        TRecordWriter(std::get<TRecordsTarget>(ParseRecordsTarget(std::string("r.sqlite"), false)))
            .Keep(Record);
    QDir::setCurrent(before);
    return kept.State;
  };
  const TFlashRecord forA = SampleRecord(0);
  const TFlashRecord forB = SampleRecord(1);
  const TFlashRecord alsoForA = SampleRecord(2);
  EXPECT_EQ(keepIn(dir.File("a"), forA), TRecordState::rsPending);
  EXPECT_EQ(keepIn(dir.File("b"), forB), TRecordState::rsWritten);
  EXPECT_EQ(ListAll(SqliteTarget(dir.File("b/r.sqlite"))), std::vector<TFlashRecord>{forB});
  ASSERT_EQ(::rmdir(dir.File("a/r.sqlite").c_str()), 0);
  EXPECT_EQ(keepIn(dir.File("a"), alsoForA), TRecordState::rsWritten);
  EXPECT_EQ(ListAll(SqliteTarget(dir.File("a/r.sqlite"))), (std::vector<TFlashRecord>{alsoForA, forA}));
}

}  // namespace
}  // namespace quorlix
