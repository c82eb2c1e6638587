// Reaching a serial device server: what a network port name says, the
// resolving and connecting with a time limit, and why a connection failed, in
// the codes and sentences a user sees. Apart from the device, which only
// talks to the socket once it stands.
#include "KorvNetworkConnect.h"
#include "KorvText.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace quorlix {

namespace {

using Clock = std::chrono::steady_clock;

// How much an earlier failure says about the server: a refusal is more
// telling than a time-out, which is more telling than an unreachable route.
int Rank(std::uint32_t code) {
  switch (code) {
    case WSAECONNREFUSED:
      return 3;
    case WSAETIMEDOUT:
      return 2;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return 1;
    default:
      // Codes not listed rank lowest, so among several of them the first one met stays the
      // reported one.
      return 0;
  }
}

}  // namespace

std::uint32_t ConnectErrorCode(int error) {
  switch (error) {
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return WSAEHOSTUNREACH;
    case ENETUNREACH:
    case ENETDOWN:
      return WSAENETUNREACH;
    case ECONNRESET:
    case EPIPE:
      return WSAECONNRESET;
    default:
      return TranslateErrno(error);
  }
}

namespace {

std::mutex LookupMutex;
// Guarded by LookupMutex; empty means the system's resolver.
THostLookup CustomLookup;

int SystemLookup(const std::string& Host, const std::string& Port, std::vector<TNetworkAddress>& Found,
                 int Flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV takes the port as a number only, so no service name is ever looked up.
  hints.ai_flags = AI_NUMERICSERV | Flags;
  addrinfo* list = nullptr;
  const int result = ::getaddrinfo(Host.c_str(), Port.c_str(), &hints, &list);
  if (result != 0) return result;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TNetworkAddress address;
    std::memcpy(&address.Address, a->ai_addr, a->ai_addrlen);
    address.Length = a->ai_addrlen;
    address.Family = a->ai_family;
    Found.push_back(address);
  }
  ::freeaddrinfo(list);
  return 0;
}

std::uint32_t LookupCode(int Result) {
  if (Result == 0) return ERROR_SUCCESS;
  // Only EAI_AGAIN is passed on as temporary; every other resolver error reads as an unknown host.
  return Result == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND;
}

// What a look-up thread leaves behind: it may outlive the open that started it.
struct TLookupState {
  std::mutex M;
  bool Done = false;
  int Result = EAI_AGAIN;
  std::vector<TNetworkAddress> Found;
  // An eventfd rather than a condition variable, so the waiting thread can poll for the result and
  // for a cancel in one call.
  int Fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~TLookupState() {
    // Runs when the last holder lets go, so the look-up thread never writes to a descriptor that
    // was closed under it.
    if (Fd >= 0) ::close(Fd);
  }
};

