// The network serial device: one non-blocking TCP socket, polled by the
// component's worker like a terminal. Received bytes are drained eagerly into
// a queue of our own (as the terminal device does); what goes to the server
// waits in an output queue of encoded bytes, so a write is pending exactly
// while some of its bytes have not been taken by the socket.
#include "KorvNetworkDevice.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "KorvMainThread.h"
#include "KorvNetworkConnect.h"
#include "KorvRfc2217.h"

namespace quorlix {

namespace {

using Clock = std::chrono::steady_clock;

// At this size Drain stops reading and Wait stops polling for input, so bytes stay in the kernel
// and TCP's flow control slows the server down.
constexpr std::size_t kMaxQueuedInput = 1 << 20;
// What a close still sends of queued control commands (the lines dropped).
constexpr auto kCloseFlush = std::chrono::milliseconds(200);
// Caps the line time DrainOutput allows: 100000 bytes at 9600 baud would take about 104 s, but are
// waited for 2 s plus kCloseFlush.
constexpr auto kMaxDrainWait = std::chrono::microseconds(2000000);

// An open's work done ahead on a thread of its own; the thread fills it in
// before it ends, and the main thread reads it after joining the thread.
struct TPreparation {
  std::string Name;
  std::atomic<bool> Live{true};  // false once cancelled or taken
  std::uint32_t Code = ERROR_IO_PENDING;
  TNetworkLink Link;
};

// A serial device over a TCP socket, with or without RFC 2217 control. M_ guards the connection
// state and is not recursive, so the private helpers expect it to be held already and must not
// call the public methods that lock it. A lost connection does not close the device: HangUp only
// marks it, queued input stays readable, and Close gives the socket up.
class TNetworkSerialDevice final : public TKorvSerialDevice {
 public:
  TNetworkSerialDevice() {
    WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    CancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~TNetworkSerialDevice() override {
    // The order matters: the preparing thread must be joined before CancelFd_ goes, and Close must
    // have waited for the polls to end before WakeFd_ goes.
    CancelPrepare();
    Close();
    if (WakeFd_ >= 0) ::close(WakeFd_);
    if (CancelFd_ >= 0) ::close(CancelFd_);
  }

  std::uint32_t Open(const std::string& portName) override;
  bool Prepare(const std::string& portName, std::function<void()> Done) override;
  void CancelPrepare() override;
  std::string PeerText() const override {
    std::lock_guard lock(M_);
    return PeerText_;
  }
  bool IsOpen() const override {
    std::lock_guard lock(M_);
    return Fd_ >= 0;
  }
  std::uint32_t Close() override;
  // Both arguments are ignored, as the input limit is fixed at kMaxQueuedInput.
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(M_);
    return Fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }
  std::uint32_t GetState(TKorvDcb& dcb) override;
  std::uint32_t SetState(const TKorvDcb& dcb) override;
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
    // Clearing the mask ends a Wait in progress, so its caller can notice the change.
    if (mask == 0) Wake();
    return ERROR_SUCCESS;
  }
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override;
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  Clock::time_point InQueueSince() const override {
    std::lock_guard lock(M_);
    return InQueueSince_;
  }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  std::uint32_t WriteResult(std::uint32_t& written) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override;
  std::uint32_t Wait(std::chrono::microseconds timeout) override;
  // Takes no lock, so Control can call it while holding M_. The eventfd stays readable until a
  // Wait reads it, so a wake that comes just before the poll is not lost.
  void Wake() override {
    if (WakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
  }

 private:
  enum class TWrite { None, Pending, Done, Aborted };

  void Drain();
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void Flush();
  void HangUp(std::uint32_t code);
  void ContinueWrite();
  void CutPendingWrite();
  void Control(std::uint8_t value);
  void Release();
  // The queue in use depends on Telnet_, so a reference from here must not be kept across a change
  // of Telnet_.
  std::deque<std::uint8_t>& Out() { return Telnet_ ? Telnet_->Output() : RawOut_; }
  bool OutputHeld() const { return Telnet_ && Telnet_->Suspended(); }

  mutable std::mutex M_;
  std::condition_variable Idle_;
  int Fd_ = -1;
  int WakeFd_ = -1;
  // Readable while a preparation is being cancelled; main thread only, as
  // are the two below.
  int CancelFd_ = -1;
  // Shared with the preparing thread and the task it posts, so the record outlives a cancel or the
  // device itself.
  std::shared_ptr<TPreparation> Prepared_;
  std::thread Preparer_;
  // Counts the Wait calls that may be polling Fd_; Close gives the descriptor up only when it is
  // zero.
  int Waiters_ = 0;
  // Null on a connection without telnet encoding: bytes then go through RawOut_ unchanged and
  // control commands are skipped.
  std::unique_ptr<TKorvRfc2217> Telnet_;
  std::deque<std::uint8_t> RawOut_;
  TKorvDcb Dcb_;
  std::uint32_t WriteTimeoutMs_ = 0;
  std::uint32_t EventMask_ = 0;

  std::deque<std::uint8_t> Input_;
  Clock::time_point InQueueSince_{};
  std::uint32_t PendingEvents_ = 0;
  std::uint32_t LineErrors_ = 0;
  // Set once per opening while Fd_ stays valid; from then on nothing is sent or polled on the
  // socket.
  bool HungUp_ = false;
  // Stays for every later Write, while Fault_ holds the same code only until ClearError has
  // reported it.
  std::uint32_t HangUpCode_ = ERROR_SUCCESS;
  std::uint32_t Fault_ = ERROR_SUCCESS;
  TPeerText Words_;
  std::string PeerText_;
  // Since when the server holds our output back, whether we had something
  // to send meanwhile, and whether the run has heard of it.
  std::optional<Clock::time_point> SuspendedSince_;
  bool WroteWhileSuspended_ = false;
  bool SuspendReported_ = false;

  // Bytes ever queued for and taken by the socket; the output queue holds
  // the ones in between.
  std::uint64_t QueuedTotal_ = 0;
  std::uint64_t SentTotal_ = 0;
  TWrite WriteState_ = TWrite::None;
  // The bytes as the caller gave them, kept while the write is pending so that CutPendingWrite can
  // turn a count of encoded bytes back into one of the caller's bytes.
  std::vector<std::uint8_t> WriteData_;
  // Start and end are positions on the scale of SentTotal_, in encoded bytes, so they stay valid
  // as the queue's front is sent off.
  std::uint64_t WriteStart_ = 0;
  std::uint64_t WriteEnd_ = 0;
  std::uint32_t WriteDone_ = 0;
  bool WriteHasDeadline_ = false;
  Clock::time_point WriteDeadline_{};
  bool TxOutstanding_ = false;
};

// Uses a matching preparation if there is one, waiting for its thread when it is still at work,
// and otherwise connects here. A preparation for another name is cancelled first.
std::uint32_t TNetworkSerialDevice::Open(const std::string& portName) {
  std::shared_ptr<TPreparation> prepared;
  if (Prepared_ && Prepared_->Name == portName) {
    if (Preparer_.joinable()) Preparer_.join();
    prepared = std::move(Prepared_);
    // The completion may already be posted to the main thread; with Live false it no longer calls
    // Done.
    prepared->Live = false;
  } else {
    CancelPrepare();
  }
  std::lock_guard lock(M_);
  if (Fd_ >= 0) return ERROR_ACCESS_DENIED;
  const std::optional<TNetworkPortName> name = ParseNetworkPortName(portName);
  if (!name) return ERROR_INVALID_NAME;
  // An earlier opening's leftovers must go before the new link's bytes are accepted, or old data,
  // faults and byte counts would mix with the new session.
  Input_.clear();
  RawOut_.clear();
  PendingEvents_ = 0;
  LineErrors_ = 0;
  HungUp_ = false;
  HangUpCode_ = Fault_ = ERROR_SUCCESS;
  QueuedTotal_ = SentTotal_ = 0;
  WriteState_ = TWrite::None;
  WriteData_.clear();
  WriteTimeoutMs_ = 0;
  EventMask_ = 0;
  TxOutstanding_ = false;
  SuspendedSince_.reset();
  WroteWhileSuspended_ = SuspendReported_ = false;
  Dcb_ = TKorvDcb{};
  Telnet_.reset();
  TNetworkLink link;
  const std::uint32_t code = prepared ? prepared->Code : EstablishLink(*name, CancelFd_, link);
  if (prepared) link = std::move(prepared->Link);
  // Set before the code is checked, so what the server said can still be shown when the opening
  // failed.
  PeerText_ = link.Words.Line();
  if (code != ERROR_SUCCESS) return code;
  // Takes the socket out of the link, leaving -1 there, so that only the device refers to it.
  Fd_ = std::exchange(link.Fd, -1);
  Telnet_ = std::move(link.Telnet);
  Words_ = link.Words;
  // Bytes that arrived while the link was being set up join the input queue first. Flush then
  // sends what the setup left in the output queue; it needs Telnet_ in place, as Out() picks the
  // queue by it.
  Accept(link.Data.data(), link.Data.size());
  Flush();
  return ERROR_SUCCESS;
}

// Starts the connecting on a thread and returns true if it did; Done is then called on the main
// thread unless the preparation was cancelled or taken by Open before that.
bool TNetworkSerialDevice::Prepare(const std::string& portName, std::function<void()> Done) {
  CancelPrepare();
  const std::optional<TNetworkPortName> name = ParseNetworkPortName(portName);
  // Without an event loop there is nobody to tell; a bad name fails in Open.
  if (!name || !IsMainThread() || IsOpen()) return false;
  auto prepared = std::make_shared<TPreparation>();
  prepared->Name = portName;
  Prepared_ = prepared;
  // The thread gets copies and the shared record but no pointer to the device. CancelFd_ stays
  // open for it because the destructor joins the thread first.
  Preparer_ = std::thread([prepared, name = *name, cancel = CancelFd_, Done = std::move(Done)] {
    prepared->Code = EstablishLink(name, cancel, prepared->Link);
    PostToMainThread([prepared, Done] {
      if (prepared->Live) Done();
    });
  });
  return true;
}

// Does nothing when no preparation exists. Otherwise it blocks until the thread has ended, which
// the readable CancelFd_ is there to hasten.
void TNetworkSerialDevice::CancelPrepare() {
  if (Prepared_) Prepared_->Live = false;
  if (Preparer_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(CancelFd_, &one, sizeof one);
    Preparer_.join();
    std::uint64_t count = 0;
    // Resets the eventfd; left readable, it would cancel the next connection attempt from the
    // start.
    n = ::read(CancelFd_, &count, sizeof count);
  }
  Prepared_.reset();
}

void TNetworkSerialDevice::Release() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  Telnet_.reset();
  Input_.clear();
  RawOut_.clear();
}

// Ends the polls, drops the unsent rest of a pending write, sends remaining commands for up to 200
// ms and releases the socket. A second call returns ERROR_INVALID_HANDLE.
std::uint32_t TNetworkSerialDevice::Close() {
  Wake();
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // Waiting releases M_, which the polling thread needs in order to count itself out. Closing
  // earlier would let the descriptor number be reused under a running poll.
  Idle_.wait(lock, [this] { return Waiters_ == 0; });
  if (WriteState_ == TWrite::Pending) {
    // Must come before the flush, so that only commands are still sent. The Aborted state outlives
    // the close, so WriteResult can still report it.
    CutPendingWrite();
    WriteState_ = TWrite::Aborted;
  }
  // The last commands (the lines dropped) still go out, briefly bounded.
  const auto deadline = Clock::now() + kCloseFlush;
  Flush();
  // Stops early when the connection is lost or the server holds output back, since waiting would
  // then send nothing; each poll lasts 10 ms at most to keep close to the deadline.
  while (!HungUp_ && !Out().empty() && !OutputHeld() && Clock::now() < deadline) {
    pollfd p{Fd_, POLLOUT, 0};
    if (::poll(&p, 1, 10) > 0) Flush();
  }
  ::shutdown(Fd_, SHUT_RDWR);
  Release();
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::GetState(TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // Starts from the settings last set; a value the server has not answered keeps them.
  dcb = Dcb_;
  // The server's answers are its actual settings.
  if (Telnet_) {
    if (auto v = Telnet_->ServerBaudRate()) dcb.BaudRate = *v;
    if (auto v = Telnet_->ServerDataSize()) dcb.ByteSize = *v;
    if (auto v = Telnet_->ServerParity()) dcb.Parity = *v;
    if (auto v = Telnet_->ServerStopBits()) dcb.StopBits = *v;
  }
  return ERROR_SUCCESS;
}

// Accepts a non-zero baud rate, 5 to 8 data bits, parity 0 to 4 and stop bits 0 to 2. Without
// telnet, or after a hang-up, the settings are only stored.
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
    // Hardware flow control takes precedence when the settings ask for both kinds.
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
    // The two directions use different code ranges, so their distances from "none" are compared.
    // With RFC 2217's codes, hardware flow both ways gives 16 - 14 = 2 and 3 - 1 = 2, and no
    // second command is sent.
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
  // A Wait in progress may have started without asking for room to write; waking it makes the next
  // one poll for POLLOUT and send the rest.
  if (!Out().empty()) Wake();
}

// Succeeds without effect when the connection has no telnet control or has hung up.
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
  // Only PURGE_TXABORT cuts a pending write; PURGE_TXCLEAR alone goes to the server as a purge
  // request. Cutting first also keeps the dropped bytes from going out ahead of that request.
  if ((flags & PURGE_TXABORT) && WriteState_ == TWrite::Pending) {
    CutPendingWrite();
    WriteState_ = TWrite::Aborted;
  }
  if (flags & PURGE_RXCLEAR) Input_.clear();
  const bool rx = (flags & PURGE_RXCLEAR) != 0;
  const bool tx = (flags & PURGE_TXCLEAR) != 0;
  if (Telnet_ && !HungUp_ && (rx || tx)) {
    Telnet_->PurgeData(rx && tx ? rfc2217::kPurgeBoth
                       : rx     ? rfc2217::kPurgeReceive
                                : rfc2217::kPurgeTransmit);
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
    // For a TCP socket SIOCOUTQ counts the bytes the peer has not acknowledged, so zero means that
    // its TCP has everything sent so far.
    if (HungUp_ || ::ioctl(Fd_, SIOCOUTQ, &unsent) != 0) unsent = 0;
    return Out().size() + static_cast<std::size_t>(std::max(unsent, 0));
  };
  Flush();
  std::size_t left = queued();
  if (left == 0) return ERROR_SUCCESS;
  // Ten bits are reckoned per byte. 960 bytes at 9600 baud give 960 * 10 * 1000000 / 9600 =
  // 1000000 us, so with kCloseFlush the limit is 1.2 s.
  const std::uint64_t baud = Dcb_.BaudRate != 0 ? Dcb_.BaudRate : 9600;
  // The socket's queue can be far longer than a terminal's; a close waits
  // for a few telegrams' worth at most.
  const auto lineTime = std::min<std::chrono::microseconds>(
      std::chrono::microseconds(left * 10 * 1000000 / baud), kMaxDrainWait);
  const auto deadline = Clock::now() + lineTime + kCloseFlush;
  while (!HungUp_ && Clock::now() < deadline) {
    // The lock is released for the pause so that other calls can proceed; one of them may be
    // Close, hence the new check of Fd_ afterwards.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.lock();
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    Flush();
    if ((left = queued()) == 0) return ERROR_SUCCESS;
  }
  return WAIT_TIMEOUT;
}

