/*
 * Writes flash records, or a summary of them, into a workbook with one sheet through
 * libxlsxwriter. Records take OpenRecords, then AddRecord for each, then Close; a summary takes
 * WriteSummary, then Close. Both paths start in Begin, which sets up the TBook with the library's
 * handles, the current row and the first error. Rows are written strictly from top to bottom, as
 * the library's constant memory mode requires. Each step returns a message on failure and nothing
 * on success, and the destructor closes a workbook that Close did not reach.
 */
#include "RecordsSpreadsheet.h"

#include <xlsxwriter.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <vector>

#include "KorvText.h"
#include "RecordWords.h"

namespace quorlix {

namespace {

// A sheet holds 1,048,576 rows, the header one of them.
constexpr lxw_row_t kMostRecords = 1048575;
// A cell holds at most this many characters.
constexpr qsizetype kMostCharacters = 32767;

// The cell type has no time zone, so the conversion to local time must happen before the fields
// are taken. Milliseconds become a fraction: 5 s and 250 ms give 5.25. A text that is not an ISO
// time gives nothing, and the caller chooses what to write instead.
std::optional<lxw_datetime> CellTime(const std::string& Utc, bool Local) {
  QDateTime time = QDateTime::fromString(QString::fromStdString(Utc), Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  if (Local) time = time.toLocalTime();
  const QDate d = time.date();
  const QTime t = time.time();
  return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

}  // namespace

// The sheet and the formats belong to the workbook and are freed with it, so none of these
// pointers may be used after workbook_close.
struct TRecordsSpreadsheet::TBook {
  lxw_workbook* Workbook = nullptr;
  lxw_worksheet* Sheet = nullptr;
  lxw_format* Header = nullptr;
  lxw_format* TimeFormat = nullptr;
  lxw_format* SecondsFormat = nullptr;
  // The zero-based row that the cell methods write to; whoever fills a row moves it on afterwards.
  lxw_row_t Row = 0;
  lxw_col_t Columns = 0;
  lxw_error Error = LXW_NO_ERROR;

  // Text always as a text cell: "=1+1" or "@SUM(A1)" stays what it says.
  void Text(lxw_col_t Column, const std::string& Value) {
    // An empty value leaves the cell blank.
    if (Value.empty()) return;
    const QString text = QString::fromStdString(Value);
    // The length counts UTF-16 units, not bytes, so 20,000 two-byte letters go in uncut. The
    // shortened copy is a temporary that lives until the whole call is over, which keeps its
    // pointer valid.
    Note(worksheet_write_string(
        Sheet, Row, Column,
        text.size() > kMostCharacters ? text.left(kMostCharacters).toUtf8().constData() : Value.c_str(),
        nullptr));
  }
  void Number(lxw_col_t Column, double Value, lxw_format* Format = nullptr) {
    Note(worksheet_write_number(Sheet, Row, Column, Value, Format));
  }
  // A time that cannot be parsed is kept as its original text, so nothing from the record is lost.
  void Time(lxw_col_t Column, const std::string& Utc, bool Local) {
    auto time = CellTime(Utc, Local);
    if (time)
      Note(worksheet_write_datetime(Sheet, Row, Column, &*time, TimeFormat));
    else
      Text(Column, Utc);
  }
  void Boolean(lxw_col_t Column, bool Value) {
    Note(worksheet_write_boolean(Sheet, Row, Column, Value, nullptr));
  }
  void HeaderRow(const std::vector<std::string>& Names) {
    // Remembered for Close, which needs the last column for its filter.
    Columns = static_cast<lxw_col_t>(Names.size());
    for (lxw_col_t c = 0; c < Columns; ++c)
      Note(worksheet_write_string(Sheet, 0, c, Names[c].c_str(), Header));
    worksheet_freeze_panes(Sheet, 1, 0);
    Row = 1;
  }
  // Keeps the first error only, so that later failures do not hide the cause. Callers can write a
  // whole row and check once.
  void Note(lxw_error Result) {
    if (Error == LXW_NO_ERROR) Error = Result;
  }
};

TRecordsSpreadsheet::TRecordsSpreadsheet(std::string File) : File_(std::move(File)) {}

TRecordsSpreadsheet::~TRecordsSpreadsheet() {
  // Serves the paths that end before Close. Close clears the pointer, so the workbook is never
  // freed twice.
  if (Book_ && Book_->Workbook) workbook_close(Book_->Workbook);
}

// Call it once per object: a second call would drop the TBook while its workbook is still open.
std::optional<std::string> TRecordsSpreadsheet::Begin(const char* Sheet) {
  // The workbook is written only when it is closed; a file that cannot be
  // made is told before the store is read, not after.
  QFile probe(QString::fromStdString(File_));
  // Opening with Truncate creates the file or empties an existing one, so old content is gone from
  // here on.
  if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Fill(Tr("Records", "cannot write %1: %2"), File_, probe.errorString().toStdString());
  probe.close();
  Book_ = std::make_unique<TBook>();
  // Rows go to a temporary file as they are written, so memory stays flat.
  lxw_workbook_options options{};
  // In this mode a row is final once a later one has been started, so cells must not be written to
  // an earlier row.
  options.constant_memory = LXW_TRUE;
  Book_->Workbook = workbook_new_opt(File_.c_str(), &options);
  // Workbook stays null here, which both Close and the destructor test for.
  if (Book_->Workbook == nullptr)
    return Fill(Tr("Records", "cannot write %1: %2"), File_, lxw_strerror(LXW_ERROR_CREATING_TMPFILE));
  Book_->Sheet = workbook_add_worksheet(Book_->Workbook, Sheet);
  Book_->Header = workbook_add_format(Book_->Workbook);
  format_set_bold(Book_->Header);
  Book_->TimeFormat = workbook_add_format(Book_->Workbook);
  format_set_num_format(Book_->TimeFormat, "yyyy-mm-dd hh:mm:ss");
  Book_->SecondsFormat = workbook_add_format(Book_->Workbook);
  format_set_num_format(Book_->SecondsFormat, "0.000");
  return std::nullopt;
}

std::optional<std::string> TRecordsSpreadsheet::OpenRecords() {
  if (auto problem = Begin("records")) return problem;
  // The CSV's columns in the CSV's order, and the start in local time last.
  worksheet_set_column(Book_->Sheet, 1, 2, 20, nullptr);
  // The time format gives 19 characters, so a width of 20 shows it in full. The indices here must
  // move along if columns are added or reordered.
  worksheet_set_column(Book_->Sheet, 21, 21, 20, nullptr);
  // The names take columns 0 to 21, and AddRecord writes by the same numbers; a change in one
  // needs the same change in the other.
  Book_->HeaderRow(
      {"id",          "started_utc", "ended_utc",      "host",          "port",         "port_by_id",
       "port_serial", "variant",     "device_version", "image_version", "image_sha256", "image_file",
       "outcome",     "exit_status", "confirmed",      "seconds",       "blocks_sent",  "telegrams_repeated",
       "naks_seen",   "hint",        "reason",         "started_local"});
  return std::nullopt;
}

// OpenRecords must have succeeded first, since Book_ is used without a test.
std::optional<std::string> TRecordsSpreadsheet::AddRecord(const TFlashRecord& R) {
  TBook& b = *Book_;
  // After n records Row is n + 1. Record 1,048,575 still goes into row index 1,048,575, the
  // sheet's last; the next one is refused.
  if (b.Row > kMostRecords)
    return Fill(
        Tr("Records", "more than %1 records do not fit one sheet; narrow the list with --since or --until"),
        static_cast<unsigned long>(kMostRecords));
  b.Text(0, R.Id);
  b.Time(1, R.StartedUtc, false);
  b.Time(2, R.EndedUtc, false);
  b.Text(3, R.Host);
  b.Text(4, R.Port);
  b.Text(5, R.PortById);
  b.Text(6, R.PortSerial);
  // A missing variant leaves the cell blank, which keeps it distinct from variant 0.
  if (R.Variant) b.Number(7, *R.Variant);
  b.Text(8, R.DeviceVersion);
  b.Text(9, R.ImageVersion);
  b.Text(10, R.ImageSha256);
  b.Text(11, R.ImageFile);
  b.Text(12, R.Outcome);
  b.Number(13, R.ExitStatus);
  b.Boolean(14, R.Confirmed);
  b.Number(15, R.Seconds, b.SecondsFormat);
  b.Number(16, R.BlocksSent);
  b.Number(17, R.TelegramsRepeated);
  b.Number(18, R.NaksSeen);
  b.Text(19, R.Hint);
  b.Text(20, R.Reason);
  b.Time(21, R.StartedUtc, true);
  ++b.Row;
  if (b.Error != LXW_NO_ERROR)
    return Fill(Tr("Records", "cannot write %1: %2"), File_, lxw_strerror(b.Error));
  return std::nullopt;
}

std::optional<std::string> TRecordsSpreadsheet::WriteSummary(const TRecordSummary& Summary) {
  if (auto problem = Begin("summary")) return problem;
  TBook& b = *Book_;
  std::vector<std::string> header = {"group", "runs"};
  // The header and the rows below both walk RecordOutcomes, so each count lands under its own
  // name.
  for (const std::string& outcome : RecordOutcomes()) header.push_back(outcome);
  header.push_back("yield_percent");
  header.push_back("reasons");
  worksheet_set_column(b.Sheet, 0, 0, 24, nullptr);
  b.HeaderRow(header);
  lxw_format* percent = workbook_add_format(b.Workbook);
  format_set_num_format(percent, "0.0");
  for (const TSummaryRow& row : Summary.Rows()) {
    lxw_col_t c = 0;
    // The total has no group, as in the CSV.
    b.Text(c++, row.Group);
    b.Number(c++, static_cast<double>(row.Runs));
    // The lookup with at() throws if an outcome is missing, so each row must hold an entry for
    // every outcome, zero counts included.
    for (const std::string& outcome : RecordOutcomes())
      b.Number(c++, static_cast<double>(row.Outcomes.at(outcome)));
    // Without a yield the cell stays blank, but the column still advances so that the reasons keep
    // their place.
    if (const auto yield = row.YieldPercent()) b.Number(c, *yield, percent);
    ++c;
    std::string reasons;
    // Joined into one cell, as in "a=3;b=1".
    for (const auto& [reason, count] : row.TopReasons())
      reasons += (reasons.empty() ? "" : ";") + reason + "=" + std::to_string(count);
    b.Text(c, reasons);
    ++b.Row;
  }
  if (b.Error != LXW_NO_ERROR)
    return Fill(Tr("Records", "cannot write %1: %2"), File_, lxw_strerror(b.Error));
  return std::nullopt;
}

std::optional<std::string> TRecordsSpreadsheet::Close() {
  if (!Book_ || !Book_->Workbook) return std::nullopt;
  TBook& b = *Book_;
  // A filter needs at least one row under the header. With three records Row is 4, and the range
  // covers rows 0 to 3.
  if (b.Row > 1) worksheet_autofilter(b.Sheet, 0, 0, b.Row - 1, static_cast<lxw_col_t>(b.Columns - 1));
  // The file is put together only now, so a full disk may first show here. The call frees the
  // workbook even when it fails, so the pointer is cleared before the result is looked at.
  const lxw_error closed = workbook_close(b.Workbook);
  b.Workbook = nullptr;
  if (closed != LXW_NO_ERROR) return Fill(Tr("Records", "cannot write %1: %2"), File_, lxw_strerror(closed));
  return std::nullopt;
}

}  // namespace quorlix