int MillisecondsUntil(Clock::time_point Deadline) {
  // Rounded up: with 0.3 ms left a poll waits 1 ms instead of spinning with a zero time-out until
  // the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  // A deadline already past gives 0; one further off than a minute is waited for in several rounds
  // of the caller's loop.
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

bool Readable(int Fd) {
  if (Fd < 0) return false;
  // The zero time-out only asks, and the count is not read, so a cancel stays visible to the steps
  // that follow.
  pollfd p{Fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

void SetHostLookup(THostLookup Lookup) {
  std::lock_guard lock(LookupMutex);
  CustomLookup = std::move(Lookup);
}

std::uint32_t LookUpHost(const TNetworkPortName& Name, Clock::time_point Deadline, int CancelFd,
                         std::vector<TNetworkAddress>& Found) {
  Found.clear();
  // An address literal needs no name server.
  if (SystemLookup(Name.Host, Name.Port, Found, AI_NUMERICHOST) == 0) return ERROR_SUCCESS;
  THostLookup lookup;
  {
    std::lock_guard lock(LookupMutex);
    // Copied so that the look-up runs without the lock and SetHostLookup can replace it meanwhile.
    lookup = CustomLookup;
  }
  if (!lookup)
    lookup = [](const std::string& Host, const std::string& Port, std::vector<TNetworkAddress>& Out) {
      return SystemLookup(Host, Port, Out, AI_ADDRCONFIG);
    };
  auto state = std::make_shared<TLookupState>();
  if (state->Fd < 0) return TranslateErrno(errno);
  // Everything is captured by value, since Name belongs to a caller that may have returned before
  // the look-up does.
  std::thread([state, lookup = std::move(lookup), host = Name.Host, port = Name.Port] {
    std::vector<TNetworkAddress> found;
    const int result = lookup(host, port, found);
    // The result and Done are set under the lock before the eventfd is written, so a waiter that
    // wakes finds them complete.
    std::lock_guard lock(state->M);
    state->Result = result;
    state->Found = std::move(found);
    state->Done = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state->Fd, &one, sizeof one);
  }).detach();
  // Done is checked first, so a finished look-up wins over a cancel or deadline that falls in the
  // same round. What poll reported is not inspected; the next round checks each condition itself.
  while (true) {
    {
      std::lock_guard lock(state->M);
      if (state->Done) {
        // A look-up that succeeds without an address is still a failure to the caller.
        if (state->Result == 0 && state->Found.empty()) return WSAHOST_NOT_FOUND;
        Found = std::move(state->Found);
        return LookupCode(state->Result);
      }
    }
    if (Readable(CancelFd)) return ERROR_OPERATION_ABORTED;
    if (Clock::now() >= Deadline) return WSATRY_AGAIN;
    pollfd p[2] = {{state->Fd, POLLIN, 0}, {CancelFd, POLLIN, 0}};
    if (::poll(p, CancelFd >= 0 ? 2 : 1, MillisecondsUntil(Deadline)) < 0 && errno != EINTR)
      return TranslateErrno(errno);
  }
}

std::uint32_t ConnectToAny(const std::vector<TNetworkAddress>& Addresses, Clock::time_point Deadline,
                           int CancelFd, int& Connected, std::size_t* Tried) {
  // The resolver's order, the families taking turns from the first one's.
  std::vector<const TNetworkAddress*> order;
  {
    std::vector<const TNetworkAddress*> first, other;
    for (const auto& a : Addresses) (a.Family == Addresses.front().Family ? first : other).push_back(&a);
    // Addresses A1 A2 A3 of the first family and B1 of another are tried as A1 B1 A2 A3.
    for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
      if (i < first.size()) order.push_back(first[i]);
      if (i < other.size()) order.push_back(other[i]);
    }
  }
  // Doubles as the mark that no failure is recorded yet: the first one replaces it whatever its
  // rank, and an empty address list returns it unchanged.
  std::uint32_t failure = WSAHOST_NOT_FOUND;
  const auto fail = [&failure](std::uint32_t code) {
    if (failure == WSAHOST_NOT_FOUND || Rank(code) > Rank(failure)) failure = code;
  };
  std::vector<pollfd> attempts;  // in flight
  const auto closeAll = [&attempts] {
    for (const pollfd& p : attempts) ::close(p.fd);
    attempts.clear();
  };
  std::size_t next = 0;
  Clock::time_point lastStart{};
  while (true) {
    const auto now = Clock::now();
    // With nothing in flight the next address starts at once, otherwise 250 ms after the latest
    // start: three silent addresses start at about 0, 250 and 500 ms.
    if (next < order.size() && (attempts.empty() || now - lastStart >= kConnectionAttemptDelay)) {
      const TNetworkAddress& a = *order[next++];
      // next has already moved on, so the count includes this address even if its socket cannot be
      // made.
      if (Tried != nullptr) *Tried = next;
      const int fd = ::socket(a.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        fail(ConnectErrorCode(errno));
        continue;
      }
      // A non-blocking connect may still succeed at once; the attempts in flight are then closed
      // and this one takes the common way out.
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.Address), a.Length) == 0) {
        closeAll();
        attempts.push_back({fd, POLLOUT, POLLOUT});
        break;
      }
      if (errno != EINPROGRESS) {
        // Reads errno before the close, which could change it.
        fail(ConnectErrorCode(errno));
        ::close(fd);
        // lastStart stays as it was, so the next address is tried in the following round without a
        // delay.
        continue;
      }
      attempts.push_back({fd, POLLOUT, 0});
      lastStart = now;
    }
    if (attempts.empty()) {
      if (next < order.size()) continue;
      return failure;
    }
    if (now >= Deadline) {
      // Goes through the ranking, so a refusal seen earlier is still what gets reported.
      fail(WSAETIMEDOUT);
      closeAll();
      return failure;
    }
    auto until = Deadline;
    // Wakes for the next start or the deadline, whichever comes first.
    if (next < order.size()) until = std::min(until, lastStart + kConnectionAttemptDelay);
    // Polls a copy, so the cancel descriptor never gets among the attempts; fds[i] still belongs
    // to attempts[i].
    std::vector<pollfd> fds = attempts;
    if (CancelFd >= 0) fds.push_back({CancelFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), MillisecondsUntil(until)) < 0 && errno != EINTR) {
      // Taken before the sockets are closed, since closing may change errno.
      const std::uint32_t code = TranslateErrno(errno);
      closeAll();
      return code;
    }
    // Checked before the attempts, so a cancel wins over a connection completed in the same poll.
    if (CancelFd >= 0 && (fds.back().revents & POLLIN)) {
      closeAll();
      return ERROR_OPERATION_ABORTED;
    }
    int winner = -1;
    std::vector<pollfd> still;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      const int fd = attempts[i].fd;
      // Once there is a winner the rest go into the list unexamined, to be closed below.
      if (fds[i].revents == 0 || winner >= 0) {
        still.push_back(attempts[i]);
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      // An event only says that the attempt ended; SO_ERROR says how, with 0 for a connection that
      // stands.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error == 0) {
        winner = fd;
        // The winner is left out of the list, or closeAll would close it too.
        continue;
      }
      fail(ConnectErrorCode(error));
      ::close(fd);
    }
    attempts = std::move(still);
    if (winner >= 0) {
      closeAll();
      attempts.push_back({winner, POLLOUT, POLLOUT});
      break;
    }
  }
  // Both ways out of the loop leave exactly one entry, the connected socket.
  const int fd = attempts.front().fd;
  // Telegrams are small and every one waits for its answer.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // The caller owns the socket from here; on the failing paths Connected is not touched.
  Connected = fd;
  return ERROR_SUCCESS;
}

