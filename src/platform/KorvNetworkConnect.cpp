// Reaching a serial device server: what a network port name says, the
// resolving and connecting with a time limit, and why a connection failed, in
// the codes and sentences a user sees. Apart from the device, which only
// talks to the socket once it stands.
#include "KorvNetworkConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace quorlix {

namespace {

using Clock = std::chrono::steady_clock;

// The prefix must be given in lower case, since only the text's characters are lowered before
// comparing. A text that ends before the prefix does not match.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

// How much an earlier failure says about the server: a refusal is more
// telling than a time-out, which is more telling than an unreachable route.
int Rank(std::uint32_t code) {
  // A higher number wins when ConnectToServer chooses which failure to report; codes not listed
  // rank 0 and so never displace a listed one.
  switch (code) {
    case WSAECONNREFUSED:
      return 3;
    case WSAETIMEDOUT:
      return 2;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Gives connection errnos their Winsock codes; TranslateErrno, which takes the rest, would turn
// these into ERROR_GEN_FAILURE.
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

// Tries the resolved addresses in turn until one connects. They share the one deadline, so a slow
// first address leaves less time for the next. On success the caller owns the socket in connected;
// on failure connected is left untouched.
std::uint32_t ConnectToServer(const TNetworkPortName& name, Clock::time_point deadline, int& connected) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(name.Host.c_str(), name.Port.c_str(), &hints, &found);
  if (lookup != 0) return lookup == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND;
  // Doubles as the mark that no address has failed yet, and is what the caller gets when no socket
  // could be created for any address.
  std::uint32_t failure = WSAHOST_NOT_FOUND;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    std::uint32_t code = ERROR_SUCCESS;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        code = ConnectErrorCode(errno);
      } else {
        pollfd p{fd, POLLOUT, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        // A socket also becomes writable when its connect has failed, so the outcome has to be
        // read from SO_ERROR.
        int error = 0;
        socklen_t size = sizeof error;
        if (ready <= 0) {
          code = WSAETIMEDOUT;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
          code = ConnectErrorCode(error != 0 ? error : errno);
        }
      }
    }
    if (code == ERROR_SUCCESS) {
      ::freeaddrinfo(found);
      // Telegrams are small and every one waits for its answer.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      connected = fd;
      return ERROR_SUCCESS;
    }
    ::close(fd);
    // The first failure is always taken, a later one only when it ranks higher. An unreachable
    // network (1) followed by a refusal (3) ends as the refusal, and a time-out (2) after that
    // changes nothing.
    if (failure == WSAHOST_NOT_FOUND || Rank(code) > Rank(failure)) failure = code;
  }
  ::freeaddrinfo(found);
  return failure;
}

bool IsNetworkPortName(const std::string& Name) {
  return StartsWithIgnoringCase(Name, "tcp://") || StartsWithIgnoringCase(Name, "rfc2217://");
}

std::optional<TNetworkPortName> ParseNetworkPortName(const std::string& Name) {
  TNetworkPortName result;
  std::string rest;
  if (StartsWithIgnoringCase(Name, "tcp://")) {
    rest = Name.substr(6);
  } else if (StartsWithIgnoringCase(Name, "rfc2217://")) {
    result.Rfc2217 = true;
    rest = Name.substr(10);
  } else {
    return std::nullopt;
  }
  // An optional trailing slash, as URLs are often written.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::size_t colon = std::string::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // The bracket must be followed directly by the colon of the port, so text between the two is
    // refused.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    result.Host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    result.Host = rest.substr(0, colon);
    // An IPv6 address without brackets is refused, because its last group could not be told from
    // the port.
    if (result.Host.find(':') != std::string::npos) return std::nullopt;
  }
  result.Port = rest.substr(colon + 1);
  // At most five characters, checked together with the digits below, keep std::stoul from throwing
  // or overflowing; 99999 still gets through here and fails the range check.
  if (result.Host.empty() || result.Port.empty() || result.Port.size() > 5) return std::nullopt;
  if (!std::all_of(result.Port.begin(), result.Port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long port = std::stoul(result.Port);
  if (port == 0 || port > 65535) return std::nullopt;
  // The host goes to the resolver only; nothing in it may look like more.
  if (!std::all_of(result.Host.begin(), result.Host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' ||
               c == '%';
      }))
    return std::nullopt;
  // Writing the number back drops leading zeros.
  result.Port = std::to_string(port);
  return result;
}

// A code without a sentence of its own gives an empty string, which the caller has to handle.
std::string NetworkErrorText(std::uint32_t Code) {
  switch (Code) {
    case ERROR_INVALID_NAME:
      return "the network port is not written as tcp://HOST:PORT or rfc2217://HOST:PORT (port 1 to 65535)";
    case WSAHOST_NOT_FOUND:
      return "the host name does not resolve";
    case WSATRY_AGAIN:
      return "the host name could not be looked up now (name server not reachable)";
    case WSAECONNREFUSED:
      return "the server refused the connection (nothing listens on that port)";
    case WSAETIMEDOUT:
      return "the server did not answer the connection request in time";
    case WSAEHOSTUNREACH:
      return "the host is unreachable";
    case WSAENETUNREACH:
      return "the network of that host is unreachable";
    case ERROR_SEM_TIMEOUT:
      return "the server accepted the connection but did not take up serial port control (RFC 2217) in time";
    case WSAECONNRESET:
      return "the server closed the connection";
    case WSAECONNABORTED:
      return "the server sent something that is not valid telnet; the connection was ended";
    default:
      return {};
  }
}

}  // namespace quorlix
