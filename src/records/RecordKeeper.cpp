// The keeper's thread, and the bound on how long a run waits for its record.
#include "RecordKeeper.h"

#include <QCoreApplication>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "KorvText.h"
#include "RecordSpool.h"

namespace quorlix {

const char* RecordStateKey(TRecordState State) {
  switch (State) {
    case TRecordState::rsOff:
      return "off";
    case TRecordState::rsWritten:
      return "written";
    case TRecordState::rsPending:
      return "pending";
    case TRecordState::rsFailed:
      return "failed";
  }
  return "off";
}

TRecordWriter::TRecordWriter(TRecordsTarget Target) : Target_(Target), Store_(std::move(Target)) {}

TKeepResult TRecordWriter::Keep(const TFlashRecord& Record) {
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) return {TRecordState::rsOff, {}};
  const TRecordSpool spool(Target_.SpoolPath());
  std::optional<std::string> problem;
  const auto giveUpAt = std::chrono::steady_clock::now() + kBusyFor;
  // A connection that broke since the last record is opened anew, once; a
  // file another writer holds is tried again for a while.
  for (int attempt = 0;; ++attempt) {
    problem = Store_.IsOpen() ? std::nullopt : Store_.OpenForWriting();
    if (!problem) {
      problem = spool.Drain([&](const std::vector<TFlashRecord>& Spooled) {
        std::vector<TFlashRecord> records = Spooled;
        records.push_back(Record);
        return Store_.Insert(records);
      });
    }
    if (!problem) return {TRecordState::rsWritten, Store_.TakeNotice()};
    const bool wasOpen = Store_.IsOpen();
    const bool busy = Store_.LastFailureWasBusy();
    Store_.Close();
    if (busy && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + attempt % 7 * 5));
      continue;
    }
    if (!wasOpen || attempt > 0) break;
  }
  if (auto lost = spool.Append(Record)) return {TRecordState::rsFailed, *problem + "; " + *lost};
  return {TRecordState::rsPending, *problem};
}

struct TRecordKeeper::TShared {
  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<std::function<void(TRecordWriter&)>> Jobs;
  bool Stop = false;
  bool Busy = false;
  std::thread Thread;
};

TRecordKeeper::TRecordKeeper(TRecordsTarget Target)
    : Target_(std::move(Target)),
      Shared_(std::make_shared<TShared>()),
      Alive_(std::make_shared<bool>(true)) {}

TRecordKeeper::~TRecordKeeper() {
  *Alive_ = false;
  if (!Shared_->Thread.joinable()) return;
  std::unique_lock lock(Shared_->Mutex);
  Shared_->Stop = true;
  Shared_->Wake.notify_all();
  // A store that hangs past every bound must not hang the program's exit;
  // its records are spooled already.
  if (Shared_->Wake.wait_for(lock, kAnswerWithin, [&] { return Shared_->Jobs.empty() && !Shared_->Busy; })) {
    lock.unlock();
    Shared_->Thread.join();
  } else {
    lock.unlock();
    Shared_->Thread.detach();
  }
}

void TRecordKeeper::Keep(TFlashRecord Record, TDone Done) {
  auto answered = std::make_shared<bool>(false);
  const auto answer = [Alive = Alive_, answered, Done](const TKeepResult& Result) {
    if (!*Alive || *answered) return;
    *answered = true;
    Done(Result);
  };
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) {
    QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer({TRecordState::rsOff, {}}); });
    return;
  }
  QTimer::singleShot(
      kAnswerWithin, QCoreApplication::instance(), [answer, answered, Record, Target = Target_] {
        // A record the store has taken in time is not spooled again.
        if (*answered) return;
        TKeepResult result{TRecordState::rsPending,
                           Fill(Tr("Records", "records store %1: no answer within %2 s"), Target.Describe(),
                                static_cast<int>(kAnswerWithin.count() / 1000))};
        if (auto lost = TRecordSpool(Target.SpoolPath()).Append(Record))
          result = {TRecordState::rsFailed, result.Problem + "; " + *lost};
        answer(result);
      });
  std::lock_guard lock(Shared_->Mutex);
  Shared_->Jobs.push_back([answer, Record = std::move(Record)](TRecordWriter& Writer) {
    const TKeepResult result = Writer.Keep(Record);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answer, result] { answer(result); }, Qt::QueuedConnection);
  });
  Shared_->Wake.notify_all();
  if (Shared_->Thread.joinable()) return;
  Shared_->Thread = std::thread([Shared = Shared_, Target = Target_] {
    // The store's connection belongs to this thread.
    TRecordWriter writer(Target);
    std::unique_lock lock(Shared->Mutex);
    for (;;) {
      Shared->Wake.wait(lock, [&] { return Shared->Stop || !Shared->Jobs.empty(); });
      if (Shared->Jobs.empty()) break;
      auto job = std::move(Shared->Jobs.front());
      Shared->Jobs.pop_front();
      Shared->Busy = true;
      lock.unlock();
      job(writer);
      lock.lock();
      Shared->Busy = false;
      Shared->Wake.notify_all();
    }
  });
}

}  // namespace quorlix
