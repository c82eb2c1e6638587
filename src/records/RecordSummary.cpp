/*
 * Counts flash records into a running total and, when a grouping is chosen, into one row per
 * group, then renders the counts as a text table, CSV or JSON lines. Each record enters through
 * Add, which derives its group key and counts it; the record itself is not kept. Rows copies the
 * groups in display order and puts the total last, and all three writers take their rows from it.
 * Rows start from EmptyRow, so the known outcome words are present as keys before a writer looks
 * them up.
 */
#include "RecordSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <ostream>

#include "KorvText.h"
#include "RecordTable.h"
#include "RecordWords.h"

namespace quorlix {

namespace {

// The table and CSV writers read outcomes with at(), which throws on a missing key, so every known
// outcome must start here at 0.
TSummaryRow EmptyRow(const std::string& Group) {
  TSummaryRow row;
  row.Group = Group;
  for (const std::string& outcome : RecordOutcomes()) row.Outcomes[outcome] = 0;
  return row;
}

// An outcome word outside RecordOutcomes() gets its own map entry through operator[]. It then
// counts in Runs and appears in the JSON, but has no column in the table or CSV.
void Count(TSummaryRow& Row, const TFlashRecord& R) {
  ++Row.Runs;
  ++Row.Outcomes[R.Outcome];
  // A run that ended as written or already-current adds nothing here, even if its record carries a
  // reason.
  if (R.Outcome != "written" && R.Outcome != "already-current" && !R.Reason.empty()) ++Row.Reasons[R.Reason];
}

// One decimal, so 2 written of 3 meant gives "66.7". Empty when there is no yield: the table turns
// that into a dash, the CSV leaves the cell empty.
std::string YieldText(const TSummaryRow& Row) {
  const auto yield = Row.YieldPercent();
  return yield ? QString::number(*yield, 'f', 1).toStdString() : std::string();
}

std::string ByShown(TSummaryBy By) {
  switch (By) {
    case TSummaryBy::sbNone:
      break;
    case TSummaryBy::sbDay:
      return Tr("Summary", "day");
    case TSummaryBy::sbPort:
      return Tr("Summary", "port");
    case TSummaryBy::sbHost:
      return Tr("Summary", "host");
    case TSummaryBy::sbImage:
      return Tr("Summary", "image");
    case TSummaryBy::sbReason:
      return Tr("Summary", "reason");
  }
  return {};
}

// The total is the row with the empty key. Only reason keys are stored words with a translation;
// the "-" of a record without a reason matches none and passes through unchanged.
std::string GroupShown(TSummaryBy By, const std::string& Group) {
  if (Group.empty()) return Tr("Summary", "all");
  return By == TSummaryBy::sbReason ? ReasonShown(Group) : Group;
}

}  // namespace

// Matching against SummaryByName keeps one spelling for both directions. sbNone is left out of the
// list, so an empty name gives nothing; a new grouping must be added to this list as well as to
// the switches.
std::optional<TSummaryBy> SummaryByNamed(const std::string& Name) {
  for (const TSummaryBy by :
       {TSummaryBy::sbDay, TSummaryBy::sbPort, TSummaryBy::sbHost, TSummaryBy::sbImage, TSummaryBy::sbReason})
    if (Name == SummaryByName(by)) return by;
  return std::nullopt;
}

// These words are both accepted by SummaryByNamed and written as "by" in the JSON, so they stay
// untranslated, unlike those of ByShown.
const char* SummaryByName(TSummaryBy By) {
  switch (By) {
    case TSummaryBy::sbNone:
      return "";
    case TSummaryBy::sbDay:
      return "day";
    case TSummaryBy::sbPort:
      return "port";
    case TSummaryBy::sbHost:
      return "host";
    case TSummaryBy::sbImage:
      return "image";
    case TSummaryBy::sbReason:
      return "reason";
  }
  return "";
}

// The lookup uses find because the method is const and a row not built by EmptyRow may lack the
// key.
std::optional<double> TSummaryRow::YieldPercent() const {
  const auto count = [&](const char* Outcome) {
    const auto found = Outcomes.find(Outcome);
    return found == Outcomes.end() ? std::uint64_t{0} : found->second;
  };
  // Count raises Runs with every outcome, so this unsigned difference cannot wrap for rows filled
  // by it. With 10 runs, 2 already-current and 6 written, 8 were meant to write and the yield is
  // 75.
  const std::uint64_t meant = Runs - count("already-current");
  if (meant == 0) return std::nullopt;
  return 100.0 * static_cast<double>(count("written")) / static_cast<double>(meant);
}

std::vector<std::pair<std::string, std::uint64_t>> TSummaryRow::TopReasons(std::size_t Count) const {
  std::vector<std::pair<std::string, std::uint64_t>> top(Reasons.begin(), Reasons.end());
  // The map hands the reasons over in word order and the stable sort keeps that order among equal
  // counts. For network 2, permission 5, port-busy 2 and a Count of 2, the result is permission,
  // network.
  std::stable_sort(top.begin(), top.end(), [](const auto& A, const auto& B) { return A.second > B.second; });
  if (top.size() > Count) top.resize(Count);
  return top;
}

void TRecordSummary::Add(const TFlashRecord& R) {
  // The constructor leaves Total_ without outcomes, so an empty map marks a total that is not set
  // up yet.
  if (Total_.Outcomes.empty()) Total_ = EmptyRow("");
  std::string key;
  switch (By_) {
    case TSummaryBy::sbNone:
      break;
    case TSummaryBy::sbDay:
      // Cut from the local time text, so a run belongs to the local day on which it started, not
      // the UTC day.
      key = LocalTimeText(R.StartedUtc).substr(0, 10);
      break;
    case TSummaryBy::sbPort:
      key = R.Port;
      break;
    case TSummaryBy::sbHost:
      key = R.Host;
      break;
    case TSummaryBy::sbImage:
      // The hash prefix keeps two images with the same version in separate groups. A record with a
      // hash but no version gets "- " followed by the first 12 characters.
      key = R.ImageVersion.empty() && R.ImageSha256.empty()
                ? "-"
                : (R.ImageVersion.empty() ? "-" : R.ImageVersion) + " " + R.ImageSha256.substr(0, 12);
      break;
    case TSummaryBy::sbReason:
      // An empty key would be taken for the total by the writers, so a missing reason becomes "-".
      key = R.Reason.empty() ? "-" : R.Reason;
      break;
  }
  // Counted before the early return, so the total is complete without any grouping.
  Count(Total_, R);
  if (By_ == TSummaryBy::sbNone) return;
  auto [group, added] = Groups_.try_emplace(key);
  // try_emplace leaves a new row without its name or zeroed outcomes; this must happen before
  // Count.
  if (added) group->second = EmptyRow(key);
  Count(group->second, R);
}

std::vector<TSummaryRow> TRecordSummary::Rows() const {
  std::vector<TSummaryRow> rows;
  for (const auto& [key, row] : Groups_) rows.push_back(row);
  // The map is sorted by key, oldest date first, so reversing puts the newest day on top.
  if (By_ == TSummaryBy::sbDay) std::reverse(rows.begin(), rows.end());
  if (By_ == TSummaryBy::sbReason)
    std::stable_sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return A.Runs > B.Runs; });
  // With no record added, Total_ was never set up; a zeroed row stands in, so the writers still
  // print a total.
  rows.push_back(Total_.Outcomes.empty() ? EmptyRow("") : Total_);
  return rows;
}

