// Which device a port name leads to, and whether it is a terminal Open may
// try. Apart from the device because the command line checks its ports with
// the very same rule before anything opens them.
#pragma once

#include <cstdint>
#include <string>

#include "KorvErrors.h"

namespace quorlix {

// "COMn" -> "/dev/ttyS(n-1)"; a path ("/...", "./...", "../...") as it is, so
// a link elsewhere leads to its terminal; any other name X -> "/dev/X".
// Empty when the name cannot name a device (COM0, a COM number too large).
std::string ResolvePortPath(const std::string& portName);

// Whether a port name leads to a terminal that Open may try: Open makes this
// check first, and the command line makes it before anything starts.
struct TPortCheck {
  std::string Path;  // empty when the name maps to no device
  std::uint32_t Code = ERROR_SUCCESS;
  int Errno = 0;             // the cause behind Code; ENOTTY for anything but a terminal
  std::uint64_t Device = 0;  // device number of the terminal found
};
TPortCheck CheckPort(const std::string& portName);
// The same for the path a name led to.
TPortCheck CheckPortPath(const std::string& Path);

}  // namespace quorlix