// Without telnet or after a hang-up all lines read as off, still with ERROR_SUCCESS. The mask
// leaves out the change bits that ModemState may carry.
std::uint32_t TNetworkSerialDevice::ModemStatus(std::uint32_t& status) {
  std::lock_guard lock(M_);
  status = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (Telnet_ && !HungUp_) status = Telnet_->ModemState() & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  return ERROR_SUCCESS;
}

// The first reason given is the one kept; later calls return at once. Callers that want remaining
// bytes delivered as input must run Drain before this.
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

// Reads until the socket is empty, the queue is full or the connection ends. The limit is checked
// before each read, so one read can carry the queue beyond it.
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
        // Line errors are collected here until a ClearError reports them, so several reads in
        // between lose none.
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
    // Zero bytes mean that the server closed its side in an orderly way. Bytes accepted before
    // this stay in Input_ and can still be read.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) HangUp(WSAECONNRESET);
    break;
  }
  // Answers the server asked for (a signature, a refused option) go at once.
  if (Telnet_ && !Out().empty()) Flush();
}

void TNetworkSerialDevice::Accept(const std::uint8_t* bytes, std::size_t n) {
  // The words get the bytes as received, before the null filter below removes any.
  Words_.Feed(bytes, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == 0 && (Dcb_.Flags & DCB_fNull)) continue;
    // The time is taken when the queue stops being empty, so it tells the age of the oldest byte
    // and not of the latest.
    if (Input_.empty()) InQueueSince_ = Clock::now();
    Input_.push_back(byte);
    PendingEvents_ |= EV_RXCHAR;
    if (static_cast<char>(byte) == Dcb_.EvtChar) PendingEvents_ |= EV_RXFLAG;
  }
}

