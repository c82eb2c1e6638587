// Keeps the record of each run: writes it to the store on a thread of its
// own, so neither the event loop nor another port's run waits for a slow or
// dead database, and puts it in the spool when the store cannot take it.
// One keeper serves any number of records (a station keeps one for its whole
// session and its connection stays open between devices).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "FlashRecord.h"
#include "RecordStore.h"

namespace quorlix {

enum class TRecordState { rsOff, rsWritten, rsPending, rsFailed };

// "off", "written", "pending", "failed": the JSON result's "record".
const char* RecordStateKey(TRecordState State);

struct TKeepResult {
  TRecordState State = TRecordState::rsOff;
  // Why the record is pending or lost, for people; empty when written.
  std::string Problem;
};

// Writes records one after the other on the calling thread: the spooled
// ones first, then the new one, or the new one into the spool.
class TRecordWriter {
 public:
  // How long a file that another writer holds is tried again.
  static constexpr std::chrono::milliseconds kBusyFor{5000};

  explicit TRecordWriter(TRecordsTarget Target);
  TKeepResult Keep(const TFlashRecord& Record);

 private:
  TRecordsTarget Target_;
  TRecordStore Store_;
};

class TRecordKeeper {
 public:
  // The longest a record may take before its run is told it is pending.
  static constexpr std::chrono::milliseconds kAnswerWithin{8000};

  explicit TRecordKeeper(TRecordsTarget Target);
  // Waits up to kAnswerWithin for records still being written.
  ~TRecordKeeper();
  TRecordKeeper(const TRecordKeeper&) = delete;
  TRecordKeeper& operator=(const TRecordKeeper&) = delete;

  const TRecordsTarget& Target() const { return Target_; }

  // Returns at once; Done runs once on the main thread's event loop, within
  // kAnswerWithin (a record the store has not taken by then is spooled and
  // reported pending; should the store take it later, the spool's copy is
  // not written twice).
  using TDone = std::function<void(const TKeepResult&)>;
  void Keep(TFlashRecord Record, TDone Done);

 private:
  struct TShared;
  TRecordsTarget Target_;
  std::shared_ptr<TShared> Shared_;
  std::shared_ptr<bool> Alive_;
};

}  // namespace quorlix
