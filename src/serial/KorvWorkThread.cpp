// The serial component's worker thread: each pass polls the line status,
// completes writes, reads a burst into one cluster and hands the events to the
// main thread, then waits on the device.
#include "KorvWorkThread.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "KorvMainThread.h"
#include "KorvPlaces.h"
#include "KorvSerialCom.h"

namespace quorlix {

namespace {

// Upper bound of every wait on an open port: line status, write completion and
// the read decision are looked at again at least this often.
constexpr auto kMaxWait = std::chrono::milliseconds(75);
// The closed port is looked at this often (opening also wakes the thread).
constexpr auto kIdleWait = std::chrono::milliseconds(200);
// The read rule compares strictly; wake just after its deadline, not on it.
constexpr auto kPastDeadline = std::chrono::microseconds(5);

}  // namespace

TKorvWorkThread::TKorvWorkThread(TKorvSerialCom& owner)
    : Owner_(owner), Device_(*owner.Device_), HandOver_(owner.HandOver_), OwnerAlive_(owner.Alive_) {
  Thread_ = std::thread([this] { Execute(); });
}

TKorvWorkThread::~TKorvWorkThread() {
  Terminate();
}

void TKorvWorkThread::Terminate() {
  {
    std::lock_guard lock(Mutex_);
    Terminated_ = true;
  }
  Changed_.notify_all();
  Device_.Wake();
  if (Thread_.joinable()) Thread_.join();
}

void TKorvWorkThread::Wake() {
  { std::lock_guard lock(Mutex_); }
  Changed_.notify_all();
  Device_.Wake();
}

bool TKorvWorkThread::WaitIdle(std::chrono::milliseconds timeout, TKorvHandOver& handOver) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(Mutex_);
  while (Busy_) {
    switch (handOver.State()) {
      case TKorvHandOver::TState::Running:
        return true;
      case TKorvHandOver::TState::Posted:
        handOver.Withdraw();
        break;
      case TKorvHandOver::TState::Idle:
        break;
    }
    if (Clock::now() >= deadline) return false;
    // The worker may be about to post a hand-over, which only shows up here
    // by looking again; its leaving the pass is signalled.
    Changed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(2)));
  }
  return true;
}

void TKorvWorkThread::Execute() {
  for (;;) {
    if (!*OwnerAlive_) break;
    if (!Owner_.Active_) {
      {
        std::unique_lock lock(Mutex_);
        Busy_ = false;
        Changed_.notify_all();
        if (Terminated_) break;
        Changed_.wait_for(lock, kIdleWait, [this] { return Terminated_ || Owner_.Active_; });
      }
      continue;
    }
    Busy_ = true;
    // The close stores Active before it looks at Busy; looking at Active after
    // storing Busy means one of the two sees the other.
    if (!Owner_.Active_) continue;
    const std::uint32_t generation = Owner_.PortGeneration_;
    if (generation != Generation_) {
      Generation_ = generation;
      LineErrors_ = 0;
      ComStat_ = TKorvComStat{};
      LastReadTime_ = Clock::now();
      ReadDue_ = Clock::time_point::max();
    }
    HandOverRefused_ = false;
    Pass();
  }
  std::lock_guard lock(Mutex_);
  Busy_ = false;
  Finished_ = true;
  Changed_.notify_all();
}

bool TKorvWorkThread::Abandoned() const {
  return !*OwnerAlive_ || HandOverRefused_ || !Owner_.Active_ || Owner_.PortGeneration_ != Generation_;
}

void TKorvWorkThread::Pass() {
  PollLineStatus();
  if (Abandoned()) return;
  CheckWriteDone();
  if (Abandoned()) return;
  TryRead();
  if (Abandoned()) return;
  StartWaitCommEvent();
  if (Abandoned()) return;
  auto wait = std::chrono::duration_cast<std::chrono::microseconds>(kMaxWait);
  if (ReadDue_ == Clock::time_point::max() && Device_.InQueueSince() >= ReadLookedAt_) {
    // Bytes came in after TryRead looked (taken from the driver while the
    // events were collected, so the wait would not see them): decide at once.
    wait = std::chrono::microseconds(0);
  } else if (ReadDue_ != Clock::time_point::max()) {
    const auto untilDue =
        std::chrono::duration_cast<std::chrono::microseconds>(ReadDue_ - Clock::now()) + kPastDeadline;
    wait = std::clamp(untilDue, std::chrono::microseconds(0), wait);
  }
  LastError_ = Device_.Wait(wait);
}

bool TKorvWorkThread::Deliver(std::function<void()> fn) {
  if (Owner_.Destroying_) return false;
  if (!HandOver_->Run(std::move(fn))) HandOverRefused_ = true;
  return !Abandoned();
}

void TKorvWorkThread::Report(std::uint32_t place, std::uint32_t code, const char* msg, std::uint8_t noise) {
  LastError_ = code;
  Deliver([this, place, code, msg, noise] { Owner_.ReportError(place, code, msg, noise); });
}

