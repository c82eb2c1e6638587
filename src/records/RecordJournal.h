// The runs of one process, each from its start until its record is safe in
// the store or the spool: one line per event, down to the disk before the
// next, in a journal file of that process alone beside the store's spool.
// The process holds the file's lock while it lives, so a journal whose lock
// can be taken belongs to a process that is gone: its open runs become
// records, and no process ever takes over a run that is still going.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "FlashRecord.h"

namespace quorlix {

class TLockedFile;

// The outcome and reason of a run whose process ended before the run did.
inline constexpr const char* kUnknownOutcome = "unknown";
inline constexpr const char* kEndedUnexpectedly = "ended-unexpectedly";

class TRunJournal {
 public:
  // The journal of the store whose spool is SpoolPath; no file is made
  // before the first entry.
  explicit TRunJournal(std::string SpoolPath);
  // Removes the journal when no run in it is open; otherwise it waits for
  // the next run of any program to recover it.
  ~TRunJournal();
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  // Known: what is known when the run starts (its id, port, start, host, image).
  std::optional<std::string> Started(const TFlashRecord& Known);
  // The run's record, complete.
  std::optional<std::string> Ended(const TFlashRecord& Record);
  // The record is in the store or the spool.
  std::optional<std::string> Kept(const std::string& Id);
  // The run ended without a record (nothing answered it).
  std::optional<std::string> Dropped(const std::string& Id);

  // Empty until the first entry.
  const std::string& Path() const { return Path_; }

 private:
  std::optional<std::string> Write(const char* Event, const std::string& Id, const TFlashRecord* Record);

  std::string SpoolPath_;
  std::string Path_;
  std::unique_ptr<TLockedFile> File_;
  std::set<std::string> Open_;
};

struct TRecovered {
  std::size_t Records = 0;
  std::optional<std::string> Problem;
};

// Moves what the journals of gone processes hold open into the spool (a run
// that ended keeps its record; one that did not becomes a record with outcome
// kUnknownOutcome and reason kEndedUnexpectedly) and removes those journals.
TRecovered RecoverEndedRuns(const std::string& SpoolPath);

}  // namespace quorlix
