// Reaching a serial device server, shared by the network device and its
// tests: the name look-up, the connection and, for RFC 2217, the telnet
// negotiation. Each step is bounded and can be cancelled, so an open waits
// for a dead server no longer than its bound and an interrupt at once.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KorvErrors.h"
#include "KorvNetworkPortName.h"
#include "KorvRfc2217.h"

namespace quorlix {

// How long an open waits for the TCP connection, and then for the server to
// take up serial port control.
inline constexpr std::chrono::milliseconds kNetworkConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kNetworkNegotiationTimeout{3000};

// The Winsock code a failed connect's errno stands for.
std::uint32_t ConnectErrorCode(int error);

struct TNetworkAddress {
  sockaddr_storage Address{};
  socklen_t Length = 0;
  int Family = AF_UNSPEC;
};

// A name look-up: 0 or an EAI_ code, and the addresses in the resolver's order.
using THostLookup =
    std::function<int(const std::string& Host, const std::string& Port, std::vector<TNetworkAddress>& Found)>;
// Puts Lookup in place of the system's resolver for host names (numeric
// addresses never go to either); an empty one puts the system's back.
void SetHostLookup(THostLookup Lookup);

// Looks the host up on a thread of its own and waits until deadline or until
// CancelFd (an eventfd, or -1) becomes readable: a name server that never
// answers costs the deadline, a cancel nothing. An abandoned look-up ends on
// its own.
std::uint32_t LookUpHost(const TNetworkPortName& Name, std::chrono::steady_clock::time_point Deadline,
                         int CancelFd, std::vector<TNetworkAddress>& Found);

// How long a connection attempt runs alone before the next address is tried
// beside it (RFC 8305).
inline constexpr std::chrono::milliseconds kConnectionAttemptDelay{250};

// Connects to the first of the addresses that answers before deadline: each
// starts kConnectionAttemptDelay after the one before (at once when that one
// failed), the families alternating, and attempts run side by side, so a
// dead first address never keeps a live second one from being reached. The
// socket is non-blocking and set for small telegrams. When every address
// fails, the code of the most telling failure: a refusal before a time-out
// before an unreachable route.
// Tried, when given, counts the addresses an attempt was started for.
std::uint32_t ConnectToAny(const std::vector<TNetworkAddress>& Addresses,
                           std::chrono::steady_clock::time_point Deadline, int CancelFd, int& Connected,
                           std::size_t* Tried = nullptr);

// The last printable line a server sent: a device server that turns a client
// away explains itself before it closes ("Port already in use").
class TPeerText {
 public:
  void Feed(const std::uint8_t* Bytes, std::size_t Count);
  // The first line of the text that ended the data, cut to one line of at
  // most kMaxLength characters; empty unless it reads like words.
  std::string Line() const;
  void Clear() { Run_.clear(); }

  static constexpr std::size_t kMaxLength = 120;

 private:
  std::string Run_;
};

// A connection that stands: the socket, the telnet codec of an RFC 2217
// port, line data that came with the negotiation, and the server's words.
struct TNetworkLink {
  int Fd = -1;
  std::unique_ptr<TKorvRfc2217> Telnet;
  std::vector<std::uint8_t> Data;
  TPeerText Words;
  // What a failed open adds to its code's sentence (how many addresses were
  // tried before the time ran out); empty otherwise.
  std::string Detail;

  TNetworkLink() = default;
  TNetworkLink(TNetworkLink&& Other) noexcept;
  TNetworkLink& operator=(TNetworkLink&& Other) noexcept;
  ~TNetworkLink();
  void Close();
};

// Everything an open waits for: the look-up and the connection within
// kNetworkConnectTimeout, then, for RFC 2217, serial port control and binary
// transmission both ways within kNetworkNegotiationTimeout. A readable
// CancelFd ends it with ERROR_OPERATION_ABORTED. On failure the link holds
// no socket, only what the server said.
std::uint32_t EstablishLink(const TNetworkPortName& Name, int CancelFd, TNetworkLink& Link);

}  // namespace quorlix
