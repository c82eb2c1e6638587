/*
 * Gives network tests scripted TCP peers on loopback: one that accepts a client, records its bytes
 * and answers option requests, and one on which further connects hang. The server's thread polls
 * without the lock, then takes M_ to accept, receive, answer and signal Changed_, on which the
 * waiting calls sleep. Test calls reach the client descriptor and the receive buffer under the
 * same mutex. A write to the eventfd cuts a poll short, for stopping and for resumed reading;
 * other changes are seen on the next pass, after 50 ms at the latest when nothing happens.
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

constexpr std::uint8_t IAC = 0xFF, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
constexpr std::uint8_t kBinary = 0, kComPort = 44;

}  // namespace

// What a device server answers to the client's requests in each mode.
std::vector<TTestTcpServer::TAnswer> TTestTcpServer::AnswersFor(TMode Mode) {
  const bool binary = Mode != TMode::RefuseBinary;
  const bool comPort = Mode != TMode::RefuseComPort;
  // An empty list makes Loop skip the answering step altogether.
  if (Mode == TMode::Silent) return {};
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
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port is still 0, so bind lets the kernel choose a free port and getsockname reads it back
  // into address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// An empty Needle counts as found in a non-empty Haystack, but not in an empty one.
bool Contains(const std::vector<std::uint8_t>& Haystack, const std::vector<std::uint8_t>& Needle) {
  return std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

TUnansweredListener::TUnansweredListener(int Family) {
  Listener_ = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Listener_ < 0) return;
  sockaddr_storage address{};
  socklen_t size = 0;
  if (Family == AF_INET6) {
    // Keeps the IPv6 socket off the IPv4 side of its port, whatever the system default is.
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
    // Makes Ok() false and keeps the destructor from closing the descriptor a second time.
    Listener_ = -1;
    return;
  }
  Port_ = ntohs(Family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // A backlog of 0 still takes one or two; these fill it.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the
    // constructor. The descriptors stay open until the destructor so that they keep their places
    // in the queue.
    const int fd = ::socket(Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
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

// Takes a port from the kernel and releases it at once, so nothing holds it after the return. The
// result is 0 when no listener could be made.
std::uint16_t UnusedTcpPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

TTestTcpServer::TTestTcpServer(TMode Mode) : Answers_(AnswersFor(Mode)) {
  Listener_ = ListenOnLoopback(Port_);
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Started last, since Loop uses Listener_ and WakeFd_ without the lock. Without a listener no
  // thread runs and the waiting calls time out.
  if (Listener_ >= 0) Thread_ = std::thread([this] { Loop(); });
}

TTestTcpServer::~TTestTcpServer() {
  {
    std::lock_guard lock(M_);
    Stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
  // The join comes before the closes, so the thread cannot poll or read a descriptor that is
  // already closed.
  if (Thread_.joinable()) Thread_.join();
  if (Client_ >= 0) ::close(Client_);
  if (Listener_ >= 0) ::close(Listener_);
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

std::string TTestTcpServer::Url(const char* Scheme) const {
  return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Port_);
}

void TTestTcpServer::Loop() {
  for (;;) {
    // poll ignores a negative descriptor, so the third slot stays idle while there is no client,
    // reading is paused or the client has gone. A closed peer left in the set would end every poll
    // at once.
    pollfd fds[3] = {{WakeFd_, POLLIN, 0}, {Listener_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(M_);
      if (Stop_) return;
      if (Client_ >= 0 && Reading_ && !ClientGone_) fds[2].fd = Client_;
    }
    ::poll(fds, 3, 50);
    if (fds[0].revents & POLLIN) {
      // Reading resets the eventfd's counter; otherwise each later poll would return immediately.
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(WakeFd_, &count, sizeof count);
    }
    std::lock_guard lock(M_);
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // A newcomer replaces the current client, and the record starts afresh with it.
        if (Client_ >= 0) ::close(Client_);
        Client_ = client;
        ClientGone_ = false;
        Received_.clear();
        Scanned_ = 0;
      }
    }
    // The lock was free during poll, so Client_ may have been closed or replaced since; events of
    // another descriptor are dropped.
    if (fds[2].fd >= 0 && fds[2].fd == Client_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buf[65536];
      // MSG_DONTWAIT keeps a stale readiness report from blocking the thread while it holds M_.
      const ssize_t n = ::recv(Client_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        Received_.insert(Received_.end(), buf, buf + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ClientGone_ = true;
      }
    }
    if (Client_ >= 0 && !Answers_.empty()) {
      // Every request is answered once; only what came since the last look
      // is searched (the requests are three bytes each).
      for (const TAnswer& answer : Answers_) {
        // Each kind of request is searched in turn, so replies within one pass follow the order of
        // Answers_, not of arrival.
        auto from = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(Scanned_, Received_.size()));
        while ((from = std::search(from, Received_.end(), answer.Request.begin(), answer.Request.end())) !=
               Received_.end()) {
          ::send(Client_, answer.Reply.data(), answer.Reply.size(), MSG_NOSIGNAL);
          ++from;
        }
      }
      // Keeps the last two bytes for the next pass, in case a request is split. With 10 bytes
      // received the next search starts at 8, so a request in bytes 8 to 10 is found, while one
      // ending at byte 9 is not answered again.
      Scanned_ = Received_.size() < 3 ? 0 : Received_.size() - 2;
    }
    Changed_.notify_all();
  }
}

bool TTestTcpServer::WaitForClient(std::chrono::milliseconds Timeout) {
  std::unique_lock lock(M_);
  return Changed_.wait_for(lock, Timeout, [this] { return Client_ >= 0; });
}

void TTestTcpServer::Send(const std::vector<std::uint8_t>& Bytes) {
  std::lock_guard lock(M_);
  std::size_t done = 0;
  while (Client_ >= 0 && done < Bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test process.
    const ssize_t n = ::send(Client_, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

std::vector<std::uint8_t> TTestTcpServer::Received() const {
  std::lock_guard lock(M_);
  return Received_;
}

void TTestTcpServer::ClearReceived() {
  std::lock_guard lock(M_);
  Received_.clear();
  // Scanned_ is an index into Received_ and has to restart with it.
  Scanned_ = 0;
}

bool TTestTcpServer::WaitFor(const std::vector<std::uint8_t>& Sequence,
                             std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(M_);
  std::size_t from = 0;
  return Changed_.wait_for(lock, Timeout, [&] {
    const auto start = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(from, Received_.size()));
    if (std::search(start, Received_.end(), Sequence.begin(), Sequence.end()) != Received_.end()) return true;
    // Resumes where a match could still begin: for a 4-byte Sequence and 10 bytes received that is
    // 7, as bytes 7 to 9 may be its start. The min above covers a buffer cleared in the meantime.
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
  // Applies from the next pass; a poll already under way may still lead to one more read.
  Reading_ = false;
}

void TTestTcpServer::ResumeReading() {
  {
    std::lock_guard lock(M_);
    Reading_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
}

void TTestTcpServer::CloseClient() {
  std::lock_guard lock(M_);
  if (Client_ >= 0) ::close(Client_);
  // ClientGone_ stays as it was, since it records the peer's close, and Received_ remains readable
  // until the next client is accepted.
  Client_ = -1;
}

}  // namespace quorlix::test
