// The serial port component's main-thread side: opening and closing the
// port, the received clusters and the events the worker hands over. Its
// line settings are in KorvSerialComSettings.cpp, the worker in
// KorvWorkThread.cpp.
#include "KorvSerialCom.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstring>

#include "KorvMainThread.h"
#include "KorvPlaces.h"
#include "KorvPortDevice.h"
#include "KorvSerialDevice.h"
#include "KorvSystem.h"
#include "KorvWorkThread.h"

namespace quorlix {

namespace {

// How long a close waits for the worker to leave its active pass.
constexpr auto kCloseWait = std::chrono::milliseconds(1500);

}  // namespace

// Copies the bytes, so the buffer they came from can be reused as soon as the cluster exists.
TKorvSerialCluster::TKorvSerialCluster(const std::uint8_t* bytes, std::uint32_t count,
                                       std::uint32_t comErrors)
    : Data(std::make_unique<std::uint8_t[]>(count)), Count(count), ComErrors(comErrors) {
  // memcpy must not get a null pointer even for zero bytes, so an empty cluster skips it.
  if (count > 0) std::memcpy(Data.get(), bytes, count);
}

TKorvSerialCom::TKorvSerialCom(TObject* Owner) : TKorvSerialCom(Owner, CreateSerialDevice()) {}

TKorvSerialCom::TKorvSerialCom(TObject* Owner, std::unique_ptr<TKorvSerialDevice> Device)
    : Owner_(Owner), Device_(std::move(Device)), HandOver_(std::make_shared<TKorvHandOver>()) {
  for (const auto& [bit, event] : CommEvents()) (this->*event).SetWatch([this] { RefreshHeard(); });
  OnComEvent.SetWatch([this] { RefreshHeard(); });
  OnComStat.SetWatch([this] { RefreshHeard(); });
  Thread_ = std::make_unique<TKorvWorkThread>(*this);
}

std::span<const TKorvSerialCom::TCommEvent> TKorvSerialCom::CommEvents() {
  static constexpr TCommEvent kEvents[] = {
      {EV_BREAK, &TKorvSerialCom::OnBreakEvent},
      {EV_CTS, &TKorvSerialCom::OnCTSEvent},
      {EV_DSR, &TKorvSerialCom::OnDSREvent},
      {EV_ERR, &TKorvSerialCom::OnLineErrorEvent},
      {EV_RING, &TKorvSerialCom::OnRingEvent},
      {EV_RLSD, &TKorvSerialCom::OnRLSDEvent},
      {EV_RXCHAR, &TKorvSerialCom::OnRxCharEvent},
      {EV_RXFLAG, &TKorvSerialCom::OnRxEventCharEvent},
      {EV_TXEMPTY, &TKorvSerialCom::OnTxQueueEmptyEvent},
  };
  return kEvents;
}

void TKorvSerialCom::RefreshHeard() {
  std::uint32_t heard = 0;
  for (const auto& [bit, event] : CommEvents()) heard |= (this->*event).Heard() ? bit : 0;
  if (OnComEvent.Heard()) heard |= kHeardComEvent;
  if (OnComStat.Heard()) heard |= kHeardComStat;
  HeardEvents_ = heard;
}

namespace {

// What a component deleted inside its own handler leaves behind: its worker,
// which waits for that handler, and what the worker uses. Freed, and the
// worker joined, once no hand-over of it runs any more.
struct TOrphanedWorker {
  std::unique_ptr<TKorvWorkThread> Thread;
  std::unique_ptr<TKorvSerialDevice> Device;
  std::shared_ptr<TKorvHandOver> HandOver;
  ~TOrphanedWorker() {
    // The worker first: it uses the device until it has ended.
    Thread.reset();
    Device.reset();
  }
};

// Polls every 10 ms while the handler still runs. The timer's callback holds the orphan, so when
// the state is no longer Running the callback does nothing and its own end drops the last
// reference, which joins the worker and then frees the device.
void ReleaseWhenIdle(std::shared_ptr<TOrphanedWorker> orphan) {
  // The handler may sit in a nested event loop (a dialog); the worker can
  // only be joined once it has returned.
  QTimer::singleShot(orphan->HandOver->State() == TKorvHandOver::TState::Running ? 10 : 0,
                     QCoreApplication::instance(), [orphan]() mutable {
                       if (orphan->HandOver->State() == TKorvHandOver::TState::Running) {
                         ReleaseWhenIdle(std::move(orphan));
                       }
                     });
}

}  // namespace

// The order matters: silence the handlers, close the port, mark the component as gone, release a
// worker that waits for the main thread, and only then join it. Joining before Shutdown could wait
// forever.
TKorvSerialCom::~TKorvSerialCom() {
  // From here on ReportError and Raise return false without calling a handler, so the close below
  // runs its device steps but tells the owner nothing.
  Destroying_ = true;
  Device_->CancelPrepare();
  RestartPort(false);
  *Alive_ = false;
  // The worker may be waiting for the main thread, which is here.
  HandOver_->Shutdown();
  // Joining here would deadlock, as the handler the worker waits for is further up this very call
  // stack. Worker and device move to an orphan that outlives the component.
  if (HandOver_->State() == TKorvHandOver::TState::Running) {
    // Deleted from inside a handler that the worker waits on.
    auto orphan = std::make_shared<TOrphanedWorker>();
    orphan->Thread = std::move(Thread_);
    orphan->Device = std::move(Device_);
    orphan->HandOver = HandOver_;
    ReleaseWhenIdle(std::move(orphan));
  } else {
    Thread_->Terminate();
    Thread_.reset();
  }
  RxClusterQueue_.clear();
}

// ---- reports and events ----

bool TKorvSerialCom::ReportError(std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                                 std::uint8_t Noise) {
  // False tells the caller to stop, just as if a handler had deleted the component.
  if (Destroying_) return false;
  // A report passes when its Noise is at most ErrorNoise_: with ErrorNoise_ 1, errors (0) and
  // warnings (1) get through and messages (2) are dropped. A dropped report still returns true,
  // since the component is intact.
  if (Noise > ErrorNoise_ || !OnProcessError) return true;
  // A local copy of the shared flag: the handler may delete the component, and the member Alive_
  // with it, but the flag can still be read afterwards.
  const auto alive = Alive_;
  OnProcessError(Owner_, Place, Code, Msg, Noise);
  return *alive;
}

// Same contract as ReportError: after false, no member may be touched. An unassigned event counts
// as success.
bool TKorvSerialCom::Raise(const TNotifyEvent& event) {
  if (Destroying_) return false;
  if (!event) return true;
  const auto alive = Alive_;
  event(this);
  return *alive;
}

// ---- opening and closing ----

void TKorvSerialCom::RestartPort(bool Reopen) {
  // With Reopen true an open port is closed and opened again, so one call also serves to move to
  // another port name.
  if (Active_) ClosePort();
  if (Reopen) OpenPort();
}

// Failures here are reported but do not stop the close, so each later step still runs and the
// device is closed in the end.
void TKorvSerialCom::ClosePort() {
  ReportError(kPlaceClosing, 0, "Meldung: starte Deaktivierung des Ports", 2);
  const std::uint32_t maskCode = Device_->SetEventMask(0);
  if (maskCode != ERROR_SUCCESS)
    ReportError(kPlaceEventsOff, maskCode, "Fehler: beim Deaktivieren der ComPorts", 0);
  // Cleared, and the generation raised, before the wake, so that the woken worker already finds
  // the port inactive and its earlier work out of date.
  Active_ = false;
  ++PortGeneration_;
  Device_->Wake();
  // The wait is bounded. A worker that is still busy after 1500 ms only causes a warning, and the
  // close goes on.
  if (!Thread_->WaitIdle(kCloseWait, *HandOver_))
    ReportError(kPlaceThreadRunning, 0, "Warnung: Thread läuft noch", 1);
  // What the driver took counts as written, so the line gets it before the
  // port closes; output goes only when the line did not take it in its time
  // (or when DiscardOutput dropped it already). A pending write still ends.
  std::uint32_t purge = PURGE_TXABORT | PURGE_RXABORT | PURGE_RXCLEAR;
  if (Device_->DrainOutput() != ERROR_SUCCESS) purge |= PURGE_TXCLEAR;
  const std::uint32_t purgeCode = Device_->Purge(purge);
  if (purgeCode != ERROR_SUCCESS) ReportError(kPlacePurge, purgeCode, "Fehler: löschen der Queues", 0);
  const std::uint32_t dtrCode = Device_->SetLine(TKorvLine::Dtr, false);
  if (dtrCode != ERROR_SUCCESS) ReportError(kPlaceDtrClear, dtrCode, "Fehler: DTR löschen", 0);
  // Set directly together with the device call, because SetDTRState does nothing once Active_ is
  // false. The same goes for RTS below.
  DTRState_ = false;
  const std::uint32_t rtsCode = Device_->SetLine(TKorvLine::Rts, false);
  if (rtsCode != ERROR_SUCCESS) ReportError(kPlaceRtsClear, rtsCode, "Fehler: RTS löschen", 0);
  RTSState_ = false;
  const std::uint32_t closeCode = Device_->Close();
  if (closeCode != ERROR_SUCCESS) ReportError(kPlaceClose, closeCode, "Fehler: Schliessen des Ports", 0);
  // A write still outstanding ends here, so that a writer waiting for
  // OnWriteDone is not left waiting: one the worker had finished but could not
  // hand over any more ends as finished, one the purge dropped as aborted.
  EndWrite();
}

// Takes the result out of WriteEnd_, clears the busy flag, reports a failure and then raises
// OnWriteDone, so the writer hears of the end even when the write failed.
void TKorvSerialCom::EndWrite() {
  TWriteEnd end;
  {
    // Held only to take and reset the result. Handlers run after the lock is released, so they
    // cannot block the worker on it.
    std::lock_guard lock(WriteEndMutex_);
    end = WriteEnd_;
    WriteEnd_ = TWriteEnd{};
  }
  // With no write outstanding there is nothing to announce; this keeps a second call from raising
  // OnWriteDone twice for one write.
  if (!SendInProgress_) return;
  if (!end.Collected) {
    end.Code = Device_->WriteResult(end.Written);
    // Without a result from the worker, anything short of the whole write counts as aborted: 60 of
    // 100 bytes with ERROR_SUCCESS becomes ERROR_OPERATION_ABORTED, while 100 of 100 stays a
    // success.
    if (end.Code == ERROR_IO_INCOMPLETE || (end.Code == ERROR_SUCCESS && end.Written != BytesToWrite_))
      end.Code = ERROR_OPERATION_ABORTED;
  }
  // Cleared before any handler runs, so that an OnWriteDone handler can start the next write
  // without being refused.
  SendInProgress_ = false;
  WrittenBytes_ = end.Written;
  if (end.Code != ERROR_SUCCESS) {
    // False means that the component may be gone, so OnWriteDone must not be touched.
    if (!ReportError(kPlaceWriteResult, end.Code, "Error getting Overlapped Result", 0)) return;
  } else if (end.Written != BytesToWrite_) {
    // Reached only with a result the worker collected: the write ended without an error but short,
    // which means its deadline ran out.
    if (!ReportError(kPlaceWriteTimeout, end.LastError, "Fehler: Schreiben Timeout", 0)) return;
  }
  Raise(OnWriteDone);
}

int TKorvSerialCom::OpenErrno() const {
  return Device_->OpenErrno();
}

std::string TKorvSerialCom::PeerText() const {
  return Device_->PeerText();
}

std::string TKorvSerialCom::FaultDetail() const {
  return Device_->FaultDetail();
}

bool TKorvSerialCom::PreparePort(std::function<void()> Done) {
  return !Active_ && Device_->Prepare(Port_, std::move(Done));
}

void TKorvSerialCom::OpenPort() {
  ReportError(kPlaceOpening, 0, "Meldung: starte Port wieder", 2);
  // The whole name: a cut one could name another port or server.
  const std::uint32_t openCode = Device_->Open(Port_);
  if (openCode != ERROR_SUCCESS) {
    ReportError(kPlaceOpen, openCode, "Fehler: Port Neustart", 0);
    return;
  }
  ++PortGeneration_;
  Active_ = true;
  const std::uint32_t setupCode = Device_->Setup(RxQueueSize_, TxQueueSize_);
  if (setupCode != ERROR_SUCCESS) ReportError(kPlaceQueueSize, setupCode, "Fehler: setzen der Queuesize", 0);
  ApplyPortSettings();
  SetDTRState(true);
  SetRTSState(true);
  ApplyEventMask();
  Thread_->Wake();
}

void TKorvSerialCom::SetActive(bool value) {
  // Done even when the port is already closed, since a preparation can be under way before it is
  // ever opened.
  if (!value) Device_->CancelPrepare();
  if (value != Active_) RestartPort(value);
}

void TKorvSerialCom::SetComPort(const std::string& value) {
  if (value != Port_.Name) SetPort(PortAddressOf(value));
}

void TKorvSerialCom::SetPort(const TPortAddress& value) {
  if (value.Name == Port_.Name) return;
  Device_->CancelPrepare();
  Port_ = value;
  RestartPort(Active_);
}

// ---- data ----

void TKorvSerialCom::DiscardOutput() {
  if (!Active_) return;
  // Only the sending side is purged, so received bytes stay. A pending write keeps SendInProgress_
  // set until its end is handled in EndWrite.
  const std::uint32_t code = Device_->Purge(PURGE_TXABORT | PURGE_TXCLEAR);
  if (code != ERROR_SUCCESS) ReportError(kPlacePurge, code, "Fehler: löschen der Queues", 0);
}

TWriteResult TKorvSerialCom::WriteData(const std::uint8_t* Buffer, std::uint32_t Count) {
  if (SendInProgress_) {
    ReportError(kPlaceSendBusy, 0, "Meldung: kann keine Daten senden, da SendInProgress gesetzt ist", 2);
    return TWriteResult::wrRefused;
  }
  // The character delay is in microseconds, the deadline in milliseconds: 100 bytes at 1100 µs
  // plus 250 ms extra give 110 + 250 = 360 ms.
  const std::uint32_t deadlineMs = Count * WTOCharDelayTime_ / 1000 + WTOExtraDelayTime_;
  const std::uint32_t timeoutCode = Device_->SetWriteTimeout(deadlineMs);
  if (timeoutCode != ERROR_SUCCESS)
    ReportError(kPlaceSendTimeouts, timeoutCode, "Fehler: setzen CommTimeout", 0);
  // Kept for EndWrite, which compares it with what was really written to tell a whole write from a
  // short one.
  BytesToWrite_ = Count;
  std::uint32_t written = 0;
  const std::uint32_t code = Device_->Write(Buffer, Count, written);
  if (code == ERROR_SUCCESS) {
    WrittenBytes_ = written;
    // SendInProgress_ is still false here, so the handler may write again at once. It may also
    // delete the component, so no member is used after it.
    Raise(OnWriteDone);
    return TWriteResult::wrDone;
  }
  LastWriteError_ = code;
  // Pending is not a failure and is not reported; the end comes later through EndWrite.
  if (code == ERROR_IO_PENDING) {
    WriteStartTick_ = GetTickCount();
    // Set before the wake, so that the worker's next pass knows about the write.
    SendInProgress_ = true;
    // The worker's current wait does not watch for the line to take more.
    Device_->Wake();
    return TWriteResult::wrPending;
  }
  SendInProgress_ = false;
  ReportError(kPlaceWrite, code, "Fehler: Datenschreiben", 0);
  return TWriteResult::wrFailed;
}

std::uint32_t TKorvSerialCom::PeekRxClusterSize() {
  while (!RxClusterQueue_.empty() && !RxClusterQueue_.front()) RxClusterQueue_.pop_front();
  return RxClusterQueue_.empty() ? 0 : RxClusterQueue_.front()->Count;
}

std::unique_ptr<std::uint8_t[]> TKorvSerialCom::ReadRxCluster(std::uint32_t& Count,
                                                              std::uint32_t& ComErrors) {
  while (!RxClusterQueue_.empty() && !RxClusterQueue_.front()) RxClusterQueue_.pop_front();
  if (RxClusterQueue_.empty()) {
    Count = 0;
    // All bits set marks an empty queue, apart from 0, which is a cluster without line errors.
    ComErrors = 0xFFFFFFFF;
    return nullptr;
  }
  std::unique_ptr<TKorvSerialCluster> cluster = std::move(RxClusterQueue_.front());
  RxClusterQueue_.pop_front();
  Count = cluster->Count;
  ComErrors = cluster->ComErrors;
  // Hands over the buffer itself without copying; the rest of the cluster is freed on return.
  return std::move(cluster->Data);
}

void TKorvSerialCom::AppendRxCluster(std::unique_ptr<TKorvSerialCluster> cluster) {
  if (Destroying_ || !cluster) return;
  // Queued before the event, so that the handler can already read it. Clusters nobody reads stay
  // queued in order of arrival.
  RxClusterQueue_.push_back(std::move(cluster));
  Raise(OnRxClusterEvent);
}

}  // namespace quorlix
