// How the port settings map onto termios, and what the device asks the driver
// about its queues and line errors; apart so that tests can check the mapping
// without a driver that would normalise it, and can play a driver that a
// pseudo-terminal cannot (one whose output stalls, or whose error counters
// move).
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "KorvSerialDevice.h"

namespace quorlix {

// Raw mode with the settings of dcb; ERROR_INVALID_PARAMETER for a rate of 0
// or a size, parity or stop-bit code the driver does not know. A rate without
// a B-constant leaves the speed as it is, for SetLineRate to set.
std::uint32_t ApplyDcbToTermios(const TKorvDcb& dcb, termios& t);

// The B-constant of a rate; false when termios has none for it.
bool BaudCode(std::uint32_t rate, speed_t& code);
// The rate of a B-constant; 0 for one not in the table.
std::uint32_t BaudRateOf(speed_t code);

struct TKorvDriverProbe {
  // The line-error counters (TIOCGICOUNT); false when the driver keeps none.
  std::function<bool(int fd, serial_icounter_struct& counters)> ErrorCounters;
  // Bytes in the driver's output queue (TIOCOUTQ); negative when it cannot tell.
  std::function<int(int fd)> OutputQueue;
};

// The probe that asks the driver itself.
TKorvDriverProbe DriverProbe();

}  // namespace quorlix
