// The network device's set-up on the main thread: reaching the server (ahead
// of the open, on a thread of its own), closing, the settings and the lines
// as RFC 2217 commands.
#include "KorvNetworkDevice.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KorvMainThread.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// What a close still sends of queued control commands (the lines dropped),
// and how long it waits for the server to take queued data: together well
// inside the second an interrupt may take, whatever the server does.
constexpr auto kCloseFlush = std::chrono::milliseconds(150);
constexpr auto kMaxDrainWait = std::chrono::microseconds(400000);

// Bytes the socket holds that the server has not acknowledged yet.
std::size_t Unacknowledged(int Fd) {
  int unsent = 0;
  if (::ioctl(Fd, SIOCOUTQ, &unsent) != 0) return 0;
  return static_cast<std::size_t>(std::max(unsent, 0));
}

// Sockets closed while the server had not yet acknowledged their last bytes
// (a peer's delayed acknowledgement holds them for tens of milliseconds):
// each is closed for good once it has, or once its bound ran out, on a thread
// of its own, so that many ports closing at once do not wait for one another
// on the main thread. A close before then would reset the connection and
// could drop those bytes; the program's end waits for them.
class TLingeringCloses {
 public:
  static TLingeringCloses& Get() {
    static TLingeringCloses closes;
    return closes;
  }
  ~TLingeringCloses() {
    {
      std::lock_guard lock(M_);
      Ending_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
  }

  void Add(int Fd, std::chrono::steady_clock::time_point Deadline) {
    {
      std::lock_guard lock(M_);
      Sockets_.push_back({Fd, Deadline});
      if (!Thread_.joinable()) Thread_ = std::thread([this] { Run(); });
    }
    Changed_.notify_all();
  }

 private:
  struct TSocket {
    int Fd;
    std::chrono::steady_clock::time_point Deadline;
  };

  void Run() {
    std::unique_lock lock(M_);
    for (;;) {
      Changed_.wait(lock, [this] { return Ending_ || !Sockets_.empty(); });
      if (Sockets_.empty()) return;
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(Sockets_, [now](const TSocket& S) {
        if (Unacknowledged(S.Fd) != 0 && now < S.Deadline) return false;
        // What the server sent meanwhile is read, so the close ends the
        // connection without a reset.
        std::uint8_t discard[512];
        while (::recv(S.Fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
        ::close(S.Fd);
        return true;
      });
      if (Sockets_.empty()) continue;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
    }
  }

  std::mutex M_;
  std::condition_variable Changed_;
  std::vector<TSocket> Sockets_;
  std::thread Thread_;
  bool Ending_ = false;
};

// RFC 2217's words for the values, as a device server's manual has them.
const char* ParityWord(std::uint8_t Parity) {
  constexpr const char* words[] = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
  return Parity < 5 ? words[Parity] : "?";
}

const char* StopWord(std::uint8_t StopBits) {
  return StopBits == 0 ? "1" : StopBits == 1 ? "1.5" : "2";
}

const char* FlowWord(std::uint8_t Value) {
  switch (Value) {
    case rfc2217::kFlowNone:
    case rfc2217::kInboundFlowNone:
      return "NONE";
    case rfc2217::kFlowXonXoff:
    case rfc2217::kInboundFlowXonXoff:
      return "XON/XOFF";
    default:
      return "HARDWARE";
  }
}

}  // namespace

TNetworkSerialDevice::TNetworkSerialDevice() : CancelFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TNetworkSerialDevice::~TNetworkSerialDevice() {
  CancelPrepare();
  Close();
  if (CancelFd_ >= 0) ::close(CancelFd_);
}

std::uint32_t TNetworkSerialDevice::Open(const TPortAddress& port) {
  std::shared_ptr<TNetworkPreparation> prepared;
  if (Prepared_ && Prepared_->Name == port.Name) {
    if (Preparer_.joinable()) Preparer_.join();
    prepared = std::move(Prepared_);
    prepared->Live = false;
  } else {
    CancelPrepare();
  }
  std::lock_guard lock(M_);
  if (Fd_ >= 0) return ERROR_ACCESS_DENIED;
  if (!port.IsNetwork() || !port.Problem.empty()) return ERROR_INVALID_NAME;
  ResetShared();
  RawOut_.clear();
  LineErrors_ = 0;
  QueuedTotal_ = SentTotal_ = 0;
  WriteData_.clear();
  SuspendedSince_.reset();
  WroteWhileSuspended_ = SuspendReported_ = false;
  Asked_.reset();
  RawSeen_ = 0;
  WriteHeld_ = SettingsConfirmed_ = OutputPurged_ = false;
  FaultDetail_.clear();
  Dcb_ = TKorvDcb{};
  Telnet_.reset();
  TNetworkLink link;
  const std::uint32_t code = prepared ? prepared->Code : EstablishLink(port.Server, CancelFd_, link);
  if (prepared) link = std::move(prepared->Link);
  PeerText_ = link.Words.Line();
  FaultDetail_ = link.Detail;
  if (code != ERROR_SUCCESS) return code;
  Fd_ = std::exchange(link.Fd, -1);
  Telnet_ = std::move(link.Telnet);
  Words_ = link.Words;
  Accept(link.Data.data(), link.Data.size());
  Flush();
  return ERROR_SUCCESS;
}

bool TNetworkSerialDevice::Prepare(const TPortAddress& port, std::function<void()> Done) {
  CancelPrepare();
  // Without an event loop there is nobody to tell; a bad name fails in Open.
  if (!port.IsNetwork() || !port.Problem.empty() || !IsMainThread() || IsOpen()) return false;
  auto prepared = std::make_shared<TNetworkPreparation>();
  prepared->Name = port.Name;
  Prepared_ = prepared;
  Preparer_ = std::thread([prepared, name = port.Server, cancel = CancelFd_, Done = std::move(Done)] {
    prepared->Code = EstablishLink(name, cancel, prepared->Link);
    PostToMainThread([prepared, Done] {
      if (prepared->Live) Done();
    });
  });
  return true;
}

void TNetworkSerialDevice::CancelPrepare() {
  if (Prepared_) Prepared_->Live = false;
  if (Preparer_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(CancelFd_, &one, sizeof one);
    Preparer_.join();
    std::uint64_t count = 0;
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

std::uint32_t TNetworkSerialDevice::Close() {
  Wake();
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  AwaitNoWaiters(lock);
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
  // What the socket took goes on to the server after the close, as the
  // close of a terminal lets its driver send what it holds; output purged
  // and not written again since is dropped with the connection.
  const std::size_t unacknowledged = HungUp_ || OutputPurged_ ? 0 : Unacknowledged(Fd_);
  ::shutdown(Fd_, unacknowledged != 0 ? SHUT_WR : SHUT_RDWR);
  if (unacknowledged != 0) TLingeringCloses::Get().Add(std::exchange(Fd_, -1), Clock::now() + DrainBound(unacknowledged));
  Release();
  return ERROR_SUCCESS;
}

std::uint32_t TNetworkSerialDevice::GetState(TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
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

std::uint32_t TNetworkSerialDevice::SetState(const TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // Refused like the terminal driver refuses them, before anything is sent.
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > 4 || dcb.StopBits > 2)
    return ERROR_INVALID_PARAMETER;
  if (Telnet_ && !HungUp_) {
    Telnet_->ForgetSettingReplies();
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
    TAskedSettings asked{dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits, outbound, std::nullopt};
    if (inbound - rfc2217::kInboundFlowNone != outbound - rfc2217::kFlowNone) {
      Telnet_->SetControl(inbound);
      asked.InboundFlow = inbound;
    }
    Asked_ = asked;
    AskedDue_ = Clock::now() + kNetworkNegotiationTimeout;
    SettingsConfirmed_ = false;
    Flush();
  }
  Dcb_ = dcb;
  return ERROR_SUCCESS;
}

// RFC 2217 has the server answer each setting with the value it now uses.
// One that differs, at any time, or no answer within the negotiation's
// bound, ends the connection: the line would not carry the data unchanged.
void TNetworkSerialDevice::CheckSettings() {
  if (!Asked_ || !Telnet_ || HungUp_) return;
  const TAskedSettings& asked = *Asked_;
  std::string differs;
  const auto compare = [&](const char* command, auto got, auto want, const std::string& gotText,
                           const std::string& wantText) {
    if (got && *got != want && differs.empty())
      differs = Fill(Tr("Network", "%1 %2 asked for, the server applied %3"), command, wantText, gotText);
  };
  const auto baud = Telnet_->ServerBaudRate();
  compare("SET-BAUDRATE", baud, asked.BaudRate, baud ? std::to_string(*baud) : "",
          std::to_string(asked.BaudRate));
  const auto size = Telnet_->ServerDataSize();
  compare("SET-DATASIZE", size, asked.ByteSize, size ? std::to_string(*size) : "",
          std::to_string(asked.ByteSize));
  const auto parity = Telnet_->ServerParity();
  compare("SET-PARITY", parity, asked.Parity, parity ? ParityWord(*parity) : "", ParityWord(asked.Parity));
  const auto stop = Telnet_->ServerStopBits();
  compare("SET-STOPSIZE", stop, asked.StopBits, stop ? StopWord(*stop) : "", StopWord(asked.StopBits));
  const auto flow = Telnet_->ServerFlow();
  compare("SET-CONTROL", flow, asked.Flow, flow ? FlowWord(*flow) : "", FlowWord(asked.Flow));
  if (asked.InboundFlow) {
    const auto inbound = Telnet_->ServerInboundFlow();
    compare("SET-CONTROL", inbound, *asked.InboundFlow, inbound ? FlowWord(*inbound) : "",
            FlowWord(*asked.InboundFlow));
  }
  if (!differs.empty()) {
    EndUntrusted(ERROR_BAD_NET_RESP, differs);
    return;
  }
  if (SettingsConfirmed_) return;
  std::string missing;
  const auto need = [&missing](bool answered, const char* command) {
    if (answered || missing.find(command) != std::string::npos) return;
    missing += missing.empty() ? command : std::string(", ") + command;
  };
  need(baud.has_value(), "SET-BAUDRATE");
  need(size.has_value(), "SET-DATASIZE");
  need(parity.has_value(), "SET-PARITY");
  need(stop.has_value(), "SET-STOPSIZE");
  need(flow.has_value() && (!asked.InboundFlow || Telnet_->ServerInboundFlow().has_value()), "SET-CONTROL");
  if (missing.empty()) {
    SettingsConfirmed_ = true;
    return;
  }
  if (Clock::now() >= AskedDue_)
    EndUntrusted(ERROR_BAD_NET_RESP,
                 Fill(Tr("Network", "no answer to %1 within %2 s"), missing,
                      std::chrono::duration_cast<std::chrono::seconds>(kNetworkNegotiationTimeout).count()));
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
  if (tx) OutputPurged_ = true;
  if (Telnet_ && !HungUp_ && (rx || tx)) {
    Telnet_->PurgeData(rx && tx ? rfc2217::kPurgeBoth
                       : rx     ? rfc2217::kPurgeReceive
                                : rfc2217::kPurgeTransmit);
    Flush();
  }
  return ERROR_SUCCESS;
}

// How long the last bytes may take to reach the server: the line time of
// what is queued, a few telegrams' worth at most (the socket's queue can be
// far longer than a terminal's), plus a margin.
std::chrono::microseconds TNetworkSerialDevice::DrainBound(std::size_t Bytes) const {
  const std::uint64_t baud = Dcb_.BaudRate != 0 ? Dcb_.BaudRate : 9600;
  return std::min<std::chrono::microseconds>(std::chrono::microseconds(Bytes * 10 * 1000000 / baud),
                                             kMaxDrainWait) +
         kCloseFlush;
}

// Waits until the socket has taken what was written, within DrainBound: a
// server that stopped reading cannot hold the close up. The server's
// acknowledgement of those bytes is awaited after the close, off this thread.
std::uint32_t TNetworkSerialDevice::DrainOutput() {
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Flush();
  if (Out().empty()) return ERROR_SUCCESS;
  const auto deadline = Clock::now() + DrainBound(Out().size());
  while (!HungUp_ && Clock::now() < deadline) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.lock();
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    Flush();
    if (Out().empty()) return ERROR_SUCCESS;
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

std::unique_ptr<TKorvSerialDevice> CreateNetworkSerialDevice() {
  return std::make_unique<TNetworkSerialDevice>();
}

}  // namespace quorlix
