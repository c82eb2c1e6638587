// The keeper's two threads, and the bound on how long a run waits for its
// record. The run's callbacks never leave the thread that made the keeper:
// the threads hand back plain results, which that thread collects.
#include "RecordKeeper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "KorvText.h"
#include "RecordJournal.h"
#include "RecordSpool.h"

namespace quorlix {

namespace {

// The spool and the journal carry a store's problem as its text.
std::optional<std::string> Text(const std::optional<TProblem>& Problem) {
  if (!Problem) return std::nullopt;
  return Problem->Text;
}

// How often the waiting runs are looked at: well inside the answer bound.
constexpr std::chrono::milliseconds kPollEvery{20};
// A run is answered this much before its bound, so the bound holds however
// late the event loop comes round.
constexpr std::chrono::milliseconds kAnswerMargin{200};

// A thread that runs jobs in turn on an object that lives and dies on it
// (the store's connection belongs to the thread that opened it).
template <typename T>
class TLane {
 public:
  using TJob = std::function<void(T&)>;

  // Owner holds this lane; the thread keeps it alive, so a thread left to
  // finish on its own never outlives its lane.
  template <typename TMake>
  void Start(std::shared_ptr<void> Owner, TMake Make) {
    Thread_ = std::thread([this, Owner = std::move(Owner), Make] {
      T object = Make();
      std::unique_lock lock(Mutex_);
      for (;;) {
        Wake_.wait(lock, [&] { return Stop_ || !Jobs_.empty(); });
        if (Jobs_.empty()) break;
        TJob job = std::move(Jobs_.front());
        Jobs_.pop_front();
        Busy_ = true;
        lock.unlock();
        job(object);
        job = nullptr;
        lock.lock();
        Busy_ = false;
        Wake_.notify_all();
      }
    });
  }

  void Post(TJob Job) {
    std::lock_guard lock(Mutex_);
    if (Stop_) return;
    Jobs_.push_back(std::move(Job));
    Wake_.notify_all();
  }

  // Lets the thread end once its jobs are done, waiting up to For; a thread
  // still busy then is left to finish on its own, so a store that hangs past
  // every bound does not hang the program's exit.
  void Finish(std::chrono::milliseconds For) {
    if (!Thread_.joinable()) return;
    std::unique_lock lock(Mutex_);
    Stop_ = true;
    Wake_.notify_all();
    const bool done = Wake_.wait_for(lock, For, [&] { return Jobs_.empty() && !Busy_; });
    lock.unlock();
    if (done)
      Thread_.join();
    else
      Thread_.detach();
  }

 private:
  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::deque<TJob> Jobs_;
  bool Stop_ = false;
  bool Busy_ = false;
  std::thread Thread_;
};

}  // namespace

// Each record goes through a queue to one worker thread, where a TRecordWriter tries the store and
// falls back to the spool. The same record also arms a timer on the main event loop, and whichever
// answers first settles what Done is told. Jobs, Stop and Busy are shared under one mutex. The
// flags that say whether an answer was given are touched on the main thread alone. The destructor
// lets the queue run dry for a bounded time before it joins or detaches the thread.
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
  return Write(&Record);
}

TKeepResult TRecordWriter::Flush() {
  return Write(nullptr);
}

TKeepResult TRecordWriter::Write(const TFlashRecord* Record) {
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) return {TRecordState::rsOff, {}};
  const TRecordSpool spool(Target_.SpoolPath());
  std::optional<std::string> problem;
  const auto giveUpAt = std::chrono::steady_clock::now() + kBusyFor;
  // A connection that broke since the last record is opened anew, once; a
  // file another writer holds is tried again for a while.
  for (int attempt = 0;; ++attempt) {
    problem = Text(Store_.IsOpen() ? std::nullopt : Store_.OpenForWriting());
    std::string note;
    if (!problem) {
      TRecordSpool::TDrained drained = spool.Drain([&](const std::vector<TFlashRecord>& Spooled) {
        std::vector<TFlashRecord> records = Spooled;
        if (Record != nullptr) records.push_back(*Record);
        return Text(records.empty() ? std::nullopt : Store_.Insert(records));
      });
      problem = std::move(drained.Problem);
      note = std::move(drained.Note);
    }
    if (!problem) {
      // What the store noticed (a moved file) and what the spool set aside.
      const std::string notice = Store_.TakeNotice();
      return {TRecordState::rsWritten, notice.empty() || note.empty() ? notice + note : notice + "; " + note};
    }
    const bool wasOpen = Store_.IsOpen();
    const bool busy = Store_.LastFailureWasBusy();
    Store_.Close();
    if (busy && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + attempt % 7 * 5));
      continue;
    }
    if (!wasOpen || attempt > 0) break;
  }
  if (Record == nullptr) return {TRecordState::rsPending, *problem};
  if (auto lost = spool.Append(*Record)) return {TRecordState::rsFailed, *problem + "; " + *lost};
  return {TRecordState::rsPending, *problem};
}

struct TRecordKeeper::TShared {
  TLane<TRecordWriter> Store;
  TLane<TRunJournal> Journal;

