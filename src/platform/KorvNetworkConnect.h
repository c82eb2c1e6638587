// Connecting to a serial device server, shared by the network device and its
// tests.
#pragma once

#include <chrono>
#include <cstdint>

#include "KorvNetworkDevice.h"

namespace quorlix {

// The Winsock code a failed connect's errno stands for.
std::uint32_t ConnectErrorCode(int error);

// Resolves the host and connects to the first address that answers before
// deadline, with a non-blocking socket set for small telegrams; the socket
// goes to connected. When every address fails, the code of the most telling
// failure: a refusal before a time-out before an unreachable route.
std::uint32_t ConnectToServer(const TNetworkPortName& name, std::chrono::steady_clock::time_point deadline,
                              int& connected);

}  // namespace quorlix
