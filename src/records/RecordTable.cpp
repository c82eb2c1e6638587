/*
 * Lays out rows as aligned text columns and supplies the cells of the records listing. TTextTable
 * first holds rows to measure them; Finish writes those out and switches to streaming, after which
 * Add passes each row straight to Write with the widths fixed.
 */
#include "RecordTable.h"

#include <QString>
#include <algorithm>
#include <ostream>
#include <sstream>

#include "KorvText.h"
#include "RecordWords.h"

namespace quorlix {

namespace {

// Enough rows to size the columns of a screenful and more.
constexpr std::size_t kSizingRows = 500;

// Counts UTF-16 units rather than UTF-8 bytes; by bytes, a translated title with accented letters
// would seem too wide.
std::size_t Width(const std::string& Cell) {
  return static_cast<std::size_t>(QString::fromStdString(Cell).size());
}

std::string OrDash(const std::string& Text) {
  return Text.empty() ? "-" : Text;
}

}  // namespace

// The header fixes the number of measured columns and goes through Add like any row, so its titles
// count towards the widths.
TTextTable::TTextTable(std::ostream& Out, std::vector<std::string> Header) : Out_(Out) {
  Widths_.assign(Header.size(), 0);
  Add(std::move(Header));
}

// Writes to the stream given to the constructor, which must therefore outlive the table. After an
// explicit Finish nothing is held, so nothing is written twice.
TTextTable::~TTextTable() {
  Finish();
}

void TTextTable::Add(std::vector<std::string> Row) {
  if (Streaming_) {
    Write(Row);
    return;
  }
  for (std::size_t c = 0; c < Row.size() && c < Widths_.size(); ++c)
    Widths_[c] = std::max(Widths_[c], Width(Row[c]));
  Held_.push_back(std::move(Row));
  // The header takes one held place, so the 500th row after it makes 501 and triggers the flush.
  if (Held_.size() > kSizingRows) Finish();
}

void TTextTable::Finish() {
  for (const auto& row : Held_) Write(row);
  Held_.clear();
  Streaming_ = true;
}

void TTextTable::Write(const std::vector<std::string>& Row) {
  std::string line;
  for (std::size_t c = 0; c < Row.size(); ++c) {
    line += Row[c];
    if (c + 1 < Row.size()) {
      const std::size_t width = c < Widths_.size() ? Widths_[c] : 0;
      // For a width of 8, a cell of 5 gets 3 + 2 blanks and one of 12 just 2; the comparison keeps
      // the unsigned difference from wrapping. The last cell gets no padding.
      line += std::string(width > Width(Row[c]) ? width - Width(Row[c]) + 2 : 2, ' ');
    }
  }
  Out_ << line << '\n';
}

std::vector<std::string> RecordTableHeader() {
  return {Tr("Records", "started"), Tr("Records", "port"),    Tr("Records", "outcome"),
          Tr("Records", "reason"),  Tr("Records", "exit"),    Tr("Records", "before"),
          Tr("Records", "image"),   Tr("Records", "SHA-256"), Tr("Records", "file"),
          Tr("Records", "seconds"), Tr("Records", "blocks"),  Tr("Records", "host")};
}

// The cells must keep the order of RecordTableHeader. A path without a slash is kept whole, since
// npos + 1 wraps to 0.
std::vector<std::string> RecordTableRow(const TFlashRecord& R) {
  // The file's name is what tells images apart on a screen; the folder is in the CSV.
  const std::string file = R.ImageFile.substr(R.ImageFile.find_last_of('/') + 1);
  return {LocalTimeText(R.StartedUtc),
          R.Port,
          OutcomeShown(R.Outcome),
          R.Reason.empty() ? "-" : ReasonShown(R.Reason),
          std::to_string(R.ExitStatus),
          OrDash(R.DeviceVersion),
          OrDash(R.ImageVersion),
          OrDash(R.ImageSha256.substr(0, 12)),
          OrDash(file),
          QString::number(R.Seconds, 'f', 3).toStdString(),
          std::to_string(R.BlocksSent),
          R.Host};
}

std::string RecordTable(const std::vector<TFlashRecord>& Records) {
  std::ostringstream out;
  {
    // The inner scope destroys the table before the text is read; otherwise rows still held would
    // be missing.
    TTextTable table(out, RecordTableHeader());
    for (const TFlashRecord& r : Records) table.Add(RecordTableRow(r));
  }
  return out.str();
}

}  // namespace quorlix
