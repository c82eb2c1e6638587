// Keeps the record of each run: the run's journal entry on a thread of its
// own, and the store write on another, so neither the event loop nor another
// port's run waits for a slow or dead database, a lock another program holds
// or a slow disk; a record the store cannot take goes to the spool. One
// keeper serves any number of records (a station keeps one for its whole
// session and its connection stays open between devices).
#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
  // Why the record is pending or lost, or what the spool set aside, for
  // people; empty when written without remark.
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
  // Writes what the spool holds, if anything.
  TKeepResult Flush();

 private:
  TKeepResult Write(const TFlashRecord* Record);

  TRecordsTarget Target_;
  TRecordStore Store_;
};

class TRecordKeeper {
 public:
  // The longest a record may take before its run is told it is pending.
  static constexpr std::chrono::milliseconds kAnswerWithin{8000};

  // Also recovers the runs that processes now gone left open in their
  // journals, and writes them with the spool.
  explicit TRecordKeeper(TRecordsTarget Target);
  // Waits up to kAnswerWithin for records still being written.
  ~TRecordKeeper();
  TRecordKeeper(const TRecordKeeper&) = delete;
  TRecordKeeper& operator=(const TRecordKeeper&) = delete;

  const TRecordsTarget& Target() const { return Target_; }

  // A run starts: what is known of it (Known.Id is the id its record will
  // carry) goes into the journal, so a process that dies before the run's
  // end still leaves its record. Returns at once.
  void Begin(TFlashRecord Known);
  // The run begun with Id has ended without a record. Returns at once.
  void Drop(std::string Id);

  // Returns at once; Done runs once on this thread's event loop, within
  // kAnswerWithin. The record is in the journal first; a record the store
  // has not taken by then is reported pending and goes on to the store or
  // the spool (once) when it can.
  using TDone = std::function<void(const TKeepResult&)>;
  void Keep(TFlashRecord Record, TDone Done);

 private:
  struct TShared;
  struct TWaiting {
    TDone Done;
    std::chrono::steady_clock::time_point AnswerBy;
  };
  // Hands finished records and records out of time to their runs.
  void Answer();

  TRecordsTarget Target_;
  std::shared_ptr<TShared> Shared_;
  // On this thread only: the runs waiting for their records.
  std::map<std::uint64_t, TWaiting> Waiting_;
  std::uint64_t NextTicket_ = 0;
  QTimer Poll_;
  std::shared_ptr<bool> Alive_;
};

}  // namespace quorlix
