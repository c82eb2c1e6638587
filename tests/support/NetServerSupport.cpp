/*
 * Provides the TCP peers the network tests talk to: a scripted telnet device server, a listener
 * whose queue stays full, and a helper that finds a closed port. The server runs one thread in
 * Loop, which polls the wake descriptor, listener, client and backend, records the client's raw
 * bytes, has TakeFromClient parse them, and sends backend bytes the other way. Test threads and
 * Loop share the connection state under M_; each full pass of Loop notifies Changed_, on which the
 * Wait methods sleep. A backend must be set before the client connects, because Loop connects to
 * it while accepting.
 */
#include "NetServerSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorlix::test {

namespace {

// WILL to DONT are consecutive, 0xFB to 0xFE; TakeFromClient relies on this when it tells by range
// which commands carry an option byte.
constexpr std::uint8_t IAC = 0xFF, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE, SB = 0xFA, SE = 0xF0;
constexpr std::uint8_t kBinary = 0, kComPort = 44;

}  // namespace

// What a device server answers to the client's requests in each mode.
std::vector<TTestTcpServer::TAnswer> TTestTcpServer::AnswersFor(TMode Mode) {
  const bool binary = Mode != TMode::RefuseBinary;
  const bool comPort = Mode != TMode::RefuseComPort;
  // An empty list silences more than the negotiation: OnComPortCommand sends no reply either while
  // Answers_ is empty.
  if (Mode == TMode::Silent) return {};
  if (Mode == TMode::IgnoreBinary) return {{{IAC, WILL, kComPort}, {IAC, DO, kComPort}}};
  return {
      {{IAC, WILL, kComPort}, {IAC, comPort ? DO : DONT, kComPort}},
      {{IAC, WILL, kBinary}, {IAC, binary ? DO : DONT, kBinary}},
      {{IAC, DO, kBinary}, {IAC, binary ? WILL : WONT, kBinary}},
  };
}

namespace {

int ListenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port stays 0 here, so the kernel picks a free one at bind and getsockname reads it back;
  // `port` is written only on success.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

bool Contains(const std::vector<std::uint8_t>& Haystack, const std::vector<std::uint8_t>& Needle) {
  return std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

TUnansweredListener::TUnansweredListener(int Family) {
  Listener_ = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Listener_ < 0) return;
  sockaddr_storage address{};
  socklen_t size = 0;
  if (Family == AF_INET6) {
    const int one = 1;
    ::setsockopt(Listener_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto* in = reinterpret_cast<sockaddr_in6*>(&address);
    in->sin6_family = AF_INET6;
    in->sin6_addr = in6addr_loopback;
    size = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof(sockaddr_in);
  }
  if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(Listener_, 0) != 0 ||
      ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(Listener_);
    Listener_ = -1;
    return;
  }
  Port_ = ntohs(Family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // A backlog of 0 still takes one or two; these fill it.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // getsockname has put the chosen port into address, so it serves as the target here. The
    // socket is non-blocking: a connect that finds the queue full stays pending instead of holding
    // up the constructor.
    [[maybe_unused]] const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size);
    Fillers_.push_back(fd);
  }
  // Let the handshakes of the fillers finish before anyone else knocks.
  ::poll(nullptr, 0, 100);
}

TUnansweredListener::~TUnansweredListener() {
  for (const int fd : Fillers_) ::close(fd);
  if (Listener_ >= 0) ::close(Listener_);
}

// Lets the kernel choose a free port by binding a listener to it, then closes that listener.
// Returns 0 when no listener could be made.
std::uint16_t UnusedTcpPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

TTestTcpServer::TTestTcpServer(TMode Mode) : Answers_(AnswersFor(Mode)) {
  // A silent server answers no setting either.
  if (Mode == TMode::Silent)
    for (std::uint8_t code = 1; code <= 5; ++code) SettingAnswers_[code] = std::nullopt;
  Listener_ = ListenOnLoopback(Port_);
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Started last because Loop reads Listener_ and WakeFd_ without the lock. Without a listener no
  // thread runs, and Ok() tells the test so.
  if (Listener_ >= 0) Thread_ = std::thread([this] { Loop(); });
}

