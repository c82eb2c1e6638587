// How the port settings map onto termios; apart so that the mapping can be
// checked without a device whose driver would normalise it.
#pragma once

#include <termios.h>

#include <cstdint>

#include "KorvSerialDevice.h"

namespace quorlix {

// Raw mode with the settings of dcb; ERROR_INVALID_PARAMETER for a rate, size,
// parity or stop-bit code the driver does not know.
std::uint32_t ApplyDcbToTermios(const TKorvDcb& dcb, termios& t);

}  // namespace quorlix
