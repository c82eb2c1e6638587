#include "FakeSerialDeviceSupport.h"

namespace quorlix::test {

// Call with M_ held. Woken_ stays set until Wait consumes it, so a notice given before Wait starts
// is not lost; several in a row count as one wake-up.
void TFakeSerialDevice::Notify() {
  Woken_ = true;
  Changed_.notify_all();
}

void TFakeSerialDevice::Receive(std::string_view bytes, std::uint32_t lineErrors) {
  std::lock_guard lock(M_);
  if (!bytes.empty()) {
    // Bytes added to a queue that already holds some do not restart its age.
    if (Input_.empty()) InQueueSince_ = std::chrono::steady_clock::now();
    Input_.insert(Input_.end(), bytes.begin(), bytes.end());
    Events_ |= EV_RXCHAR;
    for (char c : bytes) {
      // Compares with the DCB last stored by SetState, so the event character must be set before
      // the bytes arrive.
      if (c == Dcb_.EvtChar) Events_ |= EV_RXFLAG;
    }
  }
  Errors_ |= lineErrors;
  // A break has its own event: CE_BREAK alone raises EV_BREAK without EV_ERR, while CE_BREAK with
  // CE_FRAME raises both. Errors_ keeps the bits until ClearError.
  if (lineErrors & ~CE_BREAK) Events_ |= EV_ERR;
  if (lineErrors & CE_BREAK) Events_ |= EV_BREAK;
  Notify();
}

void TFakeSerialDevice::SetModemStatus(std::uint32_t status) {
  std::lock_guard lock(M_);
  // XOR leaves the lines that differ, so a change in either direction raises an event and
  // repeating the same status raises none.
  const std::uint32_t changed = status ^ Modem_;
  if (changed & MS_CTS_ON) Events_ |= EV_CTS;
  if (changed & MS_DSR_ON) Events_ |= EV_DSR;
  if (changed & MS_RLSD_ON) Events_ |= EV_RLSD;
  if (changed & MS_RING_ON) Events_ |= EV_RING;
  Modem_ = status;
  Notify();
}

void TFakeSerialDevice::Signal(std::uint32_t events) {
  std::lock_guard lock(M_);
  Events_ |= events;
  Notify();
}

void TFakeSerialDevice::SetComStatFlags(std::uint8_t flags) {
  std::lock_guard lock(M_);
  Flags_ = flags;
  Notify();
}

// The failure lasts for all later calls of that kind until ERROR_SUCCESS removes it; it is not
// used up by one call.
void TFakeSerialDevice::Fail(TFakeCall call, std::uint32_t code) {
  std::lock_guard lock(M_);
  if (code == ERROR_SUCCESS) {
    Failures_.erase(call);
  } else {
    Failures_[call] = code;
  }
  Notify();
}

void TFakeSerialDevice::SetEmptyReads(bool empty) {
  std::lock_guard lock(M_);
  EmptyReads_ = empty;
}

void TFakeSerialDevice::SetWriteMode(TFakeWrite mode) {
  std::lock_guard lock(M_);
  WriteMode_ = mode;
}

void TFakeSerialDevice::FinishWrite(std::uint32_t written, std::uint32_t code, TFakeWrite next) {
  std::lock_guard lock(M_);
  // The next mode applies even when no write is pending, in which case the result arguments are
  // ignored.
  WriteMode_ = next;
  if (!Pending_) return;
  PendingWritten_ = written;
  PendingCode_ = code;
  WriteFinished_ = true;
  Notify();
}

void TFakeSerialDevice::SetOutputStalled(bool stalled) {
  std::lock_guard lock(M_);
  OutputStalled_ = stalled;
}

bool TFakeSerialDevice::WritePending() const {
  std::lock_guard lock(M_);
  // False as soon as the write has finished, even if WriteResult has not collected it yet.
  return Pending_ && !WriteFinished_;
}

int TFakeSerialDevice::TakenResults() const {
  std::lock_guard lock(M_);
  return ResultsTaken_;
}

// Take before from TakenResults() ahead of the action under test; a result collected before this
// call then still counts and the wait returns at once.
bool TFakeSerialDevice::WaitResultTaken(int before, std::chrono::milliseconds timeout) {
  std::unique_lock lock(M_);
  return Changed_.wait_for(lock, timeout, [&] { return ResultsTaken_ > before; });
}

std::vector<std::uint32_t> TFakeSerialDevice::Purges() const {
  std::lock_guard lock(M_);
  return Purges_;
}

std::vector<std::string> TFakeSerialDevice::Writes() const {
  std::lock_guard lock(M_);
  return Writes_;
}

std::vector<std::chrono::steady_clock::time_point> TFakeSerialDevice::WriteTimes() const {
  std::lock_guard lock(M_);
  return WriteTimes_;
}

// Call with M_ held. Both lists grow together, so WriteTimes_[i] belongs to Writes_[i]. Delayed
// writes are recorded on acceptance, even if they are aborted later.
void TFakeSerialDevice::Record(const std::uint8_t* data, std::uint32_t count) {
  Writes_.emplace_back(reinterpret_cast<const char*>(data), count);
  WriteTimes_.push_back(std::chrono::steady_clock::now());
}

std::string TFakeSerialDevice::OpenedName() const {
  std::lock_guard lock(M_);
  return Name_;
}

TKorvDcb TFakeSerialDevice::LastState() const {
  std::lock_guard lock(M_);
  return Dcb_;
}

bool TFakeSerialDevice::Rts() const {
  std::lock_guard lock(M_);
  return Rts_;
}

bool TFakeSerialDevice::Dtr() const {
  std::lock_guard lock(M_);
  return Dtr_;
}

bool TFakeSerialDevice::Break() const {
  std::lock_guard lock(M_);
  return Break_;
}

std::uint32_t TFakeSerialDevice::Failing(TFakeCall call) const {
  // A closed port outranks a scripted failure. WriteResult is exempt so that a write left pending
  // can still be collected after Close.
  if (!Open_ && call != TFakeCall::Open && call != TFakeCall::WriteResult) return ERROR_INVALID_HANDLE;
  const auto it = Failures_.find(call);
  return it == Failures_.end() ? ERROR_SUCCESS : it->second;
}

std::uint32_t TFakeSerialDevice::Open(const TPortAddress& port) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::Open)) return code;
  Open_ = true;
  Name_ = port.Name;
  return ERROR_SUCCESS;
}

