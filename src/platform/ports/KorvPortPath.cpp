// Which device a port name leads to, and whether it is a terminal.
#include "KorvPortPath.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace quorlix {

namespace {

// Pseudo-terminal device ends and every device of the kernel's tty class,
// except the controlling terminal, the console and the pseudo-terminal
// multiplexer (opening that would create a new terminal).
bool IsTerminalDevice(dev_t rdev) {
  const unsigned maj = major(rdev);
  const unsigned min = minor(rdev);
  if (maj >= 136 && maj <= 143) return true;
  if (maj == 5) return false;
  const std::string link = "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(min) + "/subsystem";
  char target[512];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  std::string t(target);
  const auto slash = t.rfind('/');
  return t.substr(slash == std::string::npos ? 0 : slash + 1) == "tty";
}

}  // namespace

std::string ResolvePortPath(const std::string& portName) {
  if (portName.empty()) return {};
  if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(portName[2])) == 'M' &&
      std::all_of(portName.begin() + 3, portName.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (portName.size() > 12) return {};
    const unsigned long n = std::stoul(portName.substr(3));
    if (n == 0) return {};
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  for (const char* path : {"/", "./", "../"})
    if (portName.rfind(path, 0) == 0) return portName;
  return "/dev/" + portName;
}

TPortCheck CheckPort(const std::string& portName) {
  return CheckPortPath(ResolvePortPath(portName));
}

TPortCheck CheckPortPath(const std::string& Path) {
  TPortCheck check;
  check.Path = Path;
  if (check.Path.empty()) {
    check.Code = ERROR_FILE_NOT_FOUND;
    check.Errno = ENODEV;
    return check;
  }
  struct stat st {};
  if (::stat(check.Path.c_str(), &st) != 0) {
    check.Errno = errno;
    check.Code = TranslateErrno(check.Errno);
    return check;
  }
  if (!S_ISCHR(st.st_mode) || !IsTerminalDevice(st.st_rdev)) {
    check.Errno = ENOTTY;
    check.Code = ERROR_INVALID_FUNCTION;
    return check;
  }
  check.Device = st.st_rdev;
  return check;
}

}  // namespace quorlix