void TPeerText::Feed(const std::uint8_t* Bytes, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) {
    const std::uint8_t b = Bytes[i];
    if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t') {
      // Text beyond 480 characters is dropped at the end, not the start, because Line reports the
      // first line of the run.
      if (Run_.size() < 4 * kMaxLength) Run_.push_back(static_cast<char>(b));
    } else {
      // Any other byte discards what came before it, so only text at the very end of the data
      // survives.
      Run_.clear();
    }
  }
}

std::string TPeerText::Line() const {
  std::size_t begin = Run_.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  std::size_t end = Run_.find_first_of("\r\n", begin);
  std::string line = Run_.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  // A few stray printable bytes of the line's data are no message.
  const auto letters = std::count_if(line.begin(), line.end(),
                                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  // "Port 3" passes with six characters and four letters; "12:30" has no letters and gives an
  // empty line.
  if (line.size() < 4 || letters < 3) return {};
  // A line of 150 characters becomes its first 117 and three dots, 120 in all.
  if (line.size() > kMaxLength) line = line.substr(0, kMaxLength - 3) + "...";
  return line;
}

TNetworkLink::TNetworkLink(TNetworkLink&& Other) noexcept
    : Fd(std::exchange(Other.Fd, -1)),
      Telnet(std::move(Other.Telnet)),
      Data(std::move(Other.Data)),
      Words(std::move(Other.Words)),
      Detail(std::move(Other.Detail)) {}

TNetworkLink& TNetworkLink::operator=(TNetworkLink&& Other) noexcept {
  if (this != &Other) {
    // Closes the socket held so far, which would otherwise leak when Fd is overwritten.
    Close();
    Fd = std::exchange(Other.Fd, -1);
    Telnet = std::move(Other.Telnet);
    Data = std::move(Other.Data);
    Words = std::move(Other.Words);
    Detail = std::move(Other.Detail);
  }
  return *this;
}

TNetworkLink::~TNetworkLink() {
  Close();
}

// Words and Detail are kept, so a failed open can still be explained afterwards. Calling it again
// does no harm, as Fd is then -1.
void TNetworkLink::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Telnet.reset();
  Data.clear();
}

