// The settings-to-termios mapping and the driver probe, kept apart from the
// device so that tests can check the mapping on a plain termios structure and
// hand the device a scripted driver.
#include "KorvTermios.h"

#include <sys/ioctl.h>

#include <array>

namespace quorlix {

namespace {

struct TBaud {
  std::uint32_t Rate;
  speed_t Code;
};

constexpr std::array<TBaud, 30> kBauds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

}  // namespace

bool BaudCode(std::uint32_t rate, speed_t& code) {
  for (const auto& b : kBauds) {
    if (b.Rate == rate) {
      code = b.Code;
      return true;
    }
  }
  return false;
}

std::uint32_t BaudRateOf(speed_t code) {
  for (const auto& b : kBauds) {
    if (b.Code == code) return b.Rate;
  }
  return 0;
}

std::uint32_t ApplyDcbToTermios(const TKorvDcb& dcb, termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP | IGNBRK | BRKINT);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // A rate without a B-constant keeps the speed here; the caller sets it
  // through termios2.
  if (dcb.BaudRate == 0) return ERROR_INVALID_PARAMETER;
  if (speed_t speed{}; BaudCode(dcb.BaudRate, speed)) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  switch (dcb.ByteSize) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    case 8:
      t.c_cflag |= CS8;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  switch (dcb.Parity) {
    case 0:
      break;
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t.c_cflag |= PARENB;
      break;
    case 3:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  switch (dcb.StopBits) {
    case 0:
      break;
    case 1:  // one and a half does not exist here; two is the nearest
    case 2:
      t.c_cflag |= CSTOPB;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  const bool checkParity = (dcb.Flags & DCB_fParity) != 0 && dcb.Parity != 0;
  if (checkParity) t.c_iflag |= INPCK;
  // Marked errors let bytes with a parity or framing error be replaced.
  const bool markErrors = checkParity && (dcb.Flags & DCB_fErrorChar) != 0;
  if (markErrors) t.c_iflag |= PARMRK;
  if (dcb.Flags & DCB_fOutX) t.c_iflag |= IXON;
  if (dcb.Flags & DCB_fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  if ((dcb.Flags & DCB_fOutxCtsFlow) || (dcb.Flags & DCB_fRtsControlMask) == DCB_fRtsControlHandshake) {
    t.c_cflag |= CRTSCTS;
  }
  return ERROR_SUCCESS;
}

TKorvDriverProbe DriverProbe() {
  TKorvDriverProbe probe;
  probe.ErrorCounters = [](int fd, serial_icounter_struct& counters) {
    return ::ioctl(fd, TIOCGICOUNT, &counters) == 0;
  };
  probe.OutputQueue = [](int fd) {
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
  };
  return probe;
}

}  // namespace quorlix
