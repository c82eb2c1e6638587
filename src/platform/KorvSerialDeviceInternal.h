// The termios device's class, shared by the two files that define it: the
// calls that set the port up and drive its lines, and the input and output
// the worker thread moves. Nothing outside those two includes it.
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KorvParityMarks.h"
#include "KorvSerialDevice.h"
#include "KorvTermios.h"

namespace quorlix {

// Moves bytes between a serial descriptor and two in-memory buffers, so callers get COM-style
// results without blocking on the line. Wait polls with M_ released, then drains input and
// continues a pending write under the lock; Read, ClearError and TakeEventsAndStatus also drain
// first, so they see bytes that arrived since the last poll. M_ guards the shared state and is not
// recursive, so the private helpers that these calls use expect it to be held already.
class TTermiosSerialDevice final : public TKorvSerialDevice {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TTermiosSerialDevice(TKorvDriverProbe probe);
  ~TTermiosSerialDevice() override;

  std::uint32_t Open(const std::string& portName) override;
  int OpenErrno() const override {
    std::lock_guard lock(M_);
    return OpenErrno_;
  }
  bool IsOpen() const override {
    std::lock_guard lock(M_);
    return Fd_ >= 0;
  }
  std::uint32_t Close() override;
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(M_);
    return Fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }
  std::uint32_t GetState(TKorvDcb& dcb) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    dcb = Dcb_;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetWriteTimeout(std::uint32_t totalMs) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    // Write turns this into a deadline when it queues a remainder, so a write already pending
    // keeps its old one.
    WriteTimeoutMs_ = totalMs;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    {
      std::lock_guard lock(M_);
      if (Fd_ < 0) return ERROR_INVALID_HANDLE;
      EventMask_ = mask;
    }
    // A zero mask ends a Wait in progress; Wake comes after the lock is released and takes none
    // itself.
    if (mask == 0) Wake();
    return ERROR_SUCCESS;
  }
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    return ReadModem(status);
  }
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  // Restarts when a byte enters an empty queue or a Read leaves bytes behind. It is not cleared
  // when the queue empties, so it means something only while input is queued.
  Clock::time_point InQueueSince() const override {
    std::lock_guard lock(M_);
    return InQueueSince_;
  }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  std::uint32_t WriteResult(std::uint32_t& written) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override {
    std::uint32_t modemStatus = 0;
    return TakeEventsAndStatus(mask, modemStatus);
  }
  // Pending events are cleared before EventMask_ is applied, so one that is masked out is dropped,
  // not kept for later.
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override;
  std::uint32_t Wait(std::chrono::microseconds timeout) override;
  void Wake() override;

 private:
  // Done also covers a failed write and an expired deadline; WriteError_ and the byte count tell
  // them apart.
  enum class TWrite { None, Pending, Done, Aborted };

  void Drain();
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void Push(std::uint8_t byte);
  void HangUp();
  void ContinueWrite();
  std::uint32_t ReadModem(std::uint32_t& status);
  std::uint32_t LineCallFailed(int error);
  bool ReadCounters(serial_icounter_struct& c) const;
  int OutputQueue() const;
  std::chrono::microseconds LineTime(std::uint32_t bytes) const;
  void ResetState();

  const TKorvDriverProbe Probe_;
  mutable std::mutex M_;
  std::condition_variable Idle_;
  int Fd_ = -1;
  int WakeFd_ = -1;
  int OpenErrno_ = 0;
  int Waiters_ = 0;
  termios Saved_{};
  // The exact rate found at open: termios cannot restore one without a B-constant.
  std::optional<std::uint32_t> SavedRate_;
  // The serial flags found at open, when asking for low latency changed them.
  std::optional<int> SavedSerialFlags_;
  TKorvDcb Dcb_;
  bool MarkErrors_ = false;
  std::uint32_t WriteTimeoutMs_ = 0;
  std::uint32_t EventMask_ = 0;

  std::deque<std::uint8_t> Input_;
  Clock::time_point InQueueSince_{};
  // Kept between reads, so a mark sequence split across two of them is still decoded.
  TMarkState MarkState_ = TMarkState::msPlain;
  std::uint32_t PendingEvents_ = 0;
  std::uint32_t LastModem_ = 0;
  bool HaveCounters_ = false;
  serial_icounter_struct ErrorBase_{};
  // Separate from ErrorBase_, so ClearError and TakeEventsAndStatus each notice the same counter
  // change.
  serial_icounter_struct EventBase_{};
  bool HungUp_ = false;
  std::uint32_t Fault_ = ERROR_SUCCESS;

  TWrite WriteState_ = TWrite::None;
  std::vector<std::uint8_t> WriteRest_;
  std::size_t WriteOffset_ = 0;
  // Counts from the start of the write, while WriteOffset_ counts within WriteRest_. If 60 of 100
  // bytes go at once and 25 later, this is 85, the offset 25, and 15 remain.
  std::uint32_t WriteDone_ = 0;
  std::uint32_t WriteError_ = ERROR_SUCCESS;
  bool WriteHasDeadline_ = false;
  Clock::time_point WriteDeadline_{};
  // Set once the kernel accepts bytes in Write, and cleared when its queue is empty with no write
  // pending, which gives one EV_TXEMPTY.
  bool TxOutstanding_ = false;
};

}  // namespace quorlix
