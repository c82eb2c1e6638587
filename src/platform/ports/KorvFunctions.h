// Port discovery for the port box: the serial ports of this machine in
// natural order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorlix {

// Serial ports from sysfs (SysfsRoot/class/tty): first the on-board UARTs
// (ttyS* with a known port type), then every other tty with a device behind
// it; each group in natural name order (ttyS2 before ttyS10), as "/dev/NAME".
// Names equal ignoring case appear once, spelled as found first. Anything
// unreadable is left out; the result may be empty.
std::vector<std::string> ListComPorts(const std::string& SysfsRoot = "/sys");

// Natural order: digit runs compare by value, letters ignoring case.
bool NaturalLess(const std::string& A, const std::string& B);

}  // namespace quorlix