bool TFakeSerialDevice::IsOpen() const {
  std::lock_guard lock(M_);
  return Open_;
}

std::uint32_t TFakeSerialDevice::Close() {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::Close)) return code;
  Open_ = false;
  // Unread input goes with the port, but a pending write and its result stay.
  Input_.clear();
  Notify();
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::Setup(std::uint32_t, std::uint32_t) {
  std::lock_guard lock(M_);
  return Failing(TFakeCall::Setup);
}

std::uint32_t TFakeSerialDevice::GetState(TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::GetState)) return code;
  dcb = Dcb_;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::SetState(const TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::SetState)) return code;
  Dcb_ = dcb;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::SetWriteTimeout(std::uint32_t) {
  std::lock_guard lock(M_);
  return Failing(TFakeCall::SetWriteTimeout);
}

std::uint32_t TFakeSerialDevice::SetEventMask(std::uint32_t mask) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::SetEventMask)) return code;
  // The mask is applied when events are taken, not when they are raised, so one that came earlier
  // and is still held can pass a mask set now.
  Mask_ = mask;
  Notify();
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::SetLine(TKorvLine line, bool on) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::SetLine)) return code;
  (line == TKorvLine::Rts ? Rts_ : Dtr_) = on;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::SetBreak(bool on) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::SetBreak)) return code;
  Break_ = on;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::Purge(std::uint32_t flags) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::Purge)) return code;
  Purges_.push_back(flags);
  // Events_ is left alone, so EV_RXCHAR may still be reported for an input queue that is now
  // empty.
  if (flags & PURGE_RXCLEAR) Input_.clear();
  // The aborted write counts as finished but stays pending until WriteResult hands over
  // ERROR_OPERATION_ABORTED.
  if ((flags & PURGE_TXABORT) && Pending_ && !WriteFinished_) {
    WriteFinished_ = true;
    PendingCode_ = ERROR_OPERATION_ABORTED;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::DrainOutput() {
  std::lock_guard lock(M_);
  if (!Open_) return ERROR_INVALID_HANDLE;
  // Reports the timeout at once, without spending any time waiting.
  return OutputStalled_ ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::ModemStatus(std::uint32_t& status) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::ModemStatus)) return code;
  status = Modem_;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::ClearError(std::uint32_t& errors, TKorvComStat& stat) {
  std::lock_guard lock(M_);
  if (const auto code = Failing(TFakeCall::ClearError)) return code;
  errors = Errors_;
  // Reading the errors clears them, while Flags_ stays until SetComStatFlags changes it.
  Errors_ = 0;
  stat.Flags = Flags_;
  stat.InQueue = static_cast<std::uint32_t>(Input_.size());
  stat.OutQueue = 0;
  return ERROR_SUCCESS;
}

