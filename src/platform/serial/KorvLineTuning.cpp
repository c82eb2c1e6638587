// Apart from the termios code: the kernel's termios2 header and glibc's
// termios.h both define struct termios, so they cannot meet in one file.
#include "KorvLineTuning.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace quorlix {

bool SetLineRate(int Fd, std::uint32_t Rate) {
  termios2 t{};
  if (::ioctl(Fd, TCGETS2, &t) != 0) return false;
  // No separate input rate: it follows the output rate.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  t.c_cflag |= BOTHER;
  t.c_ispeed = Rate;
  t.c_ospeed = Rate;
  return ::ioctl(Fd, TCSETS2, &t) == 0;
}

std::optional<std::uint32_t> LineRate(int Fd) {
  termios2 t{};
  if (::ioctl(Fd, TCGETS2, &t) != 0) return std::nullopt;
  return t.c_ospeed;
}

std::optional<int> RequestLowLatency(int Fd) {
  serial_struct s{};
  if (::ioctl(Fd, TIOCGSERIAL, &s) != 0 || (s.flags & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
  const int before = s.flags;
  s.flags |= ASYNC_LOW_LATENCY;
  if (::ioctl(Fd, TIOCSSERIAL, &s) != 0) return std::nullopt;
  return before;
}

void RestoreSerialFlags(int Fd, int Flags) {
  serial_struct s{};
  if (::ioctl(Fd, TIOCGSERIAL, &s) != 0) return;
  // Only the flag we changed goes back; others may have been set meanwhile.
  s.flags = (s.flags & ~ASYNC_LOW_LATENCY) | (Flags & ASYNC_LOW_LATENCY);
  ::ioctl(Fd, TIOCSSERIAL, &s);
}

}  // namespace quorlix
