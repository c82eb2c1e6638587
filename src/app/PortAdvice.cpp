#include "PortAdvice.h"

#include <cerrno>
#include <cstring>

namespace quorlix {

std::string PortProblemText(const std::string& Port, const std::string& Path, int Errno) {
  if (Path.empty()) return Port + ": the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)";
  const std::string subject = Path == Port ? Port : Port + " (" + Path + ")";
  if (Errno == ENOTTY) return subject + ": not a serial port";
  return subject + ": " + std::strerror(Errno);
}

}  // namespace quorlix