// Sends until the queue is empty or the socket takes no more; the rest waits for POLLOUT in Wait.
// It may call HangUp, so callers that go on must check HungUp_.
void TNetworkSerialDevice::Flush() {
  std::deque<std::uint8_t>& out = Out();
  if (Fd_ < 0 || HungUp_ || OutputHeld()) return;
  std::uint8_t chunk[4096];
  while (!out.empty()) {
    const std::size_t n = std::min(out.size(), sizeof chunk);
    // A deque is not contiguous, so the bytes are copied out for send and removed only as far as
    // the socket took them.
    std::copy_n(out.begin(), n, chunk);
    // MSG_NOSIGNAL makes a broken connection come back as an error instead of a SIGPIPE, which
    // ends the process by default.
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
  // Clamping both ends gives zero while commands ahead of the write are still being sent, and the
  // whole length once it is through.
  const std::uint64_t sentOfWrite = std::min(SentTotal_, WriteEnd_) - std::min(SentTotal_, WriteStart_);
  std::size_t done = 0;
  std::uint64_t encoded = 0;
  // For 41 FF 42 (hex) at 10 to 14 with SentTotal_ 12, two encoded bytes went: the loop ends at
  // encoded 3, done 2. From is 10 + 3 - 12 = 1 and to is 2, so 42 is removed and the second FF
  // stays to complete its pair.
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

// Drains first, so that a lost connection is found by this call. A reported fault or overlong
// suspension returns before the line errors are handed over, which leaves them for the next call.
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
  // Held output is no fault as such; held for longer than a telegram may
  // wait for its acknowledgement it is, once per suspension.
  if (!OutputHeld()) {
    // The suspension is timed from the first call that sees it, and it counts as a fault only if a
    // write was attempted meanwhile. Once output flows again everything is reset, so a new
    // suspension can be reported anew.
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
    // Line errors also become events here, for TakeEvents to deliver; they are then cleared so
    // that each is reported once.
    PendingEvents_ |= (LineErrors_ & rfc2217::kLineBreak) ? EV_BREAK : 0;
    PendingEvents_ |=
        (LineErrors_ & (rfc2217::kLineOverrun | rfc2217::kLineParity | rfc2217::kLineFraming)) ? EV_ERR : 0;
  }
  LineErrors_ = 0;
  stat.InQueue = static_cast<std::uint32_t>(Input_.size());
  int unsent = 0;
  if (!HungUp_ && ::ioctl(Fd_, SIOCOUTQ, &unsent) != 0) unsent = 0;
  // Adds our own queue and what the peer has not acknowledged, so bytes already handed to the
  // socket still count as output.
  stat.OutQueue = static_cast<std::uint32_t>(Out().size()) + static_cast<std::uint32_t>(std::max(unsent, 0));
  // Output the server told us to hold back waits as behind a received XOFF.
  if (OutputHeld() && !Out().empty()) stat.Flags |= 0x08;
  return ERROR_SUCCESS;
}

// Never waits: it returns what is there, possibly nothing, with ERROR_SUCCESS. After a hang-up it
// still hands out queued bytes.
std::uint32_t TNetworkSerialDevice::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  std::lock_guard lock(M_);
  got = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  const auto n = std::min<std::size_t>(count, Input_.size());
  std::copy_n(Input_.begin(), n, buffer);
  Input_.erase(Input_.begin(), Input_.begin() + static_cast<std::ptrdiff_t>(n));
  // The age of the bytes left behind starts anew with this read.
  if (!Input_.empty()) InQueueSince_ = Clock::now();
  got = static_cast<std::uint32_t>(n);
  return ERROR_SUCCESS;
}

