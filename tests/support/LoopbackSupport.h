// Loopback for test mains: in a fresh network namespace (a bare `unshare -n`,
// or the netns suite's own) `lo` starts down, and the suites talk over it.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlix::test {

// Brings `lo` up when it is down; 0 when it is up, else the errno of the
// failure. WasDown, where given, says whether it was down.
inline int BringLoopbackUp(bool* WasDown = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int error = 0;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    error = errno;
  } else if ((request.ifr_flags & IFF_UP) == 0) {
    if (WasDown != nullptr) *WasDown = true;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

// ser2net looks up its accepter's address with AI_ADDRCONFIG, and glibc
// counts no IPv4 address but 127.0.0.1 as configured: in a namespace with
// loopback alone it refuses even 127.0.0.1. A second loopback address counts.
// Only for a namespace of the run's own: it changes what every look-up with
// AI_ADDRCONFIG there returns.
inline int AddSecondLoopbackAddress() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  std::memcpy(&request.ifr_addr, &address, sizeof address);
  const int error = ::ioctl(fd, SIOCSIFADDR, &request) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace quorlix::test
