// The network serial device: one non-blocking TCP socket, polled by the
// component's worker like a terminal. Received bytes are drained eagerly into
// a queue of our own (as the terminal device does); what goes to the server
// waits in an output queue of encoded bytes, so a write is pending exactly
// while some of its bytes have not been taken by the socket.
#include "KorvNetworkDevice.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "KorvDescriptorDevice.h"
#include "KorvNetworkConnect.h"
#include "KorvRfc2217.h"

namespace quorlix {

namespace {

// What a close still sends of queued control commands (the lines dropped).
constexpr auto kCloseFlush = std::chrono::milliseconds(200);
constexpr auto kMaxDrainWait = std::chrono::microseconds(2000000);
// Errors and breaks as line-state notifications; every modem line and delta.
constexpr std::uint8_t kLineStateMask =
    rfc2217::kLineOverrun | rfc2217::kLineParity | rfc2217::kLineFraming | rfc2217::kLineBreak;
constexpr std::uint8_t kModemStateMask = 0xFF;

class TNetworkSerialDevice final : public TKorvDescriptorDevice {
 public:
  ~TNetworkSerialDevice() override { Close(); }

  std::uint32_t Open(const std::string& portName) override;
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override;
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override;

 private:
  void Drain() override;
  void ContinueWrite() override;
  bool WantsToSend() override { return !Out().empty() && !OutputHeld(); }
  void Polled(short revents) override;
  std::uint32_t Shut() override;
  void ActualSettings(TKorvDcb& dcb) override;

  std::uint32_t Negotiate(Clock::time_point deadline);
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void Flush();
  void HangUp(std::uint32_t code);
  void CutPendingWrite();
  void Control(std::uint8_t value);
  void Release();
  std::deque<std::uint8_t>& Out() { return Telnet_ ? Telnet_->Output() : RawOut_; }
  bool OutputHeld() const { return Telnet_ && Telnet_->Suspended(); }

  std::unique_ptr<TKorvRfc2217> Telnet_;
  std::deque<std::uint8_t> RawOut_;
  std::uint32_t LineErrors_ = 0;
  std::uint32_t HangUpCode_ = ERROR_SUCCESS;