std::chrono::steady_clock::time_point TFakeSerialDevice::InQueueSince() const {
  std::lock_guard lock(M_);
  return InQueueSince_;
}

std::uint32_t TFakeSerialDevice::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  std::lock_guard lock(M_);
  got = 0;
  if (const auto code = Failing(TFakeCall::Read)) return code;
  // Succeeds with got at 0 and leaves the queue untouched, so ClearError still counts the bytes.
  if (EmptyReads_) return ERROR_SUCCESS;
  while (got < count && !Input_.empty()) {
    buffer[got++] = Input_.front();
    Input_.pop_front();
  }
  // What remains gets a new age: after reading 3 of 5 bytes, the other 2 count as waiting from
  // now.
  if (!Input_.empty()) InQueueSince_ = std::chrono::steady_clock::now();
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::Write(const std::uint8_t* data, std::uint32_t count,
                                       std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = 0;
  if (const auto code = Failing(TFakeCall::Write)) return code;
  switch (WriteMode_) {
    // Fails before Record, so the refused data does not appear in Writes().
    case TFakeWrite::FailOnce:
      WriteMode_ = TFakeWrite::Immediate;
      return ERROR_GEN_FAILURE;
    // The mode stays Pending, and written stays 0 until the outcome is collected through
    // WriteResult.
    case TFakeWrite::Pending:
      Record(data, count);
      Pending_ = true;
      WriteFinished_ = false;
      return ERROR_IO_PENDING;
    // The result is ready before the caller learns that the write is pending. The next Wake then
    // holds its caller until ResultsTaken_ passes RaceBase_: from 4, it waits for 5.
    case TFakeWrite::RacingOnce:
      Record(data, count);
      WriteMode_ = TFakeWrite::Immediate;
      Pending_ = true;
      WriteFinished_ = true;
      PendingWritten_ = count;
      PendingCode_ = ERROR_SUCCESS;
      WakeWaitsForResult_ = true;
      RaceBase_ = ResultsTaken_;
      return ERROR_IO_PENDING;
    case TFakeWrite::Immediate:
      Record(data, count);
      written = count;
      Events_ |= EV_TXEMPTY;
      return ERROR_SUCCESS;
  }
  return ERROR_GEN_FAILURE;
}

std::uint32_t TFakeSerialDevice::WriteResult(std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = PendingWritten_;
  // A scripted failure leaves the pending result in place, so a later call can still collect it.
  if (const auto code = Failing(TFakeCall::WriteResult)) return code;
  if (!Pending_) return ERROR_SUCCESS;
  if (!WriteFinished_) return ERROR_IO_INCOMPLETE;
  Pending_ = false;
  WriteFinished_ = false;
  PendingWritten_ = 0;
  // Counts collected results, failed writes included. The notice below leaves Woken_ alone, so it
  // releases WaitResultTaken and Wake but not Wait.
  ++ResultsTaken_;
  Changed_.notify_all();
  return PendingCode_;
}

std::uint32_t TFakeSerialDevice::TakeEvents(std::uint32_t& mask) {
  std::uint32_t modemStatus = 0;
  return TakeEventsAndStatus(mask, modemStatus);
}

std::uint32_t TFakeSerialDevice::TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) {
  std::lock_guard lock(M_);
  mask = 0;
  modemStatus = 0;
  if (const auto code = Failing(TFakeCall::TakeEvents)) return code;
  mask = Events_ & Mask_;
  modemStatus = Modem_;
  // Clears masked-out events too: with EV_RXCHAR and EV_CTS raised and a mask of EV_RXCHAR, the
  // CTS event is gone. The modem status is read under the same lock, so it matches the events.
  Events_ = 0;
  return ERROR_SUCCESS;
}

std::uint32_t TFakeSerialDevice::Wait(std::chrono::microseconds timeout) {
  std::unique_lock lock(M_);
  const bool woken = Changed_.wait_for(lock, timeout, [this] { return Woken_; });
  Woken_ = false;
  return woken ? ERROR_SUCCESS : WAIT_TIMEOUT;
}

void TFakeSerialDevice::Wake() {
  std::unique_lock lock(M_);
  Notify();
  if (!WakeWaitsForResult_) return;
  // Cleared before waiting, so one racing write holds up one Wake. The wait releases M_, which
  // lets another thread enter WriteResult, and ends after two seconds at the latest.
  WakeWaitsForResult_ = false;
  Changed_.wait_for(lock, std::chrono::seconds(2), [this] { return ResultsTaken_ > RaceBase_; });
}

}  // namespace quorlix::test