TTestTcpServer::~TTestTcpServer() {
  {
    // The order matters: set Stop_, wake the poll, join, and only then close the descriptors,
    // which Loop uses until it returns.
    std::lock_guard lock(M_);
    Stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
  if (Thread_.joinable()) Thread_.join();
  if (Client_ >= 0) ::close(Client_);
  if (Backend_ >= 0) ::close(Backend_);
  if (Listener_ >= 0) ::close(Listener_);
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

std::string TTestTcpServer::Url(const char* Scheme) const {
  return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Port_);
}

void TTestTcpServer::Loop() {
  for (;;) {
    pollfd fds[4] = {{WakeFd_, POLLIN, 0}, {Listener_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(M_);
      if (Stop_) return;
      // poll skips entries whose descriptor is -1. A client that has closed is left out, since its
      // end of stream would otherwise make every poll return at once.
      if (Client_ >= 0 && Reading_ && !ClientGone_) fds[2].fd = Client_;
      if (Client_ >= 0 && Backend_ >= 0) fds[3].fd = Backend_;
    }
    ::poll(fds, 4, 50);
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(WakeFd_, &count, sizeof count);
    }
    std::lock_guard lock(M_);
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // Accepting before closing the old client gives the new one a different descriptor number,
        // so the check against fds[2].fd below does not apply the old client's events to it.
        if (Client_ >= 0) ::close(Client_);
        Client_ = client;
        ClientGone_ = false;
        Received_.clear();
        Scanned_ = 0;
        Scan_ = TScan::Data;
        // Turns_ itself is kept, so the script plays from its start for each client, while
        // FirstTurnAt_ keeps the time of the very first turn.
        TurnsPlayed_ = DataReceived_ = DataAfterTurn_ = 0;
        TextMode_ = false;
        if (Backend_ >= 0) ::close(Backend_);
        Backend_ = -1;
        if (BackendPort_ != 0) {
          Backend_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          address.sin_port = htons(BackendPort_);
          if (::connect(Backend_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(Backend_);
            // The client stays connected without a backend: its data is still counted and can
            // trigger turns, but is carried nowhere.
            Backend_ = -1;
          }
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].fd == Client_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buf[65536];
      // MSG_DONTWAIT matters because M_ is held: if the event is out of date, recv fails with
      // EAGAIN instead of blocking every caller.
      const ssize_t n = ::recv(Client_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        Received_.insert(Received_.end(), buf, buf + n);
        TakeFromClient(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // Client_ stays open, so the test can still send to a client that has only shut down its
        // sending side. The descriptor is closed by the next accept, CloseClient or the
        // destructor.
        ClientGone_ = true;
      }
    }
    if (fds[3].fd >= 0 && fds[3].fd == Backend_ && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buf[4096];
      const ssize_t n = ::recv(Backend_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        std::vector<std::uint8_t> escaped;
        for (ssize_t i = 0; i < n; ++i) {
          escaped.push_back(buf[i]);
          // A 0xFF from the line must be doubled or the client would read it as a command: 41 FF
          // 42 goes out as 41 FF FF 42.
          if (buf[i] == IAC) escaped.push_back(IAC);
        }
        SendLocked(escaped.data(), escaped.size());
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(Backend_);
        Backend_ = -1;
      }
    }
    if (Client_ >= 0 && !Answers_.empty()) {
      // Every request is answered once; only what came since the last look
      // is searched (the requests are three bytes each).
      for (const TAnswer& answer : Answers_) {
        auto from = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(Scanned_, Received_.size()));
        while ((from = std::search(from, Received_.end(), answer.Request.begin(), answer.Request.end())) !=
               Received_.end()) {
          ::send(Client_, answer.Reply.data(), answer.Reply.size(), MSG_NOSIGNAL);
          ++from;
        }
      }
      // Keeps the last two bytes for the next search, so a request split over two reads is still
      // found. With 10 bytes received the search resumes at index 8; a request at 7 to 9 was
      // answered and cannot match again.
      Scanned_ = Received_.size() < 3 ? 0 : Received_.size() - 2;
    }
    Changed_.notify_all();
  }
}

// The caller holds M_. The client socket blocks, so the lock stays held until the kernel has taken
// all bytes; an error other than EINTR drops the rest.
void TTestTcpServer::SendLocked(const std::uint8_t* Bytes, std::size_t Count) {
  std::size_t done = 0;
  while (Client_ >= 0 && done < Count) {
    const ssize_t n = ::send(Client_, Bytes + done, Count - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

// Reads the client's stream as a telnet server does: line data (IAC IAC as
// one 0xFF) goes to the backend and is counted, COM-PORT-OPTION settings are
// answered; in text mode a NUL after CR is dropped.
void TTestTcpServer::TakeFromClient(const std::uint8_t* Bytes, std::size_t Count) {
  // Line bytes not yet passed to the backend. Scan_ and Sub_ outlive the call, so a command cut in
  // two by recv is continued with the next buffer.
  std::vector<std::uint8_t> data;
  const auto line = [&](std::uint8_t byte) {
    data.push_back(byte);
    ++DataReceived_;
    if (TurnsPlayed_ > 0) ++DataAfterTurn_;
  };
  for (std::size_t i = 0; i < Count; ++i) {
    const std::uint8_t byte = Bytes[i];
    switch (Scan_) {
      case TScan::Cr:
        Scan_ = TScan::Data;
        // Only a NUL directly after the CR is dropped; any other byte falls through and is read as
        // usual, so CR LF keeps both.
        if (byte == 0) break;
        [[fallthrough]];
      case TScan::Data:
        if (byte == IAC) {
          Scan_ = TScan::Iac;
        } else {
          line(byte);
          if (byte == '\r' && TextMode_) Scan_ = TScan::Cr;
        }
        break;
      case TScan::Iac:
        if (byte == IAC) {
          line(byte);
          Scan_ = TScan::Data;
        } else if (byte == SB) {
          Sub_.clear();
          Scan_ = TScan::Sub;
        } else {
          // WILL, WONT, DO and DONT are followed by an option byte, which the next state discards,
          // since Loop answers them from Received_. Other commands end here.
          Scan_ = byte >= WILL && byte <= DONT ? TScan::Option : TScan::Data;
        }
        break;
      case TScan::Option:
        Scan_ = TScan::Data;
        break;
      case TScan::Sub:
        if (byte == IAC)
          Scan_ = TScan::SubIac;
        else
          Sub_.push_back(byte);
        break;
      case TScan::SubIac:
        if (byte == SE) {
          Scan_ = TScan::Data;
          if (!Sub_.empty() && Sub_[0] == kComPort) OnComPortCommand(Sub_);
        } else {
          // A doubled IAC inside a subnegotiation lands here and is stored as a single 0xFF.
          Sub_.push_back(byte);
          Scan_ = TScan::Sub;
        }
        break;
    }
    // Checked after each byte so that a turn falls exactly at its count, even inside a buffer.
    // With After = 10 and 64 data bytes read, the first 10 go to the backend, the turn plays, and
    // the other 54 count as after it. A turn with After = 0 still waits for the first data byte.
    if (!data.empty() && TurnsPlayed_ < Turns_.size() && DataReceived_ >= Turns_[TurnsPlayed_].After) {
      if (Backend_ >= 0) ::send(Backend_, data.data(), data.size(), MSG_NOSIGNAL);
      data.clear();
      PlayTurns();
      if (Client_ < 0) return;
    }
  }
  if (Backend_ >= 0 && !data.empty()) ::send(Backend_, data.data(), data.size(), MSG_NOSIGNAL);
}

void TTestTcpServer::PlayTurns() {
  // Loops because several turns may be due at once. They play in the order added: After = 20
  // followed by After = 5 plays both at 20.
  while (Client_ >= 0 && TurnsPlayed_ < Turns_.size() && DataReceived_ >= Turns_[TurnsPlayed_].After) {
    const TTurn& turn = Turns_[TurnsPlayed_++];
    if (!FirstTurnAt_) FirstTurnAt_ = std::chrono::steady_clock::now();
    SendLocked(turn.Bytes.data(), turn.Bytes.size());
    if (turn.TextMode) TextMode_ = true;
    if (turn.StopReading) Reading_ = false;
    if (turn.Close) {
      ::close(Client_);
      Client_ = -1;
      ClientGone_ = true;
    }
  }
}

void TTestTcpServer::OnComPortCommand(const std::vector<std::uint8_t>& Body) {
  if (Body.size() < 2 || Answers_.empty()) return;
  const std::uint8_t code = Body[1];
  if (code < 1 || code > 5) return;
  std::vector<std::uint8_t> value(Body.begin() + 2, Body.end());
  if (const auto found = SettingAnswers_.find(code); found != SettingAnswers_.end()) {
    // An empty optional means no reply at all, for code 5 whatever the value; a code with no entry
    // is echoed as asked.
    if (!found->second) return;
    // SET-CONTROL other than the flow control is answered as asked.
    if (code != 5 || (value.size() == 1 && value[0] >= 1 && value[0] <= 3)) value = *found->second;
  }
  // The reply code is the request's plus 100: a baud rate request of 115200, FF FA 2C 01 00 01 C2
  // 00 FF F0, is answered with FF FA 2C 65 00 01 C2 00 FF F0.
  std::vector<std::uint8_t> reply = {IAC, SB, kComPort, static_cast<std::uint8_t>(code + 100)};
  for (const std::uint8_t b : value) {
    reply.push_back(b);
    if (b == IAC) reply.push_back(IAC);
  }
  reply.insert(reply.end(), {IAC, SE});
  SendLocked(reply.data(), reply.size());
}

void TTestTcpServer::AnswerSetting(std::uint8_t Code, std::optional<std::vector<std::uint8_t>> Value) {
  std::lock_guard lock(M_);
  SettingAnswers_[Code] = std::move(Value);
}

void TTestTcpServer::SetBackend(std::uint16_t Port) {
  std::lock_guard lock(M_);
  // Read only when a client is accepted, so a change does not touch the current connection; 0
  // means no backend.
  BackendPort_ = Port;
}

void TTestTcpServer::AddTurn(TTurn Turn) {
  std::lock_guard lock(M_);
  Turns_.push_back(std::move(Turn));
}

std::size_t TTestTcpServer::DataReceived() const {
  std::lock_guard lock(M_);
  return DataReceived_;
}

std::optional<std::chrono::steady_clock::time_point> TTestTcpServer::FirstTurnAt() const {
  std::lock_guard lock(M_);
  return FirstTurnAt_;
}

std::size_t TTestTcpServer::DataAfterTurn() const {
  std::lock_guard lock(M_);
  return DataAfterTurn_;
}

bool TTestTcpServer::WaitForClient(std::chrono::milliseconds Timeout) {
  // A client's connect can succeed before Loop has accepted it, and Send drops its bytes while
  // Client_ is -1, so wait here before sending.
  std::unique_lock lock(M_);
  return Changed_.wait_for(lock, Timeout, [this] { return Client_ >= 0; });
}

void TTestTcpServer::Send(const std::vector<std::uint8_t>& Bytes) {
  std::lock_guard lock(M_);
  SendLocked(Bytes.data(), Bytes.size());
}

std::vector<std::uint8_t> TTestTcpServer::Received() const {
  std::lock_guard lock(M_);
  return Received_;
}

void TTestTcpServer::ClearReceived() {
  std::lock_guard lock(M_);
  Received_.clear();
  // Must go back with the buffer, or requests arriving next would lie before the search start.
  // DataReceived_ is left alone, so turns keep their count.
  Scanned_ = 0;
}

bool TTestTcpServer::WaitFor(const std::vector<std::uint8_t>& Sequence,
                             std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(M_);
  std::size_t from = 0;
  return Changed_.wait_for(lock, Timeout, [&] {
    const auto start = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(from, Received_.size()));
    if (std::search(start, Received_.end(), Sequence.begin(), Sequence.end()) != Received_.end()) return true;
    // Resumes where a match could still begin: after 10 bytes without a 3-byte sequence, that is
    // index 8.
    from = Received_.size() < Sequence.size() ? 0 : Received_.size() - Sequence.size() + 1;
    return false;
  });
}

bool TTestTcpServer::WaitForClientGone(std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(M_);
  return Changed_.wait_for(lock, Timeout, [this] { return ClientGone_; });
}

void TTestTcpServer::StopReading() {
  std::lock_guard lock(M_);
  // While reading is off, Loop does not notice the client closing either, so WaitForClientGone
  // needs it on.
  Reading_ = false;
}

void TTestTcpServer::ResumeReading() {
  {
    std::lock_guard lock(M_);
    Reading_ = true;
  }
  const std::uint64_t one = 1;
  // Wakes Loop so that it polls the client again now instead of after its 50 ms timeout.
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
}

void TTestTcpServer::CloseClient() {
  std::lock_guard lock(M_);
  if (Client_ >= 0) ::close(Client_);
  Client_ = -1;
}

}  // namespace quorlix::test