namespace {

// Sends what the codec queued; false when the connection is gone.
bool SendQueued(TNetworkLink& Link) {
  std::deque<std::uint8_t>& out = Link.Telnet->Output();
  while (!out.empty()) {
    // A deque is not contiguous, so its bytes pass through a flat buffer for send.
    std::uint8_t chunk[512];
    const std::size_t n = std::min(out.size(), sizeof chunk);
    std::copy_n(out.begin(), n, chunk);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the program.
    const ssize_t sent = ::send(Link.Fd, chunk, n, MSG_NOSIGNAL);
    if (sent > 0) {
      out.erase(out.begin(), out.begin() + sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // A full socket is no failure: the rest stays queued for a later call, so true does not mean
    // that everything went out.
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Asks for serial port control and binary transmission both ways and waits
// for the server's agreement to all three. Binary is required: a server that
// keeps telnet's NVT rules may turn the data pair CR NUL into a bare CR, a
// loss the block check cannot see.
std::uint32_t Negotiate(TNetworkLink& Link, Clock::time_point Deadline, int CancelFd) {
  TKorvRfc2217& telnet = *Link.Telnet;
  telnet.Start();
  while (true) {
    // The answers are judged before the deadline, so an agreement read in the last moment still
    // counts.
    if (!telnet.Violation().empty()) return WSAECONNABORTED;
    if (telnet.ComPortRefused()) return WSAEOPNOTSUPP;
    if (telnet.BinaryRefused()) return WSAEPROTONOSUPPORT;
    if (telnet.ComPortAccepted() && telnet.Binary()) break;
    if (!SendQueued(Link)) return WSAECONNRESET;
    // Serial port control taken up and binary never answered is no refusal.
    if (Clock::now() >= Deadline) return telnet.ComPortAccepted() ? ERROR_TIMEOUT : ERROR_SEM_TIMEOUT;
    // POLLOUT is asked for only while output is queued; an idle socket is nearly always writable
    // and would make the loop spin.
    pollfd p[2] = {{Link.Fd, static_cast<short>(POLLIN | (telnet.Output().empty() ? 0 : POLLOUT)), 0},
                   {CancelFd, POLLIN, 0}};
    if (::poll(p, CancelFd >= 0 ? 2 : 1, MillisecondsUntil(Deadline)) < 0 && errno != EINTR)
      return TranslateErrno(errno);
    if (CancelFd >= 0 && (p[1].revents & POLLIN)) return ERROR_OPERATION_ABORTED;
    // Merely writable: the next round sends the queue.
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    std::uint8_t buf[4096];
    const ssize_t n = ::recv(Link.Fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return WSAECONNRESET;
    std::vector<std::uint8_t> data;
    telnet.Receive(buf, static_cast<std::size_t>(n), data);
    // Fed before the size limit below applies, so the server's closing words are caught even when
    // the data is no longer kept.
    Link.Words.Feed(data.data(), data.size());
    // Line data before the port stands is kept for the device, within reason.
    if (Link.Data.size() + data.size() <= 65536) Link.Data.insert(Link.Data.end(), data.begin(), data.end());
  }
  // Errors and breaks as line-state notifications; every modem line and delta.
  telnet.SetLineStateMask(rfc2217::kLineOverrun | rfc2217::kLineParity | rfc2217::kLineFraming |
                          rfc2217::kLineBreak);
  telnet.SetModemStateMask(0xFF);
  return SendQueued(Link) ? ERROR_SUCCESS : WSAECONNRESET;
}

}  // namespace

std::uint32_t EstablishLink(const TNetworkPortName& Name, int CancelFd, TNetworkLink& Link) {
  // The move assignment closes any connection the link still held and clears its old words and
  // detail.
  Link = TNetworkLink{};
  // One deadline covers both steps: a look-up of 2 s leaves 3 s of the 5 for connecting.
  const auto deadline = Clock::now() + kNetworkConnectTimeout;
  std::vector<TNetworkAddress> addresses;
  std::uint32_t code = LookUpHost(Name, deadline, CancelFd, addresses);
  std::size_t tried = 0;
  if (code == ERROR_SUCCESS) code = ConnectToAny(addresses, deadline, CancelFd, Link.Fd, &tried);
  // The bound of the open is kept, so an address far down the list may
  // never have been tried: say so.
  if (code == WSAETIMEDOUT && tried < addresses.size())
    Link.Detail = Fill(Tr("Network", "%1 of its %2 addresses tried"), tried, addresses.size());
  if (code == ERROR_SUCCESS && Name.Rfc2217) {
    Link.Telnet = std::make_unique<TKorvRfc2217>();
    // The negotiation gets its own 3 s, counted from the moment the connection stands.
    code = Negotiate(Link, Clock::now() + kNetworkNegotiationTimeout, CancelFd);
  }
  // Also drops a socket that connected but failed the negotiation, together with its codec and
  // early data.
  if (code != ERROR_SUCCESS) Link.Close();
  return code;
}

}  // namespace quorlix
