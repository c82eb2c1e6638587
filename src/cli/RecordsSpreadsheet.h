// `quorlix records --xlsx FILE`: the listing or the summary as a spreadsheet
// whose cells carry their type (times as dates, counts as numbers, every text
// as a text cell), so a spreadsheet program in any language opens it without
// an import dialog and never runs a value as a formula.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FlashRecord.h"
#include "RecordSummary.h"

namespace quorlix {

class TRecordsSpreadsheet {
 public:
  explicit TRecordsSpreadsheet(std::string File);
  ~TRecordsSpreadsheet();
  TRecordsSpreadsheet(const TRecordsSpreadsheet&) = delete;
  TRecordsSpreadsheet& operator=(const TRecordsSpreadsheet&) = delete;

  // What went wrong, if anything; the file itself is written by Close().
  std::optional<std::string> OpenRecords();
  std::optional<std::string> AddRecord(const TFlashRecord& Record);
  std::optional<std::string> WriteSummary(const TRecordSummary& Summary);
  std::optional<std::string> Close();

 private:
  struct TBook;
  std::optional<std::string> Begin(const char* Sheet);

  std::string File_;
  std::unique_ptr<TBook> Book_;
};

}  // namespace quorlix
