// Driver requests beyond termios: an exact line rate through termios2 (any
// rate in bits per second, where termios knows only its B-constants), and the
// low-latency flag that the common USB-serial drivers turn into a 1 ms latency
// timer instead of 16 ms.
#pragma once

#include <cstdint>
#include <optional>

namespace quorlix {

// Sets input and output rate of the terminal Fd to Rate. False, with errno
// set, when the driver refuses.
bool SetLineRate(int Fd, std::uint32_t Rate);
// The output rate the driver holds; nothing when it cannot be read.
std::optional<std::uint32_t> LineRate(int Fd);

// Asks the driver for low latency. Returns the serial flags found before when
// the request changed them (hand them to RestoreSerialFlags on close), and
// nothing when the flag was already set or the driver has no such setting (a
// pseudo-terminal, many on-board UARTs): that is no fault.
std::optional<int> RequestLowLatency(int Fd);
void RestoreSerialFlags(int Fd, int Flags);

}  // namespace quorlix