void WriteSummaryTable(std::ostream& Out, const TRecordSummary& Summary) {
  std::vector<std::string> header;
  if (Summary.By() != TSummaryBy::sbNone) header.push_back(ByShown(Summary.By()));
  header.push_back(Tr("Summary", "runs"));
  for (const std::string& outcome : RecordOutcomes()) header.push_back(OutcomeShown(outcome));
  header.push_back(Tr("Summary", "yield %"));
  header.push_back(Tr("Summary", "most frequent reasons"));
  // The table may hold rows back to size its columns; its destructor writes them when this
  // function returns.
  TTextTable table(Out, header);
  for (const TSummaryRow& row : Summary.Rows()) {
    std::vector<std::string> cells;
    if (Summary.By() != TSummaryBy::sbNone) cells.push_back(GroupShown(Summary.By(), row.Group));
    cells.push_back(std::to_string(row.Runs));
    for (const std::string& outcome : RecordOutcomes())
      cells.push_back(std::to_string(row.Outcomes.at(outcome)));
    const std::string yield = YieldText(row);
    cells.push_back(yield.empty() ? "-" : yield);
    std::string reasons;
    for (const auto& [reason, count] : row.TopReasons())
      reasons += (reasons.empty() ? "" : ", ") + ReasonShown(reason) + " " + std::to_string(count);
    cells.push_back(reasons.empty() ? "-" : reasons);
    table.Add(cells);
  }
}

// The group column stays even without a grouping, so scripts find the same columns in every case.
// The total's group cell is empty, and reasons are joined as in "network=3;permission=1".
void WriteSummaryCsv(std::ostream& Out, const TRecordSummary& Summary) {
  std::vector<std::string> header = {"group", "runs"};
  for (const std::string& outcome : RecordOutcomes()) header.push_back(outcome);
  header.push_back("yield_percent");
  header.push_back("reasons");
  Out << CsvRow(header);
  for (const TSummaryRow& row : Summary.Rows()) {
    std::vector<std::string> cells = {row.Group, std::to_string(row.Runs)};
    for (const std::string& outcome : RecordOutcomes())
      cells.push_back(std::to_string(row.Outcomes.at(outcome)));
    cells.push_back(YieldText(row));
    std::string reasons;
    for (const auto& [reason, count] : row.TopReasons())
      reasons += (reasons.empty() ? "" : ";") + reason + "=" + std::to_string(count);
    cells.push_back(reasons);
    Out << CsvRow(cells);
  }
}

// Each row is a complete object on its own line, with no enclosing array. Null marks the total's
// group, an absent grouping and a yield that does not exist.
void WriteSummaryJson(std::ostream& Out, const TRecordSummary& Summary) {
  for (const TSummaryRow& row : Summary.Rows()) {
    QJsonObject o;
    o["by"] = Summary.By() == TSummaryBy::sbNone ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(QString(SummaryByName(Summary.By())));
    o["group"] =
        row.Group.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(row.Group));
    o["runs"] = static_cast<qint64>(row.Runs);
    QJsonObject outcomes;
    for (const auto& [outcome, count] : row.Outcomes)
      outcomes[QString::fromStdString(outcome)] = static_cast<qint64>(count);
    o["outcomes"] = outcomes;
    const auto yield = row.YieldPercent();
    // Rounded to one decimal as a number, so 66.666 becomes 667 / 10 = 66.7, in step with the
    // other two formats.
    o["yield_percent"] = yield ? QJsonValue(std::round(*yield * 10.0) / 10.0) : QJsonValue(QJsonValue::Null);
    QJsonArray reasons;
    for (const auto& [reason, count] : row.TopReasons())
      reasons.append(
          QJsonObject{{"reason", QString::fromStdString(reason)}, {"count", static_cast<qint64>(count)}});
    o["reasons"] = reasons;
    Out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
  }
}

}  // namespace quorlix