  // Bytes ever queued for and taken by the socket; the output queue holds
  // the ones in between.
  std::uint64_t QueuedTotal_ = 0;
  std::uint64_t SentTotal_ = 0;
  std::vector<std::uint8_t> WriteData_;
  std::uint64_t WriteStart_ = 0;
  std::uint64_t WriteEnd_ = 0;
};

std::uint32_t TNetworkSerialDevice::Open(const std::string& portName) {
  std::lock_guard lock(M_);
  if (Fd_ >= 0) return ERROR_ACCESS_DENIED;
  const std::optional<TNetworkPortName> name = ParseNetworkPortName(portName);
  if (!name) return ERROR_INVALID_NAME;
  ResetSession();
  RawOut_.clear();
  LineErrors_ = 0;
  HangUpCode_ = ERROR_SUCCESS;
  QueuedTotal_ = SentTotal_ = 0;
  WriteData_.clear();
  Dcb_ = TKorvDcb{};
  Telnet_.reset();
  const std::uint32_t code = ConnectToServer(*name, Clock::now() + kNetworkConnectTimeout, Fd_);
  if (code != ERROR_SUCCESS) return code;
  if (name->Rfc2217) {
    Telnet_ = std::make_unique<TKorvRfc2217>();
    const std::uint32_t negotiation = Negotiate(Clock::now() + kNetworkNegotiationTimeout);
    if (negotiation != ERROR_SUCCESS) {
      Release();
      return negotiation;
    }
  }
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::Negotiate(Clock::time_point deadline) {
  Telnet_->Start();
  Flush();
  while (!Telnet_->ComPortAccepted()) {
    if (HungUp_) return WSAECONNRESET;
    if (!Telnet_->Violation().empty()) return WSAECONNABORTED;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ERROR_SEM_TIMEOUT;
    pollfd p{Fd_, static_cast<short>(POLLIN | (Out().empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return TranslateErrno(errno);
    if (p.revents & POLLOUT) Flush();
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) Drain();
  }
  Telnet_->SetLineStateMask(kLineStateMask);
  Telnet_->SetModemStateMask(kModemStateMask);
  Flush();
  return HungUp_ ? WSAECONNRESET : ERROR_SUCCESS;
}

void TNetworkSerialDevice::Release() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  Telnet_.reset();
  Input_.clear();
  RawOut_.clear();
}

std::uint32_t TNetworkSerialDevice::Shut() {
  if (WriteState_ == TWrite::Pending) {
    CutPendingWrite();
    WriteState_ = TWrite::Aborted;
  }
  // The last commands (the lines dropped) still go out, briefly bounded.
  const auto deadline = Clock::now() + kCloseFlush;
  Flush();
  while (!HungUp_ && !Out().empty() && !OutputHeld() && Clock::now() < deadline) {
    pollfd p{Fd_, POLLOUT, 0};
    if (::poll(&p, 1, 10) > 0) Flush();
  }
  ::shutdown(Fd_, SHUT_RDWR);
  Release();
  return ERROR_SUCCESS;
}

// The server's answers are its actual settings.
void TNetworkSerialDevice::ActualSettings(TKorvDcb& dcb) {
  if (!Telnet_) return;
  if (auto v = Telnet_->ServerBaudRate()) dcb.BaudRate = *v;
  if (auto v = Telnet_->ServerDataSize()) dcb.ByteSize = *v;
  if (auto v = Telnet_->ServerParity()) dcb.Parity = *v;
  if (auto v = Telnet_->ServerStopBits()) dcb.StopBits = *v;
}

std::uint32_t TNetworkSerialDevice::SetState(const TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // Refused like the terminal driver refuses them, before anything is sent.
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > 4 || dcb.StopBits > 2)
    return ERROR_INVALID_PARAMETER;
  if (Telnet_ && !HungUp_) {
    Telnet_->SetBaudRate(dcb.BaudRate);
    Telnet_->SetDataSize(dcb.ByteSize);
    Telnet_->SetParity(dcb.Parity);
    Telnet_->SetStopSize(dcb.StopBits);
    const std::uint8_t outbound = (dcb.Flags & DCB_fOutxCtsFlow) ? rfc2217::kFlowHardware
                                  : (dcb.Flags & DCB_fOutX)      ? rfc2217::kFlowXonXoff
                                                                 : rfc2217::kFlowNone;
    const std::uint8_t inbound = (dcb.Flags & DCB_fRtsControlMask) == DCB_fRtsControlHandshake
                                     ? rfc2217::kInboundFlowHardware
                                 : (dcb.Flags & DCB_fInX) ? rfc2217::kInboundFlowXonXoff
                                                          : rfc2217::kInboundFlowNone;
    // The outbound value sets both directions; the inbound one follows only
    // where it differs.
    Telnet_->SetControl(outbound);
    if (inbound - rfc2217::kInboundFlowNone != outbound - rfc2217::kFlowNone) Telnet_->SetControl(inbound);
    Flush();
  }
  Dcb_ = dcb;
  return ERROR_SUCCESS;
}

void TNetworkSerialDevice::Control(std::uint8_t value) {
  if (!Telnet_ || HungUp_) return;
  Telnet_->SetControl(value);
  Flush();
  if (!Out().empty()) Wake();
}

std::uint32_t TNetworkSerialDevice::SetLine(TKorvLine line, bool on) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  switch (line) {
    case TKorvLine::Rts:
      Control(on ? rfc2217::kRtsOn : rfc2217::kRtsOff);
      break;
    case TKorvLine::Dtr:
      Control(on ? rfc2217::kDtrOn : rfc2217::kDtrOff);
      break;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::SetBreak(bool on) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Control(on ? rfc2217::kBreakOn : rfc2217::kBreakOff);
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::Purge(std::uint32_t flags) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if ((flags & PURGE_TXABORT) && WriteState_ == TWrite::Pending) {
    CutPendingWrite();
    WriteState_ = TWrite::Aborted;
  }
  if (flags & PURGE_RXCLEAR) Input_.clear();
  const bool rx = (flags & PURGE_RXCLEAR) != 0;
  const bool tx = (flags & PURGE_TXCLEAR) != 0;
  if (Telnet_ && !HungUp_ && (rx || tx)) {
    Telnet_->PurgeData(rx && tx ? rfc2217::kPurgeBoth : rx ? rfc2217::kPurgeReceive : rfc2217::kPurgeTransmit);
    Flush();
  }
  return ERROR_SUCCESS;
}

// Waits until the server has taken (acknowledged) what was written, bounded
// by the line time of what is queued (2 s at most) plus a margin: a server
// that stopped reading cannot hold the close up.
std::uint32_t TNetworkSerialDevice::DrainOutput() {
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto queued = [this] {
    int unsent = 0;
    if (HungUp_ || ::ioctl(Fd_, SIOCOUTQ, &unsent) != 0) unsent = 0;
    return Out().size() + static_cast<std::size_t>(std::max(unsent, 0));
  };
  Flush();
  std::size_t left = queued();
  if (left == 0) return ERROR_SUCCESS;
  const std::uint64_t baud = Dcb_.BaudRate != 0 ? Dcb_.BaudRate : 9600;
  // The socket's queue can be far longer than a terminal's; a close waits
  // for a few telegrams' worth at most.
  const auto lineTime = std::min<std::chrono::microseconds>(std::chrono::microseconds(left * 10 * 1000000 / baud),
                                                            kMaxDrainWait);
  const auto deadline = Clock::now() + lineTime + kCloseFlush;
  while (!HungUp_ && Clock::now() < deadline) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.lock();
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    Flush();
    if ((left = queued()) == 0) return ERROR_SUCCESS;
  }
  return WAIT_TIMEOUT;
}

std::uint32_t TNetworkSerialDevice::ModemStatus(std::uint32_t& status) {
  std::lock_guard lock(M_);
  status = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (Telnet_ && !HungUp_) status = Telnet_->ModemState() & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  return ERROR_SUCCESS;
}

void TNetworkSerialDevice::HangUp(std::uint32_t code) {
  if (HungUp_) return;
  HungUp_ = true;
  HangUpCode_ = Fault_ = code;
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
          ::shutdown(Fd_, SHUT_RDWR);
          HangUp(WSAECONNABORTED);
          return;
        }
      } else {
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
  if (Fault_ != ERROR_SUCCESS) {
    // A dropped connection is reported once; afterwards the line stays quiet.
    const std::uint32_t fault = Fault_;
    Fault_ = ERROR_SUCCESS;
    return fault;
  }
  if (LineErrors_ & rfc2217::kLineOverrun) errors |= CE_OVERRUN;
  if (LineErrors_ & rfc2217::kLineParity) errors |= CE_RXPARITY;
  if (LineErrors_ & rfc2217::kLineFraming) errors |= CE_FRAME;
  if (LineErrors_ & rfc2217::kLineBreak) errors |= CE_BREAK;
  if (LineErrors_ != 0) {
    PendingEvents_ |= (LineErrors_ & rfc2217::kLineBreak) ? EV_BREAK : 0;
    PendingEvents_ |= (LineErrors_ & (rfc2217::kLineOverrun | rfc2217::kLineParity | rfc2217::kLineFraming)) ? EV_ERR : 0;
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

std::uint32_t TNetworkSerialDevice::Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (HungUp_) return HangUpCode_;
  if (WriteState_ == TWrite::Pending) return ERROR_ACCESS_DENIED;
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
  if (count > 0) TxOutstanding_ = true;
  Flush();
  if (HungUp_) return HangUpCode_;
  if (SentTotal_ >= WriteEnd_) {
    written = count;
    return ERROR_SUCCESS;
  }
  WriteData_.assign(data, data + count);
  return HoldWrite(0);
}

void TNetworkSerialDevice::ContinueWrite() {
  if (WriteState_ != TWrite::Pending) return;
  Flush();
  if (SentTotal_ >= WriteEnd_) {
    WriteDone_ = static_cast<std::uint32_t>(WriteData_.size());
    WriteData_.clear();
    WriteState_ = TWrite::Done;
  } else if (HungUp_ || (WriteHasDeadline_ && Clock::now() >= WriteDeadline_)) {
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

void TNetworkSerialDevice::Polled(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) Drain();
  if (revents & (POLLHUP | POLLERR)) HangUp(WSAECONNRESET);
  if (revents & POLLOUT) {
    Flush();
    ContinueWrite();
  }
}

}  // namespace

std::unique_ptr<TKorvSerialDevice> CreateNetworkSerialDevice() {
  return std::make_unique<TNetworkSerialDevice>();
}

}  // namespace quorlix
