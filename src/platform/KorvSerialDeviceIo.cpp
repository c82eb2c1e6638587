// The termios device's input and output, moved by the component's worker
// thread: the poll loop, the input queue (drained eagerly, so that the event
// character is seen as it arrives and poll() does not keep reporting bytes
// the component deliberately leaves queued until the line pauses), reads,
// writes, events and line errors. Apart from the port set-up in
// KorvSerialDevice.cpp, which runs on the main thread.
#include "KorvSerialDeviceInternal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorlix {

namespace {

// Input held beyond this is left in the kernel, which then applies its own
// flow control.
constexpr std::size_t kMaxQueuedInput = 1 << 20;

}  // namespace

void TTermiosSerialDevice::Wake() {
  if (WakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
}

void TTermiosSerialDevice::HangUp() {
  if (HungUp_) return;
  HungUp_ = true;
  Fault_ = ERROR_GEN_FAILURE;
}

void TTermiosSerialDevice::Drain() {
  if (Fd_ < 0 || HungUp_) return;
  std::uint8_t buf[4096];
  while (Input_.size() < kMaxQueuedInput) {
    const ssize_t n = ::read(Fd_, buf, sizeof buf);
    if (n > 0) {
      Accept(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) HangUp();
    break;
  }
}

void TTermiosSerialDevice::Push(std::uint8_t byte) {
  if (byte == 0 && (Dcb_.Flags & DCB_fNull)) return;
  if (Input_.empty()) InQueueSince_ = Clock::now();
  Input_.push_back(byte);
  PendingEvents_ |= EV_RXCHAR;
  if (static_cast<char>(byte) == Dcb_.EvtChar) PendingEvents_ |= EV_RXFLAG;
}

void TTermiosSerialDevice::Accept(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!MarkErrors_) {
      Push(bytes[i]);
      continue;
    }
    const TMarkStep step = StepParityMarks(MarkState_, bytes[i]);
    MarkState_ = step.Next;
    if (!step.Emits) continue;
    // A damaged byte is replaced; a break stays the 0 it was read as.
    Push(step.Error == TMarkedError::meDamaged ? static_cast<std::uint8_t>(Dcb_.ErrorChar) : step.Byte);
  }
}

std::uint32_t TTermiosSerialDevice::ClearError(std::uint32_t& errors, TKorvComStat& stat) {
  std::lock_guard lock(M_);
  errors = 0;
  stat = TKorvComStat{};
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // A counter goes up before its byte can be read. Reading the counters before
  // draining, and again after it until they hold still, keeps every error
  // counted with the input that holds its byte: a damaged byte never passes
  // unflagged, and good input drained before it is not flagged for it.
  serial_icounter_struct now{};
  bool counted = HaveCounters_ && !HungUp_ && ReadCounters(now);
  Drain();
  for (int look = 0; counted && look < 4; ++look) {
    serial_icounter_struct again{};
    if (HungUp_ || !ReadCounters(again)) {
      counted = false;
      break;
    }
    if (std::memcmp(&again, &now, sizeof now) == 0) break;
    now = again;
    Drain();
  }
  if (Fault_ != ERROR_SUCCESS) {
    // A vanished device is reported once; afterwards the line just stays quiet.
    const std::uint32_t fault = Fault_;
    Fault_ = ERROR_SUCCESS;
    return fault;
  }
  if (counted) {
    if (now.buf_overrun != ErrorBase_.buf_overrun) errors |= CE_RXOVER;
    if (now.overrun != ErrorBase_.overrun) errors |= CE_OVERRUN;
    if (now.parity != ErrorBase_.parity) errors |= CE_RXPARITY;
    if (now.frame != ErrorBase_.frame) errors |= CE_FRAME;
    if (now.brk != ErrorBase_.brk) errors |= CE_BREAK;
    ErrorBase_ = now;
  }
  int inKernel = 0;
  if (!HungUp_ && ::ioctl(Fd_, FIONREAD, &inKernel) != 0) inKernel = 0;
  const int outKernel = OutputQueue();
  // Input still in the kernel came after the counters were read; it counts
  // only when our own queue is full and leaves it there.
  stat.InQueue = static_cast<std::uint32_t>(Input_.size());
  if (Input_.size() >= kMaxQueuedInput) stat.InQueue += static_cast<std::uint32_t>(std::max(inKernel, 0));
  stat.OutQueue = static_cast<std::uint32_t>(std::max(outKernel, 0));
  if (WriteState_ == TWrite::Pending) {
    stat.OutQueue += static_cast<std::uint32_t>(WriteRest_.size() - WriteOffset_);
    std::uint32_t modem = 0;
    termios t{};
    // Output that waits while CTS is low is held by hardware flow control.
    if (ReadModem(modem) == ERROR_SUCCESS && ::tcgetattr(Fd_, &t) == 0 && (t.c_cflag & CRTSCTS) &&
        !(modem & MS_CTS_ON)) {
      stat.Flags |= 0x01;
    }
  }
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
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

std::uint32_t TTermiosSerialDevice::Write(const std::uint8_t* data, std::uint32_t count,
                                          std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (HungUp_) return ERROR_GEN_FAILURE;
  if (WriteState_ == TWrite::Pending) return ERROR_ACCESS_DENIED;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(Fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      TxOutstanding_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return TranslateErrno(errno);
    break;
  }
  written = static_cast<std::uint32_t>(done);
  if (done == count) return ERROR_SUCCESS;
  WriteRest_.assign(data + done, data + count);
  WriteOffset_ = 0;
  WriteDone_ = written;
  WriteError_ = ERROR_SUCCESS;
  WriteHasDeadline_ = WriteTimeoutMs_ != 0;
  WriteDeadline_ = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs_);
  WriteState_ = TWrite::Pending;
  return ERROR_IO_PENDING;
}