void TKorvWorkThread::PollLineStatus() {
  std::uint32_t status = 0;
  const std::uint32_t modemCode = Device_.ModemStatus(status);
  if (modemCode == ERROR_SUCCESS) {
    Owner_.ModemState_ = status;
  } else {
    Report(kPlaceModemStatus, modemCode, "Fehler: holen des Modemstatus", 0);
    if (Abandoned()) return;
  }
  std::uint32_t errors = 0;
  TKorvComStat stat;
  const std::uint32_t code = Device_.ClearError(errors, stat);
  if (code != ERROR_SUCCESS) {
    Report(kPlaceClearError, code, "Fehler: ClearCommError", 0);
    return;
  }
  LineErrors_ = errors;
  ComStat_ = stat;
  if (errors == Owner_.ComError_ && stat.Flags == Owner_.ComStateFlags_ &&
      stat.InQueue == Owner_.ComStateInQueue_ && stat.OutQueue == Owner_.ComStateOutQueue_) {
    return;
  }
  Owner_.ComError_ = errors;
  Owner_.ComStateFlags_ = stat.Flags;
  Owner_.ComStateInQueue_ = stat.InQueue;
  Owner_.ComStateOutQueue_ = stat.OutQueue;
  if (Owner_.HeardEvents_ & TKorvSerialCom::kHeardComStat)
    Deliver([this] { Owner_.Raise(Owner_.OnComStat); });
}

// The write stays outstanding until the main thread has raised its end: a
// close that withdraws this hand-over then ends the write with the result
// collected here.
void TKorvWorkThread::CheckWriteDone() {
  if (!Owner_.SendInProgress_) return;
  {
    std::lock_guard lock(Owner_.WriteEndMutex_);
    if (Owner_.WriteEnd_.Collected) return;
    std::uint32_t written = 0;
    const std::uint32_t code = Device_.WriteResult(written);
    if (code == ERROR_IO_INCOMPLETE) return;
    Owner_.WriteEnd_ = {true, code, written, LastError_};
  }
  Deliver([this] { Owner_.EndWrite(); });
}

void TKorvWorkThread::TryRead() {
  ReadDue_ = Clock::time_point::max();
  const std::uint32_t n = ComStat_.InQueue;
  const auto now = Clock::now();
  ReadLookedAt_ = now;
  if (n == 0) {
    LastReadTime_ = now;
    return;
  }
  // The queue was last empty just before its oldest byte arrived.
  LastReadTime_ = std::max(LastReadTime_, Device_.InQueueSince());
  const std::uint32_t charTime = Owner_.RTOCharDelayTime_ * n;
  const double allowedMs = static_cast<double>(charTime) / 1000.0 + Owner_.RTOExtraDelayTime_;
  const double elapsedMs = std::chrono::duration<double, std::milli>(now - LastReadTime_).count();
  const bool readNow =
      Owner_.ReadRequest_ || n >= Owner_.ClusterSize_ || elapsedMs > allowedMs || (LineErrors_ & 0x1F) != 0;
  if (!readNow) {
    ReadDue_ = LastReadTime_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double, std::milli>(allowedMs));
    return;
  }
  std::vector<std::uint8_t> buffer(n);
  std::uint32_t got = 0;
  const std::uint32_t code = Device_.Read(buffer.data(), n, got);
  Owner_.ReadRequest_ = false;
  if (code != ERROR_SUCCESS) {
    Report(kPlaceRead, code, "Fehler: Daten lesen", 0);
    return;
  }
  DeliverRxCluster(buffer.data(), got);
  LastReadTime_ = Clock::now();
}

void TKorvWorkThread::DeliverRxCluster(const std::uint8_t* bytes, std::uint32_t count) {
  if (Owner_.Destroying_ || count == 0) return;
  auto cluster = std::make_shared<std::unique_ptr<TKorvSerialCluster>>(
      std::make_unique<TKorvSerialCluster>(bytes, count, LineErrors_));
  Deliver([this, cluster] { Owner_.AppendRxCluster(std::move(*cluster)); });
}

void TKorvWorkThread::StartWaitCommEvent() {
  std::uint32_t mask = 0;
  std::uint32_t modemStatus = 0;
  const std::uint32_t code = Device_.TakeEventsAndStatus(mask, modemStatus);
  if (code != ERROR_SUCCESS) {
    Report(kPlaceWaitEvent, code, "Fehler: Aufruf WaitComEvent", 0);
    return;
  }
  if (mask != 0) DispatchCommEvents(mask, modemStatus);
}

// The line states come from the reading the events were built from; the
// status polled at the start of the pass may be older than a hand-over.
void TKorvWorkThread::DispatchCommEvents(std::uint32_t mask, std::uint32_t modemStatus) {
  if (Owner_.Destroying_) return;
  Owner_.CommEvent_ = mask;
  if (mask & (EV_CTS | EV_DSR | EV_RING | EV_RLSD)) Owner_.ModemState_ = modemStatus;
  if (mask & EV_CTS) Owner_.CTSState_ = (modemStatus & MS_CTS_ON) != 0;
  if (mask & EV_DSR) Owner_.DSRState_ = (modemStatus & MS_DSR_ON) != 0;
  if (mask & EV_RING) Owner_.RingState_ = (modemStatus & MS_RING_ON) != 0;
  if (mask & EV_RLSD) Owner_.RLSDState_ = (modemStatus & MS_RLSD_ON) != 0;
  // Most masks only say that bytes came or went, which the clusters and the
  // write's end carry already: without a handler for them the main thread is
  // not woken at all.
  const std::uint32_t heard = Owner_.HeardEvents_;
  if ((heard & TKorvSerialCom::kHeardComEvent) == 0 && (mask & heard) == 0) return;
  // One hand-over for the whole mask; a handler that closes the port ends the
  // sequence, since the rest would describe a line that is gone.
  Deliver([this, mask, generation = Generation_] {
    TKorvSerialCom& o = Owner_;
    for (const auto& [bit, event] : TKorvSerialCom::CommEvents()) {
      if (o.PortGeneration_ != generation) return;
      if ((mask & bit) && !o.Raise(o.*event)) return;
    }
    if (o.PortGeneration_ == generation) o.Raise(o.OnComEvent);
  });
}

}  // namespace quorlix
