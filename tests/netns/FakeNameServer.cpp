/*
 * Binds a UDP and a TCP socket to port 53 on loopback and serves both from one background thread,
 * which sleeps in poll until a socket or the wake descriptor becomes readable. Each UDP query that
 * parses has its name recorded under the mutex and waiters notified, and only then, unless the
 * mode is silent, is a reply built from the query's own bytes. The public readers take the same
 * mutex, so they can be called while the thread runs. Construction starts the thread only once all
 * three descriptors exist; otherwise the error text says why.
 */
#include "FakeNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorlix::test {

namespace {

constexpr std::uint16_t kNameServerPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint8_t kNxDomain = 3;

int BoundSocket(int Type, std::string& Error) {
  const int fd = ::socket(AF_INET, Type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    Error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a later server in the same run bind the port while old TCP connections still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kNameServerPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (Type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
    // errno is read before close, which could overwrite it.
    Error = std::string("bind 127.0.0.1:53: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// The question's name, and where the question ends; false for a query that
// is not one.
bool ParseQuestion(const std::uint8_t* Query, std::size_t Size, std::string& Name, std::size_t& End) {
  // Labels are a length byte and that many characters: 2 "gw" 4 "test" 0 gives "gw.test". A length
  // above 63, which includes compression pointers, is refused.
  std::size_t i = kHeaderSize;
  while (i < Size && Query[i] != 0) {
    const std::size_t length = Query[i];
    if (length > 63 || i + 1 + length > Size) return false;
    if (!Name.empty()) Name += '.';
    Name.append(reinterpret_cast<const char*>(Query + i + 1), length);
    i += 1 + length;
  }
  End = i + 1 + 4;  // the root label, type and class
  // A packet shorter than the header skips the loop and fails here, as does one that lacks the
  // closing zero or the four bytes after it.
  return Size >= kHeaderSize && i < Size && End <= Size;
}

}  // namespace

TFakeNameServer::TFakeNameServer(TMode Mode) : Mode_(Mode) {
  Udp_ = BoundSocket(SOCK_DGRAM, Error_);
  if (Udp_ >= 0) Tcp_ = BoundSocket(SOCK_STREAM, Error_);
  WakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (Udp_ >= 0 && Tcp_ >= 0 && WakeFd_ >= 0)
    Thread_ = std::thread([this] { Loop(); });
  else if (Error_.empty())
    Error_ = std::string("eventfd: ") + std::strerror(errno);
}

TFakeNameServer::~TFakeNameServer() {
  // The wake-up ends the endless poll, and the join must come before the closes because the thread
  // still uses these descriptors.
  if (Thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(WakeFd_, &one, sizeof one);
    Thread_.join();
  }
  for (const int fd : TcpClients_) ::close(fd);
  for (const int fd : {Udp_, Tcp_, WakeFd_})
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> TFakeNameServer::Questions() const {
  std::lock_guard lock(M_);
  return Questions_;
}

std::chrono::steady_clock::time_point TFakeNameServer::FirstQuestionAt() const {
  std::lock_guard lock(M_);
  return FirstQuestionAt_;
}

bool TFakeNameServer::WaitForQuestion(std::chrono::milliseconds Timeout) const {
  std::unique_lock lock(M_);
  // The predicate also catches a question that came before the wait began; false means the timeout
  // passed.
  return Asked_.wait_for(lock, Timeout, [this] { return !Questions_.empty(); });
}

void TFakeNameServer::Loop() {
  while (true) {
    // The first three positions are fixed; clients follow from index 3.
    std::vector<pollfd> fds = {{WakeFd_, POLLIN, 0}, {Udp_, POLLIN, 0}, {Tcp_, POLLIN, 0}};
    for (const int fd : TcpClients_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) Serve(Udp_);
    if (fds[2].revents & POLLIN) {
      const int client = ::accept4(Tcp_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) TcpClients_.push_back(client);
    }
    // TCP queries are read and left unanswered; a client that gives up is closed.
    std::vector<int> still;
    for (std::size_t i = 3; i < fds.size(); ++i) {
      std::uint8_t discard[512];
      if (fds[i].revents != 0 && ::recv(fds[i].fd, discard, sizeof discard, 0) == 0) {
        ::close(fds[i].fd);
        continue;
      }
      still.push_back(fds[i].fd);
    }
    TcpClients_ = std::move(still);
  }
}

void TFakeNameServer::Serve(int Udp) {
  std::uint8_t query[1500];
  sockaddr_storage from{};
  socklen_t fromSize = sizeof from;
  const ssize_t n = ::recvfrom(Udp, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
  if (n <= 0) return;
  std::string name;
  std::size_t end = 0;
  if (!ParseQuestion(query, static_cast<std::size_t>(n), name, end)) return;
  {
    std::lock_guard lock(M_);
    // Set under the lock with the first entry, so later questions leave the time alone.
    if (Questions_.empty()) FirstQuestionAt_ = std::chrono::steady_clock::now();
    Questions_.push_back(name);
  }
  Asked_.notify_all();
  if (Mode_ == TMode::Silent) return;
  // The query's id, opcode, recursion wish and question; a response, with
  // recursion available, authoritative, no records: the name does not exist.
  std::vector<std::uint8_t> reply(query, query + end);
  // With only recursion desired, 0x01 becomes 0x85, and the next byte is 0x83.
  reply[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x79) | 0x04);
  reply[3] = static_cast<std::uint8_t>(0x80 | kNxDomain);
  // One question and zero for the other counts, since the copy stops at the question's end and
  // drops any records after it.
  const std::uint8_t counts[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(reply.data() + 4, counts, sizeof counts);
  ::sendto(Udp, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromSize);
}

}  // namespace quorlix::test
