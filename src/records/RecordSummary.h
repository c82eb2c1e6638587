// `quorlix records --summary`: how a shift went, counted as the records
// stream past (memory grows with the groups, never with the records).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FlashRecord.h"

namespace quorlix {

enum class TSummaryBy { sbNone, sbDay, sbPort, sbHost, sbImage, sbReason };

// "day", "port", "host", "image", "reason"; nothing for another word.
std::optional<TSummaryBy> SummaryByNamed(const std::string& Name);
const char* SummaryByName(TSummaryBy By);

struct TSummaryRow {
  // The group's key (a local date, a port, ...); empty for the total.
  std::string Group;
  std::uint64_t Runs = 0;
  // Per outcome word, each of RecordOutcomes() present, 0 where none.
  std::map<std::string, std::uint64_t> Outcomes;
  // Why the runs that wrote nothing ended so, per reason word.
  std::map<std::string, std::uint64_t> Reasons;

  // written out of every run that was meant to write: all but
  // already-current (those needed nothing). Nothing when there is none.
  std::optional<double> YieldPercent() const;
  // The most frequent reasons, most first, ties by word.
  std::vector<std::pair<std::string, std::uint64_t>> TopReasons(std::size_t Count = 3) const;
};

class TRecordSummary {
 public:
  explicit TRecordSummary(TSummaryBy By) : By_(By) {}
  void Add(const TFlashRecord& Record);
  TSummaryBy By() const { return By_; }
  // Each group (newest day first, the most frequent reason first, others by
  // name), then the total.
  std::vector<TSummaryRow> Rows() const;

 private:
  TSummaryBy By_;
  std::map<std::string, TSummaryRow> Groups_;
  TSummaryRow Total_;
};

// In the user's language, outcomes and reasons included.
void WriteSummaryTable(std::ostream& Out, const TRecordSummary& Summary);
// Stable words, for scripts: CSV with a header row, or one JSON object per row.
void WriteSummaryCsv(std::ostream& Out, const TRecordSummary& Summary);
void WriteSummaryJson(std::ostream& Out, const TRecordSummary& Summary);

}  // namespace quorlix
