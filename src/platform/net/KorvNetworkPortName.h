// Network port names: "rfc2217://HOST:PORT" (telnet with serial port
// control, RFC 2217) or "tcp://HOST:PORT" (the line's bytes raw over TCP),
// and what a failure to reach one means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorlix {

// The longest host name DNS can carry (RFC 1035).
inline constexpr std::size_t kMaxHostNameLength = 253;

struct TNetworkPortName {
  bool Rfc2217 = false;
  std::string Host;  // without the brackets of an IPv6 literal
  std::string Port;  // decimal, 1..65535
};

// True for names that start like a network port ("tcp://", "rfc2217://",
// any case), whether or not the rest is valid.
bool IsNetworkPortName(const std::string& Name);
// Empty when the name is not a valid network port name. An IPv6 literal's
// zone id is taken as URLs write it ("[fe80::1%25eth0]", RFC 6874).
std::optional<TNetworkPortName> ParseNetworkPortName(const std::string& Name);
// Why a name that starts like a network port is no valid one, in one
// sentence; empty for a valid one.
std::string NetworkPortNameProblem(const std::string& Name);

// A port name as it may be shown: control characters escaped (\x1B), so a
// typed name cannot drive the terminal, and the password of a network
// name's user information masked.
std::string ShownPortName(const std::string& Name);

// One sentence on why opening a network port failed with `Code`; empty for
// codes that are not the network's own.
std::string NetworkErrorText(std::uint32_t Code);

// Whether `Code` says the connection is gone or can no longer be trusted to
// carry the data unchanged (closed, the telnet protocol broken, binary mode
// left, other line settings applied): nothing more may go over it.
bool NetworkLineLost(std::uint32_t Code);

}  // namespace quorlix
