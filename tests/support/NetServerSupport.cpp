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

const std::vector<std::uint8_t> kWillComPort = {0xFF, 0xFB, 44};
const std::vector<std::uint8_t> kDoComPort = {0xFF, 0xFD, 44};

int ListenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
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

std::uint16_t UnusedTcpPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

TTestTcpServer::TTestTcpServer(TMode Mode) : Mode_(Mode) {
  Listener_ = ListenOnLoopback(Port_);
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (Listener_ >= 0) Thread_ = std::thread([this] { Loop(); });
}

TTestTcpServer::~TTestTcpServer() {
  {
    std::lock_guard lock(M_);
    Stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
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
    pollfd fds[3] = {{WakeFd_, POLLIN, 0}, {Listener_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(M_);
      if (Stop_) return;
      if (Client_ >= 0 && Reading_ && !ClientGone_) fds[2].fd = Client_;
    }
    ::poll(fds, 3, 50);
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(WakeFd_, &count, sizeof count);
    }
    std::lock_guard lock(M_);
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        if (Client_ >= 0) ::close(Client_);
        Client_ = client;
        ClientGone_ = false;
        Received_.clear();
        Scanned_ = 0;
      }
    }
    if (fds[2].fd >= 0 && fds[2].fd == Client_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t buf[65536];
      const ssize_t n = ::recv(Client_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        Received_.insert(Received_.end(), buf, buf + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ClientGone_ = true;
      }
    }
    if (Mode_ == TMode::AgreeComPort && Client_ >= 0) {
      // Every request for serial port control is agreed to once; only what
      // came since the last look is searched.
      auto from = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(Scanned_, Received_.size()));
      while ((from = std::search(from, Received_.end(), kWillComPort.begin(), kWillComPort.end())) !=
             Received_.end()) {
        ::send(Client_, kDoComPort.data(), kDoComPort.size(), MSG_NOSIGNAL);
        ++from;
      }
      Scanned_ = Received_.size() < kWillComPort.size() ? 0 : Received_.size() - (kWillComPort.size() - 1);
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
  Scanned_ = 0;
}

bool TTestTcpServer::WaitFor(const std::vector<std::uint8_t>& Sequence, std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(M_);
  std::size_t from = 0;
  return Changed_.wait_for(lock, Timeout, [&] {
    const auto start = Received_.begin() + static_cast<std::ptrdiff_t>(std::min(from, Received_.size()));
    if (std::search(start, Received_.end(), Sequence.begin(), Sequence.end()) != Received_.end()) return true;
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
  Client_ = -1;
}

}  // namespace quorlix::test