void TTermiosSerialDevice::ContinueWrite() {
  if (WriteState_ != TWrite::Pending) return;
  while (Fd_ >= 0 && WriteOffset_ < WriteRest_.size()) {
    const ssize_t n = ::write(Fd_, WriteRest_.data() + WriteOffset_, WriteRest_.size() - WriteOffset_);
    if (n > 0) {
      WriteOffset_ += static_cast<std::size_t>(n);
      WriteDone_ += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      WriteError_ = TranslateErrno(errno);
      WriteState_ = TWrite::Done;
      return;
    }
    break;
  }
  if (WriteOffset_ == WriteRest_.size() || (WriteHasDeadline_ && Clock::now() >= WriteDeadline_)) {
    WriteState_ = TWrite::Done;
    WriteRest_.clear();
  }
}

std::uint32_t TTermiosSerialDevice::WriteResult(std::uint32_t& written) {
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
      return WriteError_;
    case TWrite::Aborted:
      WriteState_ = TWrite::None;
      return ERROR_OPERATION_ABORTED;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) {
  std::lock_guard lock(M_);
  mask = 0;
  modemStatus = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  std::uint32_t events = PendingEvents_;
  PendingEvents_ = 0;
  if (!HungUp_) {
    std::uint32_t modem = 0;
    if (ReadModem(modem) == ERROR_SUCCESS) {
      const std::uint32_t changed = modem ^ LastModem_;
      if (changed & MS_CTS_ON) events |= EV_CTS;
      if (changed & MS_DSR_ON) events |= EV_DSR;
      if (changed & MS_RLSD_ON) events |= EV_RLSD;
      if (changed & MS_RING_ON) events |= EV_RING;
      LastModem_ = modem;
    }
    modemStatus = LastModem_;
    serial_icounter_struct now{};
    if (HaveCounters_ && ReadCounters(now)) {
      if (now.frame != EventBase_.frame || now.overrun != EventBase_.overrun ||
          now.parity != EventBase_.parity || now.buf_overrun != EventBase_.buf_overrun) {
        events |= EV_ERR;
      }
      if (now.brk != EventBase_.brk) events |= EV_BREAK;
      EventBase_ = now;
    }
    if (TxOutstanding_ && WriteState_ != TWrite::Pending && OutputQueue() == 0) {
      TxOutstanding_ = false;
      events |= EV_TXEMPTY;
    }
  }
  mask = events & EventMask_;
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::Wait(std::chrono::microseconds timeout) {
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
      if (WriteState_ == TWrite::Pending) {
        fds[1].events |= POLLOUT;
        if (WriteHasDeadline_) {
          const auto left =
              std::chrono::duration_cast<std::chrono::microseconds>(WriteDeadline_ - Clock::now()).count() +
              100;
          us = std::clamp<long long>(left, 0, us);
        }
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
    if (Fd_ >= 0 && fds[1].fd == Fd_) {
      if (fds[1].revents & POLLIN) Drain();
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Drain();
        HangUp();
      }
      if (fds[1].revents & POLLOUT) ContinueWrite();
    }
  }
  Idle_.notify_all();
  return rc == 0 ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

}  // namespace quorlix
