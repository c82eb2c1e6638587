// The simulator as a network serial port: the listening socket, one client at a
// time, raw or telnet with RFC 2217 answered on libtelnet directly.
#include "SimNetwork.h"
#include "KorvText.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>  // libtelnet.h uses size_t without including its header
#include <cstring>

#include <libtelnet.h>

namespace quorlix::sim {

namespace {

// Serves one TCP client at a time over non-blocking sockets, raw or through libtelnet. Telnet_ is
// null for a raw client, and that is what the methods branch on. Received bytes reach OnData
// directly or by way of telnet_recv, Handler and OnTelnet; bytes to send gather in Out_,
// libtelnet's own answers included, and FlushOut writes as much as the socket takes. Open has to
// succeed before HandleAccept, which resets the state for a new client, and Drop ends the
// connection from either side.
constexpr unsigned char kComPortOption = 44;
// Added to a command's code in what the server sends, so a set-baudrate request with code 1 is
// answered with code 101 and the modem state notice 7 goes out as 107.
constexpr std::uint8_t kServerOffset = 100;

// The server agrees to binary and no go-ahead both ways and to the client's
// serial port control; it offers nothing of its own beyond that.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};


const char* CommandName(std::uint8_t code) {
  switch (code) {
    case 0:
      return "signature";
    case 1:
      return "set-baudrate";
    case 2:
      return "set-datasize";
    case 3:
      return "set-parity";
    case 4:
      return "set-stopsize";
    case 5:
      return "set-control";
    case 8:
      return "flowcontrol-suspend";
    case 9:
      return "flowcontrol-resume";
    case 10:
      return "set-linestate-mask";
    case 11:
      return "set-modemstate-mask";
    case 12:
      return "purge-data";
    default:
      return "unknown";
  }
}

}  // namespace

std::string ParseListenAddress(const std::string& text, TListenAddress& address) {
  const std::string usage =
      Tr("GatewaySim", "--listen needs tcp:PORT or rfc2217:PORT (optionally HOST:PORT)");
  // The first colon ends the kind and the last one starts the port, so tcp:[::1]:4000 splits into
  // tcp, [::1] and 4000 although the host has colons of its own.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return usage;
  const std::string kind = text.substr(0, colon);
  if (kind == "tcp") {
    address.Rfc2217 = false;
  } else if (kind == "rfc2217") {
    address.Rfc2217 = true;
  } else {
    return usage;
  }
  std::string rest = text.substr(colon + 1);
  if (const std::size_t last = rest.rfind(':'); last != std::string::npos) {
    address.Host = rest.substr(0, last);
    rest = rest.substr(last + 1);
    // An IPv6 address in brackets, as the simulator prints its URL.
    if (address.Host.size() >= 2 && address.Host.front() == '[' && address.Host.back() == ']')
      address.Host = address.Host.substr(1, address.Host.size() - 2);
    if (address.Host.empty()) return usage;
  }
  unsigned port = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  // from_chars stops at the first character that does not fit, so comparing end refuses 80x, and
  // the unsigned type refuses a sign. Port 0 passes: the kernel then picks one, which Open reads
  // back into BoundPort_.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || port > 65535) return usage;
  address.Port = static_cast<std::uint16_t>(port);
  return {};
}

TSimNetwork::TSimNetwork(TListenAddress address) : Address_(std::move(address)) {}

TSimNetwork::~TSimNetwork() {
  if (Telnet_ != nullptr) telnet_free(Telnet_);
  if (Client_ >= 0) ::close(Client_);
  if (Listener_ >= 0) ::close(Listener_);
}

std::string TSimNetwork::Open() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(Address_.Port);
  if (const int rc = ::getaddrinfo(Address_.Host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return "listen on " + Address_.Host + ": " + ::gai_strerror(rc);
  std::string failure = "listen on " + Address_.Host + ":" + port + ": no address";
  for (addrinfo* a = found; a != nullptr && Listener_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
      // errno is read before the close, which could overwrite it.
      failure = "listen on " + Address_.Host + ":" + port + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    BoundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    Listener_ = fd;
  }
  ::freeaddrinfo(found);
  return Listener_ >= 0 ? std::string() : failure;
}

void TSimNetwork::HandleAccept() {
  const int fd = ::accept4(Listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (Client_ >= 0) {
    // One line, one user: like a device server whose port is in use.
    if (Log) Log("network: second client turned away");
    ::close(fd);
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Client_ = fd;
  // A new client gets no line bits in its notices until it sets a mask with command 11; Lines_ is
  // kept from one client to the next.
  ModemMask_ = 0;
  Out_.clear();
  Dropping_ = false;
  if (Address_.Rfc2217) Telnet_ = telnet_init(kOptions, &TSimNetwork::Handler, 0, this);
  if (Log) Log(std::string("network: client connected (") + (Address_.Rfc2217 ? "rfc2217" : "tcp") + ")");
}

void TSimNetwork::Handler(telnet_t*, telnet_event_t* event, void* user) {
  static_cast<TSimNetwork*>(user)->OnTelnet(*event);
}

void TSimNetwork::OnTelnet(telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      if (OnData) OnData(reinterpret_cast<const std::uint8_t*>(event.data.buffer), event.data.size);
      break;
    // libtelnet hands over ready-encoded bytes here, for its negotiations as well as for
    // telnet_send; they are queued behind what is already waiting and sent by a later FlushOut.
    case TELNET_EV_SEND:
      Out_.insert(Out_.end(), event.data.buffer, event.data.buffer + event.data.size);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == kComPortOption)
        OnComPort(reinterpret_cast<const std::uint8_t*>(event.sub.buffer), event.sub.size);
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == kComPortOption && Log) Log("network: serial port control agreed");
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      if (Log) Log(std::string("network: telnet fault: ") + (event.error.msg ? event.error.msg : "?"));
      break;
    default:
      break;
  }
}

// Queues the notice without flushing it: WantsToWrite then reports true and HandleWritable sends
// it, unless a read or a Send flushes first.
void TSimNetwork::NotifyModemState(std::uint8_t Delta) {
  if (Client_ < 0 || Telnet_ == nullptr) return;
  const char notify[2] = {static_cast<char>(7 + kServerOffset),
                          static_cast<char>((Lines_ | Delta) & ModemMask_)};
  telnet_subnegotiation(Telnet_, kComPortOption, notify, sizeof notify);
}

// With Lines_ at 0x30, a call with 0x10 gives changed 0x20 and delta 0x02, and a client whose mask
// is 0xFF is sent 0x12. Without a client the new state is still stored, and is reported when the
// next one sets its mask.
void TSimNetwork::SetModemLines(std::uint8_t Lines) {
  if (Lines == Lines_) return;
  // The delta bits: CTS, DSR and DCD on any change, RI on its trailing edge.
  const std::uint8_t changed = Lines ^ Lines_;
  std::uint8_t delta = 0;
  if (changed & 0x10) delta |= 0x01;
  if (changed & 0x20) delta |= 0x02;
  if ((changed & 0x40) && !(Lines & 0x40)) delta |= 0x04;
  if (changed & 0x80) delta |= 0x08;
  Lines_ = Lines;
  if (Log) Log("rfc2217: modem lines " + std::to_string(Lines));
  NotifyModemState(delta);
}

void TSimNetwork::Reply(std::uint8_t code, const std::vector<std::uint8_t>& value) {
  std::vector<char> body;
  body.push_back(static_cast<char>(code + kServerOffset));
  body.insert(body.end(), value.begin(), value.end());
  telnet_subnegotiation(Telnet_, kComPortOption, body.data(), body.size());
}

void TSimNetwork::OnComPort(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  const std::uint8_t code = bytes[0];
  std::vector<std::uint8_t> value(bytes + 1, bytes + count);
  std::string shown;
  for (std::uint8_t b : value) shown += " " + std::to_string(b);
  if (Log) Log(std::string("rfc2217: ") + CommandName(code) + shown);
  switch (code) {
    case 0:
      // An empty signature is a request for ours; a client that sends its own gets no answer.
      if (value.empty()) {
        const std::string signature = "gateway-sim";
        Reply(0, std::vector<std::uint8_t>(signature.begin(), signature.end()));
      }
      return;
    case 1:
      // A query (0) is answered with the rate the simulated line runs at.
      if (value.size() == 4 && value == std::vector<std::uint8_t>{0, 0, 0, 0}) value = {0, 0, 0x25, 0x80};
      Reply(code, value);
      return;
    // The client learns the present lines right after the reply, with no delta bits, as it may
    // have connected after their last change.
    case 11:
      Reply(code, value);
      if (value.size() == 1) {
        ModemMask_ = value[0];
        NotifyModemState(0);
      }
      return;
    case 2:
    case 3:
    case 4:
    case 5:
    case 10:
    case 12:
      Reply(code, value);
      return;
    default:
      return;
  }
}

void TSimNetwork::HandleReadable() {
  if (Client_ < 0) return;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(Client_, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (Telnet_ != nullptr) {
        telnet_recv(Telnet_, reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      } else if (OnData) {
        OnData(buffer, static_cast<std::size_t>(n));
      }
      // OnData may have called Drop, which closes the socket and sets Client_ to -1; reading on
      // would use a dead descriptor.
      if (Client_ < 0) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop("the client closed the connection");
    return;
  }
  // Sends together what the telnet answers queued while reading.
  FlushOut();
}

void TSimNetwork::Send(const std::uint8_t* bytes, std::size_t count) {
  if (Client_ < 0 || count == 0) return;
  // telnet_send doubles bytes of 0xFF and comes back through OnTelnet into Out_, so both kinds of
  // client end up in the same queue.
  if (Telnet_ != nullptr) {
    telnet_send(Telnet_, reinterpret_cast<const char*>(bytes), count);
  } else {
    Out_.insert(Out_.end(), bytes, bytes + count);
  }
  FlushOut();
}

void TSimNetwork::FlushOut() {
  while (Client_ >= 0 && !Out_.empty()) {
    std::uint8_t chunk[4096];
    const std::size_t n = std::min(Out_.size(), sizeof chunk);
    std::copy_n(Out_.begin(), n, chunk);
    // MSG_NOSIGNAL makes a vanished client an error return; without it SIGPIPE would by default
    // end the process.
    const ssize_t sent = ::send(Client_, chunk, n, MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take less than it was offered, so just the bytes it took leave the queue; 10000
      // bytes go in pieces of up to 4096, and what a full socket refuses waits for HandleWritable.
      Out_.erase(Out_.begin(), Out_.begin() + sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Drop("the connection failed");
    return;
  }
}

void TSimNetwork::Drop(const std::string& why) {
  // Dropping_ covers a Log callback that calls Drop again while Client_ is still set.
  if (Client_ < 0 || Dropping_) return;
  Dropping_ = true;
  if (Log) Log("network: " + why);
  ::close(Client_);
  Client_ = -1;
  if (Telnet_ != nullptr) telnet_free(Telnet_);
  Telnet_ = nullptr;
  Out_.clear();
  // Called when Client_ and Telnet_ are already cleared, so the callback sees Connected() false.
  if (OnClientGone) OnClientGone();
  Dropping_ = false;
}

}  // namespace quorlix::sim
