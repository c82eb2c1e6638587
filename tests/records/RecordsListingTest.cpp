// `quorlix records` answering a shift's questions: times read and shown in
// local time (the zone set in the child, as a bench PC has it), relative
// times, several outcomes at once, words a person reads in German while
// scripts keep the stable ones, the summary's counts and yield, the
// spreadsheet read back by another program, and a listing that walks the
// store page by page without losing or doubling a record at a page's edge.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <fstream>
#include <sstream>

#include "JsonEvents.h"
#include "ProgramRun.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::JsonEvents;
using test::SampleRecord;
using test::SqliteTarget;

// Fills a scratch SQLite store through TRecordStore, then runs the real program on it as a child
// process and checks its exit status and what it prints. The fixture's Records puts the store
// path, time zone and language in front of a test's own arguments, and Ports builds on it by
// reading the JSON output back into a list of port names. Expected lists are ordered newest start
// first, so comparing them checks order as well as content. The RecordTime and RecordStream tests
// start no child: they call the time parser and the store directly. The store has to be written
// before the command is run on it.
constexpr std::chrono::seconds kSafetyTimeout{120};
// The command's exit statuses.
constexpr int kExitUsage = 64;
constexpr int kExitFailed = 1;

// Gives the shape records hold, such as 2024-05-01T10:00:00.000Z. With the width fixed and the
// zone always UTC, comparing two such texts as strings also compares their times.
std::string UtcText(const QDateTime& Time) {
  return Time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this function,
// and the calling test goes on. The local store object is gone on return, before a test starts the
// child on the same file.
void Store(const std::string& File, const std::vector<TFlashRecord>& Records) {
  TRecordStore store(SqliteTarget(File));
  ASSERT_EQ(store.OpenForWriting(), std::nullopt);
  ASSERT_EQ(store.Insert(Records), std::nullopt);
}

// A table line's cells: they stand two spaces or more apart, and none holds
// two spaces itself.
std::vector<std::string> Cells(const std::string& Line) {
  std::vector<std::string> cells;
  for (std::size_t at = 0; at < Line.size();) {
    // Only two spaces in a row end a cell, so "2024-05-01 12:00:00 +02:00" stays in one piece.
    const std::size_t gap = Line.find("  ", at);
    // On the last cell gap is npos, and npos - at is still larger than what is left, so substr
    // takes the rest of the line.
    cells.push_back(Line.substr(at, gap - at));
    if (gap == std::string::npos) break;
    // Trailing padding makes this npos, which ends the loop without adding an empty last cell.
    at = Line.find_first_not_of(' ', gap);
  }
  return cells;
}

class RecordsListing : public ::testing::Test {
 protected:
  // `quorlix records --records STORE ARGS` in Berlin, in English unless
  // Environment says otherwise.
  test::TProgramResult Records(std::vector<std::string> Args, test::TEnvironmentChanges Environment = {}) {
    // The subcommand and the store path go in front, so a test passes only the options it is
    // about.
    Args.insert(Args.begin(), {"records", "--records", File});
    // The defaults go in front of the test's own entries, which therefore come later in the list
    // and can replace them.
    Environment.insert(Environment.begin(), {"TZ=Europe/Berlin", "LANGUAGE=en"});
    return test::RunProgram(test::QuorlixProgram(), Args, kSafetyTimeout, Environment);
  }
  // Returns the ports in the order the command listed them. A failing run is reported with EXPECT,
  // since ASSERT cannot be used in a function that returns a value.
  std::vector<std::string> Ports(const std::vector<std::string>& Args) {
    std::vector<std::string> args = Args;
    args.push_back("--json");
    const auto run = Records(args);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    std::vector<std::string> ports;
    for (const QJsonObject& o : JsonEvents(run.Out)) ports.push_back(o["port"].toString().toStdString());
    return ports;
  }

  test::TSimTempDir Dir;
  // Initialised from Dir, so it must stay declared after it: members are built in the order of
  // their declaration.
  std::string File = Dir.File("records.sqlite");
};

TEST_F(RecordsListing, TimesAreReadAndShownInLocalTimeWithTheirOffset) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  // The date is taken in Berlin, not in UTC: for the first hour or two after midnight there, the
  // UTC date is still the day before.
  const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(berlin).date();
  const auto at = [&](QDate Day, int Hour, int Minute) {
    return QDateTime(Day, QTime(Hour, Minute), berlin);
  };
  // Each record's port names when it started, Berlin time.
  const std::vector<std::pair<std::string, QDateTime>> runs = {
      {"today-21:30", at(today, 21, 30)},
      {"today-20:25", at(today, 20, 25)},
      {"yesterday-23:00", at(today.addDays(-1), 23, 0)},
      {"3-days-ago", at(today.addDays(-3), 12, 0)}};
  std::vector<TFlashRecord> records;
  for (const auto& [port, started] : runs) {
    TFlashRecord r = SampleRecord(0, port);
    r.StartedUtc = UtcText(started);
    records.push_back(r);
  }
  Store(File, records);

  const std::string day = today.toString(Qt::ISODate).toStdString();
  // In winter 20:30 in Berlin is 19:30 UTC, giving a text like 2027-01-02T19:30:00.000Z. The case
  // below keeps the first 16 characters, up to the minute, and adds Z. Were the Z ignored and
  // 19:30 taken as local time, the 20:25 run would wrongly be listed too.
  const std::string utc2030 = UtcText(at(today, 20, 30));
  // The expected ports hold at whatever time of day the test runs. For "-2d", the moment two days
  // back falls somewhere in the day before yesterday: after the run of three days ago at 12:00 and
  // before yesterday's at 23:00. A date given to --until ends at that day's midnight, so today's
  // runs drop out.
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Ports;
  } cases[] = {
      // A time of day is today's, in local time, not UTC's.
      {{"--since", "21:23"}, {"today-21:30"}},
      {{"--since", "today"}, {"today-21:30", "today-20:25"}},
      {{"--since", "yesterday", "--until", "today"}, {"yesterday-23:00"}},
      {{"--since", day + " 20:30"}, {"today-21:30"}},
      // Z: the same moment written in UTC.
      {{"--since", utc2030.substr(0, 16) + "Z"}, {"today-21:30"}},
      {{"--until", day}, {"yesterday-23:00", "3-days-ago"}},
      {{"--since", "-2d", "--until", "today"}, {"yesterday-23:00"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = c.Ports;
    // Relative times count from now; the runs of today may lie ahead of it.
    EXPECT_EQ(Ports(c.Args), expected) << c.Args[1];
  }

  const auto table = Records({"--since", "21:23"});
  ASSERT_EQ(table.ExitStatus, 0) << table.Err;
  // Berlin is 3600 or 7200 seconds ahead of UTC, so this is 1 or 2 and the text below ends in
  // +01:00 or +02:00 to suit the season.
  const int offset = at(today, 21, 30).offsetFromUtc() / 3600;
  const std::string shown = day + " 21:30:00 +0" + std::to_string(offset) + ":00";
  EXPECT_NE(table.Out.find(shown), std::string::npos) << table.Out;
  // Scripts keep UTC.
  const auto csv = Records({"--since", "21:23", "--csv"});
  EXPECT_NE(csv.Out.find(UtcText(at(today, 21, 30))), std::string::npos) << csv.Out;
}

TEST(RecordTime, EachFormReadsAsTheMomentItNames) {
  // A fixed local time, so the expected moments can be worked out: "-30m" is 13:45:16 the same day
  // and "yesterday" is midnight of 2027-01-01, across the turn of the year. The seconds are not
  // zero, which shows whether a relative time keeps them.
  const QDateTime now(QDate(2027, 1, 2), QTime(14, 15, 16));
  const QDateTime midnight(now.date(), QTime(0, 0));
  // An empty Moment means the text must be refused. That covers a wrong unit, a missing minus
  // sign, an hour or month out of range, a date without its day, and empty text.
  const struct {
    const char* Text;
    std::optional<QDateTime> Moment;
  } cases[] = {
      {"today", midnight},
      {" yesterday ", midnight.addDays(-1)},
      {"-8h", now.addSecs(-8 * 3600)},
      {"-30m", now.addSecs(-30 * 60)},
      {"-2d", now.addDays(-2)},
      {"2026-12-24", QDateTime(QDate(2026, 12, 24), QTime(0, 0))},
      {"21:23", QDateTime(now.date(), QTime(21, 23))},
      {"7:05:09", QDateTime(now.date(), QTime(7, 5, 9))},
      {"2026-12-24 18:00", QDateTime(QDate(2026, 12, 24), QTime(18, 0))},
      {"2026-12-24T18:00:00Z", QDateTime(QDate(2026, 12, 24), QTime(18, 0), Qt::UTC)},
      {"2026-12-24 18:00Z", QDateTime(QDate(2026, 12, 24), QTime(18, 0), Qt::UTC)},
      {"2026-12-24T20:00+02:00", QDateTime(QDate(2026, 12, 24), QTime(18, 0), Qt::UTC)},
      {"soon", std::nullopt},
      {"-8x", std::nullopt},
      {"8h", std::nullopt},
      {"25:00", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = ParseRecordTime(c.Text, now);
    // Must stop the test on a mismatch: the block below checks only read and then dereferences
    // c.Moment.
    ASSERT_EQ(read.has_value(), c.Moment.has_value()) << c.Text;
    if (read) {
      // Compares instants, not their written form, so 20:00+02:00 matches the expected 18:00 UTC.
      EXPECT_EQ(read->toMSecsSinceEpoch(), c.Moment->toMSecsSinceEpoch()) << c.Text;
    }
  }
}

TEST_F(RecordsListing, OutcomesAreTakenAsAListAndUnknownWordsAreRefusedWithTheKnownOnes) {
  Store(File, {SampleRecord(0, "w", "written"), SampleRecord(1, "f", "failed"),
               SampleRecord(2, "d", "device-error"), SampleRecord(3, "u", "unknown"),
               SampleRecord(4, "t", "time-out")});
  // The device error started at 10:02 and the failure at 10:01, so "d" comes first although the
  // option names "failed" first.
  EXPECT_EQ(Ports({"--outcome", "failed,device-error"}), (std::vector<std::string>{"d", "f"}));
  // "unknown" is itself a known outcome, not a word to refuse. Outcome and port must both match.
  EXPECT_EQ(Ports({"--outcome", "unknown", "--port", "u"}), std::vector<std::string>{"u"});

  // Each case must exit with the usage status and name the offending word or option. The comma
  // after "failed" leaves an empty second entry, which the message shows as a pair of quotes.
  const struct {
    std::vector<std::string> Args;
    const char* Named;  // what the message must name
  } refusals[] = {
      {{"--outcome", "failed,great"}, "great"},
      {{"--outcome", "failed,"}, "\"\""},
      {{"--since", "soon"}, "soon"},
      {{"--until", "25:00"}, "25:00"},
      {{"--by", "week"}, "week"},
      {{"--xlsx", Dir.File("x.xlsx"), "--csv"}, "--xlsx"},
      {{"--json", "--csv"}, "--json"},
  };
  for (const auto& c : refusals) {
    const auto run = Records(c.Args);
    EXPECT_EQ(run.ExitStatus, kExitUsage) << c.Named << "\n" << run.Err;
    EXPECT_NE(run.Err.find(c.Named), std::string::npos) << run.Err;
  }
  // One wrong word must bring up the full list of seven outcomes, so the user can correct the call
  // without looking them up.
  const auto refused = Records({"--outcome", "great"});
  for (const char* known :
       {"written", "already-current", "not-written", "device-error", "time-out", "failed", "unknown"})
    EXPECT_NE(refused.Err.find(known), std::string::npos) << refused.Err;
}

TEST_F(RecordsListing, TheGermanTableShowsGermanWordsAndScriptsKeepTheStableOnes) {
  TFlashRecord failed = SampleRecord(1, "/dev/ttyUSB1", "failed");
  TFlashRecord unknown = SampleRecord(0, "/dev/ttyUSB0", "unknown");
  // SampleRecord gives "repeats-exhausted" to any outcome other than "written", so this reason has
  // to be set by hand.
  unknown.Reason = "interrupted-after-write";
  Store(File, {failed, unknown});
  // The language as a German bench PC chooses it.
  const test::TEnvironmentChanges german = {"LANGUAGE", "LANG=de_DE.UTF-8"};
  const auto table = Records({}, german);
  ASSERT_EQ(table.ExitStatus, 0) << table.Err;
  for (const char* word : {"fehlgeschlagen", "Wiederholungen erschöpft", "unbekannt",
                           "nach dem Schreibbefehl unterbrochen", "Ergebnis"})
    EXPECT_NE(table.Out.find(word), std::string::npos) << word << "\n" << table.Out;
  // The stable word must be replaced by the German one, not printed beside it.
  EXPECT_EQ(table.Out.find("repeats-exhausted"), std::string::npos) << table.Out;
  const auto summary = Records({"--summary"}, german);
  EXPECT_NE(summary.Out.find("fehlgeschlagen"), std::string::npos) << summary.Out;
  EXPECT_NE(summary.Out.find("Wiederholungen erschöpft 1"), std::string::npos) << summary.Out;

  for (const char* form : {"--csv", "--json"}) {
    // Run in the same German environment as the table, so a translated word leaking into CSV or
    // JSON would show here.
    const auto script = Records({form}, german);
    EXPECT_NE(script.Out.find("repeats-exhausted"), std::string::npos) << script.Out;
    EXPECT_NE(script.Out.find("interrupted-after-write"), std::string::npos) << script.Out;
    EXPECT_EQ(script.Out.find("fehlgeschlagen"), std::string::npos) << script.Out;
  }
}

TEST_F(RecordsListing, TheTableShowsReasonImageVersionShortShaAndFile) {
  TFlashRecord r = SampleRecord(0, "/dev/ttyUSB0", "failed");
  // Sixteen differing characters and 48 times "e" make the 64 of a SHA-256 in hex. The varied
  // start proves that the table shows the first twelve, 0123456789ab.
  r.ImageSha256 = "0123456789abcdef" + std::string(48, 'e');
  r.ImageFile = "/srv/images/M16CNA-5.31.bin";
  Store(File, {r});
  const auto run = Records({});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string header;
  std::string row;
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_EQ(Cells(header),
            (std::vector<std::string>{"started", "port", "outcome", "reason", "exit", "before", "image",
                                      "SHA-256", "file", "seconds", "blocks", "host"}));
  // The record starts at 10:00 UTC, which is 12:00 in Berlin in May. The file cell holds the name
  // without its folder, and the SHA-256 is cut to twelve characters.
  EXPECT_EQ(Cells(row), (std::vector<std::string>{"2024-05-01 12:00:00 +02:00", "/dev/ttyUSB0", "failed",
                                                  "repeats-exhausted", "1", "5.20", "5.31", "0123456789ab",
                                                  "M16CNA-5.31.bin", "41.250", "645", "bench-3"}));
}

// Runs per port and outcome for the summary: three ports, every kind of ending.
std::vector<TFlashRecord> ShiftRecords() {
  // The tests below rely on these totals: A has 8 runs, B has 5 and C has 1, together 14. By
  // outcome that is 7 written, 3 failed, 2 already current, 1 time-out and 1 unknown. Changing a
  // run here changes the expected counts and yields there.
  std::vector<TFlashRecord> records;
  int n = 0;
  // n rises with each call, so the runs start a minute apart in the order they are added.
  const auto add = [&](const std::string& Port, const std::string& Outcome, const std::string& Reason) {
    TFlashRecord r = SampleRecord(n++, Port, Outcome);
    r.Reason = Reason;
    records.push_back(r);
  };
  for (int i = 0; i < 6; ++i) add("A", "written", "written");
  add("A", "failed", "no-answer");
  add("A", "already-current", "already-current");
  add("B", "written", "unconfirmed");
  add("B", "failed", "no-answer");
  add("B", "failed", "no-answer");
  add("B", "time-out", "guard-time-out");
  add("B", "unknown", "interrupted-after-write");
  add("C", "already-current", "already-current");
  return records;
}

TEST_F(RecordsListing, TheSummaryCountsOutcomesYieldAndReasons) {
  Store(File, ShiftRecords());
  const auto whole = Records({"--summary", "--json"});
  ASSERT_EQ(whole.ExitStatus, 0) << whole.Err;
  const auto total = JsonEvents(whole.Out);
  ASSERT_EQ(total.size(), 1u) << whole.Out;
  EXPECT_TRUE(total[0]["group"].isNull());
  EXPECT_EQ(total[0]["runs"].toInt(), 14);
  const QJsonObject outcomes = total[0]["outcomes"].toObject();
  EXPECT_EQ(outcomes["written"].toInt(), 7);
  EXPECT_EQ(outcomes["already-current"].toInt(), 2);
  EXPECT_EQ(outcomes["failed"].toInt(), 3);
  EXPECT_EQ(outcomes["unknown"].toInt(), 1);
  EXPECT_EQ(outcomes["device-error"].toInt(), 0);
  // 7 written of the 12 that were meant to be written.
  EXPECT_DOUBLE_EQ(total[0]["yield_percent"].toDouble(), 58.3);
  const QJsonArray reasons = total[0]["reasons"].toArray();
  // Only runs that went wrong lend their reasons: no-answer, guard-time-out and
  // interrupted-after-write. "unconfirmed" is missing because its run on B still counts as
  // written.
  ASSERT_EQ(reasons.size(), 3) << whole.Out;
  EXPECT_EQ(reasons[0].toObject()["reason"].toString(), "no-answer");
  EXPECT_EQ(reasons[0].toObject()["count"].toInt(), 3);

  // --by asks for a summary even without --summary. The three ports come first and the total last,
  // its group null.
  const auto byPort = JsonEvents(Records({"--by", "port", "--json"}).Out);
  ASSERT_EQ(byPort.size(), 4u);
  EXPECT_EQ(byPort[0]["group"].toString(), "A");
  EXPECT_EQ(byPort[0]["by"].toString(), "port");
  // A's already-current run does not count, which leaves 6 written of 7. For B below it is 1 of 5.
  EXPECT_DOUBLE_EQ(byPort[0]["yield_percent"].toDouble(), 85.7);
  EXPECT_EQ(byPort[1]["group"].toString(), "B");
  EXPECT_DOUBLE_EQ(byPort[1]["yield_percent"].toDouble(), 20.0);
  // Nothing was meant to be written on C: no yield, not 0 %.
  EXPECT_EQ(byPort[2]["group"].toString(), "C");
  EXPECT_TRUE(byPort[2]["yield_percent"].isNull());
  EXPECT_TRUE(byPort[3]["group"].isNull());

  const auto byReason = JsonEvents(Records({"--summary", "--by", "reason", "--json"}).Out);
  ASSERT_GE(byReason.size(), 2u);
  // Six runs have the reason "written" and three have "no-answer", ahead of the two with
  // "already-current".
  EXPECT_EQ(byReason[0]["group"].toString(), "written");
  EXPECT_EQ(byReason[1]["group"].toString(), "no-answer");

  // The filter works before the counting: A loses its already-current run and shows 7 runs instead
  // of 8. Its yield stays 85.7, since that run never counted towards it.
  const auto csv = Records({"--summary", "--by", "port", "--csv", "--outcome", "failed,written"});
  ASSERT_EQ(csv.ExitStatus, 0) << csv.Err;
  std::istringstream rows(csv.Out);
  std::string line;
  std::getline(rows, line);
  // getline removes only the line feed, so the carriage return of the CSV's line ending is still
  // there to be checked.
  EXPECT_EQ(
      line,
      "group,runs,written,already-current,not-written,device-error,time-out,failed,unknown,yield_percent,"
      "reasons\r");
  std::getline(rows, line);
  EXPECT_EQ(line, "A,7,6,0,0,0,0,1,0,85.7,no-answer=1\r");

  const auto table = Records({"--summary"});
  EXPECT_NE(table.Out.find("58.3"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("no-answer 3, guard-time-out 1, interrupted-after-write 1"), std::string::npos)
      << table.Out;
}

// What openpyxl reads from a workbook: per cell of the first sheet its type
// and value, as JSON; exit 3 when openpyxl is not installed.
constexpr const char* kReadBack = R"(
import json, sys
try:
    import openpyxl
except ImportError:
    sys.exit(3)
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows():
    rows.append([[c.data_type, type(c.value).__name__, str(c.value) if c.value is not None else None] for c in row])
print(json.dumps({"title": sheet.title, "rows": rows}))
)";

// With -c, python puts the path into sys.argv[1]. Exit status 3 becomes an empty object, which the
// caller takes as the sign to skip.
QJsonObject ReadBack(const std::string& Xlsx) {
  const auto run = test::RunProgram("/usr/bin/python3", {"-c", kReadBack, Xlsx}, kSafetyTimeout);
  if (run.ExitStatus == 3) return {};
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object();
}

TEST_F(RecordsListing, TheSpreadsheetHasTypedCellsAndNoFormula) {
  // Port, host and hint begin with =, @ and +, characters a spreadsheet may take as the start of a
  // formula. They must come back unchanged as text.
  TFlashRecord r = SampleRecord(0, "=1+1", "failed");
  r.Host = "@SUM(A1)";
  r.Hint = "+49 711 -cable";
  r.StartedUtc = "2026-12-24T17:00:00.500Z";
  TFlashRecord sparse = test::SparseRecord(1);
  // One hour before the other record, so the sparse one is listed second and lands in row 2, below
  // the heading in row 0 and the full record in row 1.
  sparse.StartedUtc = "2026-12-24T16:00:00.000Z";
  Store(File, {r, sparse});
  const std::string xlsx = Dir.File("records.xlsx");
  const auto run = Records({"--xlsx", xlsx});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const QJsonObject book = ReadBack(xlsx);
  if (book.isEmpty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(book["title"].toString(), "records");
  const QJsonArray rows = book["rows"].toArray();
  ASSERT_EQ(rows.size(), 3);
  // A cell is the triple the script wrote: openpyxl's type letter, the Python type name and the
  // value as text.
  const auto cell = [&](int Row, int Column) { return rows[Row].toArray()[Column].toArray(); };
  std::map<std::string, int> column;
  // Maps each heading to its column, so the checks below do not depend on column order. A heading
  // that is missing makes column.at throw, which fails the test.
  for (int c = 0; c < rows[0].toArray().size(); ++c) column[cell(0, c)[2].toString().toStdString()] = c;
  const auto type = [&](int Row, const char* Name) {
    return cell(Row, column.at(Name))[1].toString().toStdString();
  };
  const auto value = [&](int Row, const char* Name) {
    return cell(Row, column.at(Name))[2].toString().toStdString();
  };
  // No cell of the sheet is a formula.
  for (const auto& row : rows)
    for (const auto& c : row.toArray())
      EXPECT_NE(c.toArray()[0].toString(), "f") << c.toArray()[2].toString().toStdString();
  EXPECT_EQ(value(1, "port"), "=1+1");
  EXPECT_EQ(type(1, "port"), "str");
  EXPECT_EQ(value(1, "host"), "@SUM(A1)");
  EXPECT_EQ(value(1, "hint"), r.Hint);
  EXPECT_EQ(type(1, "started_utc"), "datetime");
  // The half second of 17:00:00.500Z must survive; Python prints it as six digits.
  EXPECT_EQ(value(1, "started_utc"), "2026-12-24 17:00:00.500000");
  // Berlin in winter.
  EXPECT_EQ(value(1, "started_local"), "2026-12-24 18:00:00.500000");
  EXPECT_EQ(type(1, "exit_status"), "int");
  EXPECT_EQ(type(1, "seconds"), "float");
  EXPECT_EQ(type(1, "confirmed"), "bool");
  EXPECT_EQ(type(1, "blocks_sent"), "int");
  EXPECT_EQ(type(1, "outcome"), "str");
  // An unknown value is an empty cell, not a zero.
  EXPECT_EQ(type(2, "variant"), "NoneType");
  EXPECT_EQ(type(2, "image_sha256"), "NoneType");

  const std::string summary = Dir.File("summary.xlsx");
  ASSERT_EQ(Records({"--summary", "--by", "port", "--xlsx", summary}).ExitStatus, 0);
  const QJsonArray counted = ReadBack(summary)["rows"].toArray();
  // A heading, one row for each of the two ports and the total. The total is the last row, and its
  // second cell counts both runs.
  ASSERT_EQ(counted.size(), 4);
  EXPECT_EQ(counted[3].toArray()[1].toArray()[1].toString(), "int");
  EXPECT_EQ(counted[3].toArray()[1].toArray()[2].toString(), "2");

  // The folder does not exist. This is a failure while running, not a wrong call, so the status is
  // 1 and not 64.
  const auto unwritable = Records({"--xlsx", Dir.File("no/such/folder.xlsx")});
  EXPECT_EQ(unwritable.ExitStatus, kExitFailed);
  EXPECT_NE(unwritable.Err.find("folder.xlsx"), std::string::npos) << unwritable.Err;
}

TEST(RecordStream, PagesLoseAndDoubleNothingWhereStartsAreEqualAndStopWhenAsked) {
  test::TSimTempDir dir;
  const TRecordsTarget target = SqliteTarget(dir.File("records.sqlite"));
  // More than two pages, seven runs to each start time, so equal times fall
  // on the edges between pages.
  std::vector<TFlashRecord> records;
  // i % 3 and i % 2 mix ports and outcomes so that the filter further down takes scattered
  // records, not one block.
  for (int i = 0; i < 4200; ++i) {
    TFlashRecord r =
        SampleRecord(0, i % 3 == 0 ? "/dev/ttyUSB0" : "/dev/ttyUSB1", i % 2 ? "failed" : "written");
    char started[32];
    // i / 7 is the minute of the day: 4200 runs fill 600 minutes, from 00:00 to 09:59.
    std::snprintf(started, sizeof started, "2024-05-01T%02d:%02d:00.000Z", i / 7 / 60, i / 7 % 60);
    r.StartedUtc = started;
    records.push_back(r);
  }
  {
    // The inner block ends the writing store before ListAll opens its own on the same file.
    TRecordStore store(target);
    ASSERT_EQ(store.OpenForWriting(), std::nullopt);
    ASSERT_EQ(store.Insert(records), std::nullopt);
  }
  // Puts the records in the order the listing must have: newest first, and among equal starts the
  // higher Id first. Without the Id the order of seven runs in the same minute would be open, and
  // no exact comparison would be possible.
  std::sort(records.begin(), records.end(), [](const TFlashRecord& A, const TFlashRecord& B) {
    return std::tie(A.StartedUtc, A.Id) > std::tie(B.StartedUtc, B.Id);
  });
  // Comparing the whole lists catches a lost, a doubled and a misplaced record alike.
  EXPECT_EQ(test::ListAll(target), records);

  TRecordFilter filter;
  filter.Port = "/dev/ttyUSB1";
  filter.Outcomes = {"failed"};
  // From 01:00 on means i from 420, which leaves 3780 records. The port and outcome filters keep
  // those where i % 6 is 1 or 5, a third of them: 1260.
  filter.Since = ParseSinceTime("2024-05-01T01:00Z");
  std::vector<TFlashRecord> expected;
  for (const auto& r : records)
    if (r.Port == filter.Port && r.Outcome == "failed" && r.StartedUtc >= "2024-05-01T01:00")
      expected.push_back(r);
  // Makes sure the filtered listing is still long, so that the comparison below does not pass on a
  // handful of records.
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(test::ListAll(target, filter), expected);

  TRecordStore store(target);
  ASSERT_EQ(store.OpenForReading(), std::nullopt);
  int seen = 0;
  // The callback returns true for the first four records and false for the fifth, which ends the
  // walk. Being told to stop is no problem to report, so the result is still empty.
  EXPECT_EQ(store.ForEach({}, [&](const TFlashRecord&) { return ++seen < 5; }), std::nullopt);
  EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace quorlix
