// The half that the terminal and the network device share: one descriptor
// polled by the component's worker, a wake-up descriptor, the input queue
// (drained eagerly, so that the event character is seen as it arrives and
// poll() does not keep reporting bytes the component leaves queued until the
// line pauses), and the one write that may be pending.
//
// TDevice supplies the steps that differ, called without virtual dispatch
// (the worker runs them on every pass):
//   void Drain();                      move what the descriptor holds into Input_
//   void ContinueWrite();              go on with the pending write
//   bool WantsToSend() const;          whether the descriptor is polled for output
//   void Serve(short Events);          act on what poll() reported
//   std::uint32_t StartWrite(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written);
//                                      a write that may start, M_ held
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "KorvSerialDevice.h"

namespace quorlix {

template <class TDevice>
class TKorvDescriptorDevice : public TKorvSerialDevice {
 public:
  using Clock = std::chrono::steady_clock;

  TKorvDescriptorDevice() : WakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~TKorvDescriptorDevice() override {
    if (WakeFd_ >= 0) ::close(WakeFd_);
  }

  bool IsOpen() const override {
    std::lock_guard lock(M_);
    return Fd_ >= 0;
  }
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(M_);
    return Fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }
  std::uint32_t SetWriteTimeout(std::uint32_t totalMs) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    WriteTimeoutMs_ = totalMs;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    {
      std::lock_guard lock(M_);
      if (Fd_ < 0) return ERROR_INVALID_HANDLE;
      EventMask_ = mask;
    }
    if (mask == 0) Wake();
    return ERROR_SUCCESS;
  }
  Clock::time_point InQueueSince() const override {
    std::lock_guard lock(M_);
    return InQueueSince_;
  }

  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    std::lock_guard lock(M_);
    got = 0;
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    Self().Drain();
    const auto n = std::min<std::size_t>(count, Input_.size());
    std::copy_n(Input_.begin(), n, buffer);
    Input_.erase(Input_.begin(), Input_.begin() + static_cast<std::ptrdiff_t>(n));
    if (!Input_.empty()) InQueueSince_ = Clock::now();
    got = static_cast<std::uint32_t>(n);
    return ERROR_SUCCESS;
  }

  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override {
    std::lock_guard lock(M_);
    written = 0;
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    if (HungUp_) return HangUpCode_;
    if (WriteState_ == TWrite::Pending) return ERROR_ACCESS_DENIED;
    return Self().StartWrite(data, count, written);
  }

  std::uint32_t WriteResult(std::uint32_t& written) override {
    std::lock_guard lock(M_);
    Self().ContinueWrite();
    written = WriteDone_;
    switch (WriteState_) {
      case TWrite::None:
        return ERROR_SUCCESS;
      case TWrite::Pending:
        return ERROR_IO_INCOMPLETE;
      case TWrite::Done:
        WriteState_ = TWrite::None;
        return WriteError_;
      case TWrite::Aborted:
        WriteState_ = TWrite::None;
        return ERROR_OPERATION_ABORTED;
    }
    return ERROR_SUCCESS;
  }

  std::uint32_t Wait(std::chrono::microseconds timeout) override {
    // The receive pause is a few milliseconds; the default 50 us timer slack
    // of the waiting thread would be added to every one of them.
    static thread_local const bool preciseTimers = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    (void)preciseTimers;
    pollfd fds[2] = {{WakeFd_, POLLIN, 0}, {-1, 0, 0}};
    auto us = std::max<long long>(0, timeout.count());
    {
      std::lock_guard lock(M_);
      if (Fd_ >= 0 && !HungUp_) {
        fds[1].fd = Fd_;
        if (Input_.size() < kMaxQueuedInput) fds[1].events |= POLLIN;
        if (Self().WantsToSend()) fds[1].events |= POLLOUT;
        if (WriteState_ == TWrite::Pending && WriteHasDeadline_) {
          const auto left =
              std::chrono::duration_cast<std::chrono::microseconds>(WriteDeadline_ - Clock::now()).count() +
              100;
          us = std::clamp<long long>(left, 0, us);
        }
      }
      ++Waiters_;
    }
    const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    const int rc = ::ppoll(fds, 2, &ts, nullptr);
    {
      std::lock_guard lock(M_);
      --Waiters_;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(WakeFd_, &count, sizeof count);
      }
      if (Fd_ >= 0 && fds[1].fd == Fd_) Self().Serve(fds[1].revents);
    }
    Idle_.notify_all();
    return rc == 0 ? WAIT_TIMEOUT : ERROR_SUCCESS;
  }

  void Wake() override {
    if (WakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
  }

 protected:
  enum class TWrite { None, Pending, Done, Aborted };

  // Input held beyond this is left below (in the kernel, or the socket), which
  // then applies its own flow control. A telegram is a few hundred bytes;
  // more only comes from a peer that floods the line, whose every queued
  // byte is copied into clusters and the log above.
  static constexpr std::size_t kMaxQueuedInput = 64 * 1024;

  // The state of a freshly opened port.
  void ResetShared() {
    Input_.clear();
    PendingEvents_ = 0;
    HungUp_ = false;
    HangUpCode_ = Fault_ = ERROR_SUCCESS;
    WriteTimeoutMs_ = 0;
    EventMask_ = 0;
    TxOutstanding_ = false;
    WriteState_ = TWrite::None;
    WriteDone_ = 0;
    WriteError_ = ERROR_SUCCESS;
  }

  // Holds the caller (with M_ locked) until no Wait polls the descriptor
  // any more; a Wake first ends a Wait in progress at once.
  void AwaitNoWaiters(std::unique_lock<std::mutex>& Lock) {
    Idle_.wait(Lock, [this] { return Waiters_ == 0; });
  }

  // One received byte into the input queue, with the events it raises.
  void Push(std::uint8_t byte) {
    if (byte == 0 && (Dcb_.Flags & DCB_fNull)) return;
    if (Input_.empty()) InQueueSince_ = Clock::now();
    Input_.push_back(byte);
    PendingEvents_ |= EV_RXCHAR;
    if (static_cast<char>(byte) == Dcb_.EvtChar) PendingEvents_ |= EV_RXFLAG;
  }

  // The rest of a write goes on in the background, bounded by the write
  // timeout; Done bytes of it are already out.
  std::uint32_t StartPendingWrite(std::uint32_t Done) {
    WriteDone_ = Done;
    WriteError_ = ERROR_SUCCESS;
    WriteHasDeadline_ = WriteTimeoutMs_ != 0;
    WriteDeadline_ = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs_);
    WriteState_ = TWrite::Pending;
    return ERROR_IO_PENDING;
  }

  bool PastWriteDeadline() const { return WriteHasDeadline_ && Clock::now() >= WriteDeadline_; }
  // A pending write that may not start yet has no deadline until it does
  // (StartPendingWrite again).
  void SuspendWriteDeadline() { WriteHasDeadline_ = false; }

  // A lost port or connection is reported once; afterwards the line stays quiet.
  std::uint32_t TakeFault() { return std::exchange(Fault_, ERROR_SUCCESS); }

  mutable std::mutex M_;
  int Fd_ = -1;
  const int WakeFd_;
  TKorvDcb Dcb_;
  std::uint32_t WriteTimeoutMs_ = 0;
  std::uint32_t EventMask_ = 0;

  std::deque<std::uint8_t> Input_;
  Clock::time_point InQueueSince_{};
  std::uint32_t PendingEvents_ = 0;
  bool HungUp_ = false;
  // What a write gets once the line is lost.
  std::uint32_t HangUpCode_ = ERROR_SUCCESS;
  std::uint32_t Fault_ = ERROR_SUCCESS;

  TWrite WriteState_ = TWrite::None;
  std::uint32_t WriteDone_ = 0;
  std::uint32_t WriteError_ = ERROR_SUCCESS;
  bool TxOutstanding_ = false;

 private:
  TDevice& Self() { return static_cast<TDevice&>(*this); }
  const TDevice& Self() const { return static_cast<const TDevice&>(*this); }

  std::condition_variable Idle_;
  int Waiters_ = 0;
  bool WriteHasDeadline_ = false;
  Clock::time_point WriteDeadline_{};
};

}  // namespace quorlix
