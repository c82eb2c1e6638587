// The terminal device's input and output, moved by the component's worker
// thread: draining the driver through the parity marks, writes, events and
// line errors. Apart from the port set-up in KorvTermiosDevice.cpp, which
// runs on the main thread.
#include "KorvTermiosDevice.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorlix {

void TTermiosSerialDevice::HangUp() {
  if (HungUp_) return;
  HungUp_ = true;
  HangUpCode_ = Fault_ = ERROR_GEN_FAILURE;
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
  if (Fault_ != ERROR_SUCCESS) return TakeFault();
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

std::uint32_t TTermiosSerialDevice::StartWrite(const std::uint8_t* data, std::uint32_t count,
                                               std::uint32_t& written) {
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
  return StartPendingWrite(written);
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
  if (WriteOffset_ == WriteRest_.size() || PastWriteDeadline()) {
    WriteState_ = TWrite::Done;
    WriteRest_.clear();
  }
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

void TTermiosSerialDevice::Serve(short Events) {
  if (Events & POLLIN) Drain();
  if (Events & (POLLHUP | POLLERR | POLLNVAL)) {
    Drain();
    HangUp();
  }
  if (Events & POLLOUT) ContinueWrite();
}

}  // namespace quorlix
