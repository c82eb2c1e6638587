// Serial ports on the network: a serial device server reached as
// "rfc2217://HOST:PORT" (telnet with serial port control, RFC 2217) or as
// "tcp://HOST:PORT" (the line's bytes raw over TCP, no settings). Both sit
// behind the serial device interface, so the component above cannot tell
// them from a local terminal; failures carry the codes a Windows user would
// see from a network redirector (Winsock's).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KorvSerialDevice.h"

namespace quorlix {

inline constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_COUNTER_TIMEOUT = 1121;
inline constexpr std::uint32_t WSAEPROTONOSUPPORT = 10043;
inline constexpr std::uint32_t WSAEOPNOTSUPP = 10045;
inline constexpr std::uint32_t WSAENETUNREACH = 10051;
inline constexpr std::uint32_t WSAECONNABORTED = 10053;
inline constexpr std::uint32_t WSAECONNRESET = 10054;
inline constexpr std::uint32_t WSAETIMEDOUT = 10060;
inline constexpr std::uint32_t WSAECONNREFUSED = 10061;
inline constexpr std::uint32_t WSAEHOSTUNREACH = 10065;
inline constexpr std::uint32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr std::uint32_t WSATRY_AGAIN = 11002;

// How long an open waits for the TCP connection, and then for the server to
// take up serial port control.
inline constexpr std::chrono::milliseconds kNetworkConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kNetworkNegotiationTimeout{3000};
// How long the server may hold our output back (FLOWCONTROL-SUSPEND) before
// the run hears of it: a telegram waits this long for its acknowledgement.
inline constexpr std::chrono::milliseconds kMaxFlowSuspend{2000};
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
// Empty when the name is not a valid network port name.
std::optional<TNetworkPortName> ParseNetworkPortName(const std::string& Name);

// One sentence on why opening a network port failed with `Code`; empty for
// codes that are not the network's own.
std::string NetworkErrorText(std::uint32_t Code);

std::unique_ptr<TKorvSerialDevice> CreateNetworkSerialDevice();

// The device of the serial component: a network port for network names, the
// terminal device for every other name.
std::unique_ptr<TKorvSerialDevice> CreateSerialDevice();

}  // namespace quorlix