  std::mutex Mutex;
  std::condition_variable Journaled;
  // Per ticket: whether its record is in the journal (or why not).
  std::map<std::uint64_t, std::optional<std::string>> InJournal;
  // Per ticket: where its record went.
  std::map<std::uint64_t, TKeepResult> Finished;
};

TRecordKeeper::TRecordKeeper(TRecordsTarget Target)
    : Target_(std::move(Target)), Shared_(std::make_shared<TShared>()), Alive_(std::make_shared<bool>(true)) {
  Poll_.setInterval(kPollEvery);
  QObject::connect(&Poll_, &QTimer::timeout, [this] { Answer(); });
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) return;
  const std::string spoolPath = Target_.SpoolPath();
  Shared_->Journal.Start(Shared_, [spoolPath] { return TRunJournal(spoolPath); });
  Shared_->Store.Start(Shared_, [Target = Target_] { return TRecordWriter(Target); });
  Shared_->Store.Post([spoolPath](TRecordWriter& Writer) {
    if (RecoverEndedRuns(spoolPath).Records > 0) Writer.Flush();
  });
}

TRecordKeeper::~TRecordKeeper() {
  *Alive_ = false;
  // The store first: its last records still tell the journal they are kept.
  Shared_->Store.Finish(kAnswerWithin);
  Shared_->Journal.Finish(kAnswerWithin);
}

void TRecordKeeper::Begin(TFlashRecord Known) {
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) return;
  Shared_->Journal.Post([Known = std::move(Known)](TRunJournal& Journal) { Journal.Started(Known); });
}

void TRecordKeeper::Drop(std::string Id) {
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) return;
  Shared_->Journal.Post([Id = std::move(Id)](TRunJournal& Journal) { Journal.Dropped(Id); });
}

void TRecordKeeper::Keep(TFlashRecord Record, TDone Done) {
  const std::uint64_t ticket = ++NextTicket_;
  Waiting_[ticket] = {std::move(Done), std::chrono::steady_clock::now() + kAnswerWithin - kAnswerMargin};
  Poll_.start();
  if (Target_.Kind == TRecordsTarget::TKind::rkOff) {
    std::lock_guard lock(Shared_->Mutex);
    Shared_->Finished[ticket] = {TRecordState::rsOff, {}};
    return;
  }
  Shared_->Journal.Post([Shared = Shared_, ticket, Record](TRunJournal& Journal) {
    auto problem = Journal.Ended(Record);
    std::lock_guard lock(Shared->Mutex);
    Shared->InJournal[ticket] = std::move(problem);
    Shared->Journaled.notify_all();
  });
  Shared_->Store.Post([Shared = Shared_, ticket, Record = std::move(Record)](TRecordWriter& Writer) {
    TKeepResult result = Writer.Keep(Record);
    std::unique_lock lock(Shared->Mutex);
    // The journal is a local file: its line is there long before any bound.
    Shared->Journaled.wait_for(lock, kAnswerWithin, [&] { return Shared->InJournal.count(ticket) > 0; });
    const auto journaled = Shared->InJournal.find(ticket);
    const bool inJournal = journaled != Shared->InJournal.end() && !journaled->second;
    if (journaled != Shared->InJournal.end()) Shared->InJournal.erase(journaled);
    if (result.State == TRecordState::rsFailed && inJournal) {
      // Not even the spool took it, but the journal holds it: the next run
      // after this process has ended writes it.
      result.State = TRecordState::rsPending;
    } else if (result.State != TRecordState::rsFailed) {
      Shared->Journal.Post([Id = Record.Id](TRunJournal& Journal) { Journal.Kept(Id); });
    }
    Shared->Finished[ticket] = std::move(result);
  });
}

void TRecordKeeper::Answer() {
  std::vector<std::pair<TDone, TKeepResult>> answers;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(Shared_->Mutex);
    for (auto& [ticket, result] : Shared_->Finished) {
      const auto waiting = Waiting_.find(ticket);
      if (waiting == Waiting_.end()) continue;
      answers.emplace_back(std::move(waiting->second.Done), std::move(result));
      Waiting_.erase(waiting);
    }
    Shared_->Finished.clear();
    for (auto waiting = Waiting_.begin(); waiting != Waiting_.end();) {
      if (now < waiting->second.AnswerBy) {
        ++waiting;
        continue;
      }
      // The record goes on to the store or the spool once, on the store's
      // thread; here it is only told.
      const auto journaled = Shared_->InJournal.find(waiting->first);
      const bool inJournal = journaled != Shared_->InJournal.end() && !journaled->second;
      TKeepResult result{inJournal ? TRecordState::rsPending : TRecordState::rsFailed,
                         Fill(Tr("Records", "records store %1: no answer within %2 s"), Target_.Describe(),
                              static_cast<int>(kAnswerWithin.count() / 1000))};
      if (journaled != Shared_->InJournal.end() && journaled->second)
        result.Problem += "; " + *journaled->second;
      answers.emplace_back(std::move(waiting->second.Done), std::move(result));
      waiting = Waiting_.erase(waiting);
    }
  }
  if (Waiting_.empty()) Poll_.stop();
  // A run's answer may end the event loop or the keeper's owner.
  const std::shared_ptr<bool> alive = Alive_;
  for (auto& [done, result] : answers) {
    if (!*alive) return;
    if (done) done(result);
  }
}

}  // namespace quorlix
