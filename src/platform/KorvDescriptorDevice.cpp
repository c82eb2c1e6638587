// The part of the terminal and network devices that only handles their shared
// state: the poll of the descriptor and the wake eventfd, the input queue the
// reads take from, the pending write's result and the close that waits for
// the poll to let the descriptor go.
#include "KorvDescriptorDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>

namespace quorlix {

TKorvDescriptorDevice::TKorvDescriptorDevice() {
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TKorvDescriptorDevice::~TKorvDescriptorDevice() {
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

std::uint32_t TKorvDescriptorDevice::Close() {
  Wake();
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // A Wait in progress still polls this descriptor; the wake ends it at once.
  Idle_.wait(lock, [this] { return Waiters_ == 0; });
  return Shut();
}

void TKorvDescriptorDevice::Wake() {
  if (WakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
}

void TKorvDescriptorDevice::ResetSession() {
  Input_.clear();
  PendingEvents_ = 0;
  HungUp_ = false;
  Fault_ = ERROR_SUCCESS;
  WriteTimeoutMs_ = 0;
  EventMask_ = 0;
  TxOutstanding_ = false;
  WriteState_ = TWrite::None;
}

void TKorvDescriptorDevice::Push(std::uint8_t byte) {
  if (byte == 0 && (Dcb_.Flags & DCB_fNull)) return;
  if (Input_.empty()) InQueueSince_ = Clock::now();
  Input_.push_back(byte);
  PendingEvents_ |= EV_RXCHAR;
  if (static_cast<char>(byte) == Dcb_.EvtChar) PendingEvents_ |= EV_RXFLAG;
}

std::uint32_t TKorvDescriptorDevice::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  std::lock_guard lock(M_);
  got = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  const auto n = std::min<std::size_t>(count, Input_.size());
  std::copy_n(Input_.begin(), n, buffer);
  Input_.erase(Input_.begin(), Input_.begin() + static_cast<std::ptrdiff_t>(n));
  if (!Input_.empty()) InQueueSince_ = Clock::now();
  got = static_cast<std::uint32_t>(n);
  return ERROR_SUCCESS;
}

std::uint32_t TKorvDescriptorDevice::HoldWrite(std::uint32_t done) {
  WriteDone_ = done;
  WriteHasDeadline_ = WriteTimeoutMs_ != 0;
  WriteDeadline_ = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs_);
  WriteState_ = TWrite::Pending;
  return ERROR_IO_PENDING;
}

std::uint32_t TKorvDescriptorDevice::WriteResult(std::uint32_t& written) {
  std::lock_guard lock(M_);
  ContinueWrite();
  written = WriteDone_;
  switch (WriteState_) {
    case TWrite::None:
      return ERROR_SUCCESS;
    case TWrite::Pending:
      return ERROR_IO_INCOMPLETE;
    case TWrite::Done:
      WriteState_ = TWrite::None;
      return FinishedWriteCode();
    case TWrite::Aborted:
      WriteState_ = TWrite::None;
      return ERROR_OPERATION_ABORTED;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TKorvDescriptorDevice::Wait(std::chrono::microseconds timeout) {
  // The receive pause is a few milliseconds; the default 50 us timer slack of
  // the waiting thread would be added to every one of them.
  static thread_local const bool preciseTimers = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
  (void)preciseTimers;
  pollfd fds[2] = {{WakeFd_, POLLIN, 0}, {-1, 0, 0}};
  auto us = std::max<long long>(0, timeout.count());
  {
    std::lock_guard lock(M_);
    if (Fd_ >= 0 && !HungUp_) {
      fds[1].fd = Fd_;
      if (Input_.size() < kMaxQueuedInput) fds[1].events |= POLLIN;
      if (WantsToSend()) fds[1].events |= POLLOUT;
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
    if (Fd_ >= 0 && fds[1].fd == Fd_) Polled(fds[1].revents);
  }
  Idle_.notify_all();
  return rc == 0 ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

}  // namespace quorlix
