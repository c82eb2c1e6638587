// The network device's input and output, moved by the component's worker
// thread: the socket drained through the telnet layer, the output queue
// flushed, writes, events and the server's line state. Apart from the set-up
// in KorvNetworkDevice.cpp, which runs on the main thread.
#include "KorvNetworkDevice.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "KorvText.h"

namespace quorlix {

namespace {

constexpr std::chrono::milliseconds kMaxOpenSubnegotiation{1000};

}  // namespace

void TNetworkSerialDevice::HangUp(std::uint32_t code) {
  if (HungUp_) return;
  HungUp_ = true;
  HangUpCode_ = Fault_ = code;
  // A failed send can come first: the server's last words may still wait
  // unread behind it. They are kept for the hint, not delivered as data.
  std::uint8_t buf[1024];
  std::vector<std::uint8_t> data;
  for (ssize_t n; Fd_ >= 0 && (n = ::recv(Fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
    data.assign(buf, buf + n);
    if (Telnet_) {
      data.clear();
      Telnet_->Receive(buf, static_cast<std::size_t>(n), data);
    }
    Words_.Feed(data.data(), data.size());
  }
  PeerText_ = Words_.Line();
}

void TNetworkSerialDevice::EndUntrusted(std::uint32_t code, std::string detail) {
  if (HungUp_) return;
  FaultDetail_ = std::move(detail);
  ::shutdown(Fd_, SHUT_RDWR);
  HangUp(code);
}

void TNetworkSerialDevice::Drain() {
  if (Fd_ < 0 || HungUp_) return;
  std::uint8_t buf[4096];
  std::vector<std::uint8_t> data;
  while (Input_.size() < kMaxQueuedInput) {
    const ssize_t n = ::recv(Fd_, buf, sizeof buf, 0);
    if (n > 0) {
      if (Telnet_) {
        data.clear();
        Telnet_->Receive(buf, static_cast<std::size_t>(n), data);
        Accept(data.data(), data.size());
        LineErrors_ |= Telnet_->TakeLineState();
        if (!Telnet_->Violation().empty()) {
          // A stream we can no longer follow is ended, as a hang-up.
          EndUntrusted(WSAECONNABORTED, Telnet_->Violation());
          return;
        }
        if (Telnet_->BinaryRefused()) {
          // From here on the server may turn CR NUL into CR or drop bytes:
          // not one more byte of ours goes to it.
          EndUntrusted(WSAEPROTOTYPE, "IAC " + Telnet_->BinaryRefusal());
          return;
        }
        CheckSettings();
        if (HungUp_) return;
      } else {
        for (ssize_t i = 0; i < n && RawSeen_ < 2; ++i) RawStart_[RawSeen_++] = buf[i];
        if (RawSeen_ == 2 && RawStart_[0] == 0xFF && RawStart_[1] >= 0xFA && RawStart_[1] != 0xFF) {
          EndUntrusted(WSAESOCKTNOSUPPORT, {});
          return;
        }
        Accept(buf, static_cast<std::size_t>(n));
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) HangUp(WSAECONNRESET);
    break;
  }
  // Answers the server asked for (a signature, a refused option) go at once.
  if (Telnet_ && !Out().empty()) Flush();
}

void TNetworkSerialDevice::Accept(const std::uint8_t* bytes, std::size_t n) {
  Words_.Feed(bytes, n);
  for (std::size_t i = 0; i < n; ++i) Push(bytes[i]);
}

void TNetworkSerialDevice::Flush() {
  std::deque<std::uint8_t>& out = Out();
  if (Fd_ < 0 || HungUp_ || OutputHeld()) return;
  std::uint8_t chunk[4096];
  while (!out.empty()) {
    const std::size_t n = std::min(out.size(), sizeof chunk);
    std::copy_n(out.begin(), n, chunk);
    const ssize_t sent = ::send(Fd_, chunk, n, MSG_NOSIGNAL);
    if (sent > 0) {
      out.erase(out.begin(), out.begin() + sent);
      SentTotal_ += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) HangUp(WSAECONNRESET);
    break;
  }
}

// Takes the unsent rest of the pending write out of the output queue and
// counts what did go; a doubled 0xFF is never split.
void TNetworkSerialDevice::CutPendingWrite() {
  if (WriteHeld_) {
    WriteHeld_ = false;
    WriteDone_ = 0;
    WriteData_.clear();
    return;
  }
  const std::uint64_t sentOfWrite = std::min(SentTotal_, WriteEnd_) - std::min(SentTotal_, WriteStart_);
  std::size_t done = 0;
  std::uint64_t encoded = 0;
  while (done < WriteData_.size() && encoded < sentOfWrite) {
    encoded += (Telnet_ && WriteData_[done] == 0xFF) ? 2 : 1;
    ++done;
  }
  WriteDone_ = static_cast<std::uint32_t>(done);
  std::deque<std::uint8_t>& out = Out();
  const std::uint64_t from = WriteStart_ + encoded - SentTotal_;
  const std::uint64_t to = WriteEnd_ - SentTotal_;
  if (to > from && to <= out.size()) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to));
    QueuedTotal_ -= to - from;
  }
  WriteData_.clear();
}

std::uint32_t TNetworkSerialDevice::ClearError(std::uint32_t& errors, TKorvComStat& stat) {
  std::lock_guard lock(M_);
  errors = 0;
  stat = TKorvComStat{};
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  CheckSettings();
  // A subnegotiation open this long swallows the line's data: ended well
  // before a telegram's acknowledgement is given up (2 s), or the gateway
  // would be blamed.
  if (Telnet_ && !HungUp_ && Telnet_->SubnegotiationOpenLongerThan(kMaxOpenSubnegotiation))
    EndUntrusted(WSAECONNABORTED, Tr("Network", "a subnegotiation that never ends"));
  if (Fault_ != ERROR_SUCCESS) return TakeFault();
  // Held output is no fault as such; held for longer than a telegram may
  // wait for its acknowledgement it is, once per suspension.
  if (!OutputHeld()) {
    SuspendedSince_.reset();
    WroteWhileSuspended_ = SuspendReported_ = false;
  } else if (!SuspendedSince_) {
    SuspendedSince_ = Clock::now();
  } else if (WroteWhileSuspended_ && !SuspendReported_ &&
             Clock::now() - *SuspendedSince_ >= kMaxFlowSuspend) {
    SuspendReported_ = true;
    return ERROR_COUNTER_TIMEOUT;
  }
  if (LineErrors_ & rfc2217::kLineOverrun) errors |= CE_OVERRUN;
  if (LineErrors_ & rfc2217::kLineParity) errors |= CE_RXPARITY;
  if (LineErrors_ & rfc2217::kLineFraming) errors |= CE_FRAME;
  if (LineErrors_ & rfc2217::kLineBreak) errors |= CE_BREAK;
  if (LineErrors_ != 0) {
    PendingEvents_ |= (LineErrors_ & rfc2217::kLineBreak) ? EV_BREAK : 0;
    PendingEvents_ |=
        (LineErrors_ & (rfc2217::kLineOverrun | rfc2217::kLineParity | rfc2217::kLineFraming)) ? EV_ERR : 0;
  }
  LineErrors_ = 0;
  stat.InQueue = static_cast<std::uint32_t>(Input_.size());
  int unsent = 0;
  if (!HungUp_ && ::ioctl(Fd_, SIOCOUTQ, &unsent) != 0) unsent = 0;
  stat.OutQueue = static_cast<std::uint32_t>(Out().size()) + static_cast<std::uint32_t>(std::max(unsent, 0));
  // Output the server told us to hold back waits as behind a received XOFF.
  if (OutputHeld() && !Out().empty()) stat.Flags |= 0x08;
  return ERROR_SUCCESS;
}

void TNetworkSerialDevice::QueueWrite(const std::uint8_t* data, std::uint32_t count) {
  OutputPurged_ = false;
  std::deque<std::uint8_t>& out = Out();
  const std::size_t before = out.size();
  if (Telnet_) {
    Telnet_->SendData(data, count);
  } else {
    out.insert(out.end(), data, data + count);
  }
  // Bytes queued before this write (commands) are ahead of it.
  WriteStart_ = SentTotal_ + before;
  QueuedTotal_ = SentTotal_ + out.size();
  WriteEnd_ = QueuedTotal_;
  Flush();
}

std::uint32_t TNetworkSerialDevice::StartWrite(const std::uint8_t* data, std::uint32_t count,
                                               std::uint32_t& written) {
  if (OutputHeld() && count > 0) WroteWhileSuspended_ = true;
  if (count > 0) TxOutstanding_ = true;
  if (Asked_ && !SettingsConfirmed_ && count > 0) {
    // Its time on the line starts once the settings stand; until then the
    // settings' own bound applies.
    WriteData_.assign(data, data + count);
    WriteHeld_ = true;
    const std::uint32_t code = StartPendingWrite(0);
    SuspendWriteDeadline();
    return code;
  }
  QueueWrite(data, count);
  if (HungUp_) return HangUpCode_;
  if (SentTotal_ >= WriteEnd_) {
    written = count;
    return ERROR_SUCCESS;
  }
  WriteData_.assign(data, data + count);
  return StartPendingWrite(0);
}

void TNetworkSerialDevice::ContinueWrite() {
  if (WriteState_ != TWrite::Pending) return;
  if (WriteHeld_) {
    if (HungUp_) {
      CutPendingWrite();
      WriteState_ = TWrite::Done;
      return;
    }
    if (!SettingsConfirmed_) return;
    WriteHeld_ = false;
    StartPendingWrite(0);
    QueueWrite(WriteData_.data(), static_cast<std::uint32_t>(WriteData_.size()));
  }
  Flush();
  if (SentTotal_ >= WriteEnd_) {
    WriteDone_ = static_cast<std::uint32_t>(WriteData_.size());
    WriteData_.clear();
    WriteState_ = TWrite::Done;
  } else if (HungUp_ || PastWriteDeadline()) {
    CutPendingWrite();
    WriteState_ = TWrite::Done;
  }
}

std::uint32_t TNetworkSerialDevice::TakeEvents(std::uint32_t& mask) {
  std::lock_guard lock(M_);
  mask = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  std::uint32_t events = PendingEvents_;
  PendingEvents_ = 0;
  if (Telnet_) {
    const std::uint8_t changes = Telnet_->TakeModemChanges();
    if (changes & (0x01 | MS_CTS_ON)) events |= EV_CTS;
    if (changes & (0x02 | MS_DSR_ON)) events |= EV_DSR;
    if (changes & (0x04 | MS_RING_ON)) events |= EV_RING;
    if (changes & (0x08 | MS_RLSD_ON)) events |= EV_RLSD;
  }
  int unsent = 0;
  if (!HungUp_ && TxOutstanding_ && WriteState_ != TWrite::Pending && Out().empty() &&
      ::ioctl(Fd_, SIOCOUTQ, &unsent) == 0 && unsent == 0) {
    TxOutstanding_ = false;
    events |= EV_TXEMPTY;
  }
  mask = events & EventMask_;
  return ERROR_SUCCESS;
}

void TNetworkSerialDevice::Serve(short Events) {
  if (Events & (POLLIN | POLLHUP | POLLERR)) Drain();
  if (Events & (POLLHUP | POLLERR)) HangUp(WSAECONNRESET);
  if (Events & POLLOUT) {
    Flush();
    ContinueWrite();
  }
}

}  // namespace quorlix