// Queues the bytes and sends what the socket takes at once. The rest stays pending, to be finished
// by Wait or WriteResult; until then another write is refused with ERROR_ACCESS_DENIED.
std::uint32_t TNetworkSerialDevice::Write(const std::uint8_t* data, std::uint32_t count,
                                          std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (HungUp_) return HangUpCode_;
  if (WriteState_ == TWrite::Pending) return ERROR_ACCESS_DENIED;
  std::deque<std::uint8_t>& out = Out();
  const std::size_t before = out.size();
  if (OutputHeld() && count > 0) WroteWhileSuspended_ = true;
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
  WriteDone_ = 0;
  // A time-out of 0 means no deadline; the time computed below is then not looked at.
  WriteHasDeadline_ = WriteTimeoutMs_ != 0;
  WriteDeadline_ = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs_);
  WriteState_ = TWrite::Pending;
  return ERROR_IO_PENDING;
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

// Moves the write on before answering. The end of a write is reported once; the state then returns
// to None and the next write may start.
std::uint32_t TNetworkSerialDevice::WriteResult(std::uint32_t& written) {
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
      return ERROR_SUCCESS;
    case TWrite::Aborted:
      WriteState_ = TWrite::None;
      return ERROR_OPERATION_ABORTED;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::TakeEvents(std::uint32_t& mask) {
  std::lock_guard lock(M_);
  mask = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  // Takes all collected events at once; those outside the event mask are discarded at the end, not
  // kept for a later mask.
  std::uint32_t events = PendingEvents_;
  PendingEvents_ = 0;
  if (Telnet_) {
    const std::uint8_t changes = Telnet_->TakeModemChanges();
    // Either the line's change bit or its state bit in the collected changes raises the event.
    if (changes & (0x01 | MS_CTS_ON)) events |= EV_CTS;
    if (changes & (0x02 | MS_DSR_ON)) events |= EV_DSR;
    if (changes & (0x04 | MS_RING_ON)) events |= EV_RING;
    if (changes & (0x08 | MS_RLSD_ON)) events |= EV_RLSD;
  }
  int unsent = 0;
  // The transmitter counts as empty only when no write is pending, our queue is empty and the peer
  // has acknowledged everything; clearing TxOutstanding_ makes this one event per stretch of
  // writing.
  if (!HungUp_ && TxOutstanding_ && WriteState_ != TWrite::Pending && Out().empty() &&
      ::ioctl(Fd_, SIOCOUTQ, &unsent) == 0 && unsent == 0) {
    TxOutstanding_ = false;
    events |= EV_TXEMPTY;
  }
  mask = events & EventMask_;
  return ERROR_SUCCESS;
}

// Polls without holding M_, so other calls can go on meanwhile. ERROR_SUCCESS says only that the
// poll ended before its time, be it by data, a wake or a signal, so callers must look at the state
// again.
std::uint32_t TNetworkSerialDevice::Wait(std::chrono::microseconds timeout) {
  static thread_local const bool preciseTimers = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
  (void)preciseTimers;
  // The second entry starts with descriptor -1, which poll ignores; a closed or hung-up device
  // thus waits for the wake alone.
  pollfd fds[2] = {{WakeFd_, POLLIN, 0}, {-1, 0, 0}};
  auto us = std::max<long long>(0, timeout.count());
  {
    std::lock_guard lock(M_);
    if (Fd_ >= 0 && !HungUp_) {
      fds[1].fd = Fd_;
      if (Input_.size() < kMaxQueuedInput) fds[1].events |= POLLIN;
      if (!Out().empty() && !OutputHeld()) fds[1].events |= POLLOUT;
      if (WriteState_ == TWrite::Pending && WriteHasDeadline_) {
        // The 100 us make up for rounding, so the poll does not end just before the deadline. With
        // 3 ms left and a timeout of 50 ms, us becomes about 3100.
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(WriteDeadline_ - Clock::now()).count() +
            100;
        us = std::clamp<long long>(left, 0, us);
      }
    }
    // Counted under the same lock that copied Fd_, so Close cannot slip in between and release the
    // descriptor.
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
      // Draining comes before HangUp, so bytes that arrived ahead of the connection's end are
      // delivered as input.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) Drain();
      if (fds[1].revents & (POLLHUP | POLLERR)) HangUp(WSAECONNRESET);
      if (fds[1].revents & POLLOUT) {
        Flush();
        ContinueWrite();
      }
    }
  }
  // Lets a Close that waits for Waiters_ to reach zero check again.
  Idle_.notify_all();
  return rc == 0 ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

}  // namespace

std::unique_ptr<TKorvSerialDevice> CreateNetworkSerialDevice() {
  return std::make_unique<TNetworkSerialDevice>();
}

}  // namespace quorlix
