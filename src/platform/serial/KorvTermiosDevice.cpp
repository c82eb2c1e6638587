// The terminal device's set-up on the main thread: open and close, the
// settings, the lines; its input and output are in KorvTermiosDeviceIo.cpp.
#include "KorvTermiosDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "KorvLineTuning.h"
#include "KorvPortPath.h"

namespace quorlix {

namespace {

// Added to the line time of the queued output when draining it: the driver's
// queue does not count what its hardware still holds.
constexpr auto kDrainMargin = std::chrono::milliseconds(50);

// A rate without a B-constant is set as exactly as the driver's clock divider
// allows; a UART tolerates about 2 % between the two ends.
bool RateTaken(std::uint32_t wanted, std::optional<std::uint32_t> held) {
  if (!held || *held == 0) return false;
  const std::uint64_t difference = *held > wanted ? *held - wanted : wanted - *held;
  return difference * 50 <= wanted;
}

// A driver without modem-control lines (a pseudo-terminal) answers these.
bool NoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

}  // namespace

TTermiosSerialDevice::TTermiosSerialDevice(TKorvDriverProbe probe) : Probe_(std::move(probe)) {}

TTermiosSerialDevice::~TTermiosSerialDevice() {
  Close();
}

std::uint32_t TTermiosSerialDevice::Open(const TPortAddress& port) {
  std::lock_guard lock(M_);
  if (Fd_ >= 0) return ERROR_ACCESS_DENIED;
  const auto failed = [this](int error, std::uint32_t code) {
    OpenErrno_ = error;
    return code;
  };
  const TPortCheck check = CheckPortPath(port.Path);
  if (check.Code != ERROR_SUCCESS) return failed(check.Errno, check.Code);
  const int fd = ::open(check.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(errno, TranslateErrno(errno));
  struct stat opened {};
  if (!::isatty(fd) || ::fstat(fd, &opened) != 0 || opened.st_rdev != check.Device) {
    ::close(fd);
    return failed(ENOTTY, ERROR_INVALID_FUNCTION);
  }
  // TIOCEXCL keeps others from opening the port but root passes it; the lock
  // holds for everyone who asks for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return failed(e, TranslateErrno(e));
  }
  ::ioctl(fd, TIOCEXCL);
  if (::tcgetattr(fd, &Saved_) != 0) {
    const int e = errno;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return failed(e, TranslateErrno(e));
  }
  OpenErrno_ = 0;
  Fd_ = fd;
  ResetState();
  SavedRate_ = LineRate(fd);
  // A USB adapter otherwise holds received bytes up to 16 ms.
  SavedSerialFlags_ = RequestLowLatency(fd);
  Dcb_ = TKorvDcb{};
  Dcb_.BaudRate = SavedRate_.value_or(BaudRateOf(cfgetospeed(&Saved_)));
  Dcb_.XonChar = static_cast<char>(Saved_.c_cc[VSTART]);
  Dcb_.XoffChar = static_cast<char>(Saved_.c_cc[VSTOP]);
  ReadModem(LastModem_);
  HaveCounters_ = ReadCounters(ErrorBase_);
  EventBase_ = ErrorBase_;
  return ERROR_SUCCESS;
}

void TTermiosSerialDevice::ResetState() {
  ResetShared();
  MarkState_ = TMarkState::msPlain;
  MarkErrors_ = false;
  WriteRest_.clear();
  WriteOffset_ = 0;
}

std::uint32_t TTermiosSerialDevice::Close() {
  Wake();
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  AwaitNoWaiters(lock);
  if (WriteState_ == TWrite::Pending) WriteState_ = TWrite::Aborted;
  ::tcsetattr(Fd_, TCSANOW, &Saved_);
  if (SavedRate_ && LineRate(Fd_) != SavedRate_) SetLineRate(Fd_, *SavedRate_);
  if (SavedSerialFlags_) RestoreSerialFlags(Fd_, *SavedSerialFlags_);
  ::ioctl(Fd_, TIOCNXCL);
  ::flock(Fd_, LOCK_UN);
  const int rc = ::close(Fd_);
  const int e = errno;
  Fd_ = -1;
  Input_.clear();
  return rc == 0 ? ERROR_SUCCESS : TranslateErrno(e);
}

std::uint32_t TTermiosSerialDevice::SetState(const TKorvDcb& dcb) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  termios t{};
  if (::tcgetattr(Fd_, &t) != 0) return TranslateErrno(errno);
  const std::uint32_t code = ApplyDcbToTermios(dcb, t);
  if (code != ERROR_SUCCESS) return code;
  const bool markErrors = (t.c_iflag & PARMRK) != 0;
  if (::tcsetattr(Fd_, TCSANOW, &t) != 0) return TranslateErrno(errno);
  speed_t speed{};
  if (BaudCode(dcb.BaudRate, speed)) {
    termios check{};
    if (::tcgetattr(Fd_, &check) == 0 && cfgetospeed(&check) != speed) return ERROR_INVALID_PARAMETER;
  } else {
    if (!SetLineRate(Fd_, dcb.BaudRate)) return TranslateErrno(errno);
    if (!RateTaken(dcb.BaudRate, LineRate(Fd_))) return ERROR_INVALID_PARAMETER;
  }
  if (markErrors != MarkErrors_) MarkState_ = TMarkState::msPlain;
  MarkErrors_ = markErrors;
  Dcb_ = dcb;
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::SetLine(TKorvLine line, bool on) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  int bits = line == TKorvLine::Rts ? TIOCM_RTS : TIOCM_DTR;
  if (HungUp_ || ::ioctl(Fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return ERROR_SUCCESS;
  return LineCallFailed(errno);
}

std::uint32_t TTermiosSerialDevice::SetBreak(bool on) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (HungUp_ || ::ioctl(Fd_, on ? TIOCSBRK : TIOCCBRK) == 0) return ERROR_SUCCESS;
  return LineCallFailed(errno);
}

std::uint32_t TTermiosSerialDevice::Purge(std::uint32_t flags) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if ((flags & PURGE_TXABORT) && WriteState_ == TWrite::Pending) {
    WriteState_ = TWrite::Aborted;
    WriteRest_.clear();
  }
  if (flags & PURGE_TXCLEAR) ::tcflush(Fd_, TCOFLUSH);
  if (flags & PURGE_RXCLEAR) {
    ::tcflush(Fd_, TCIFLUSH);
    Input_.clear();
    MarkState_ = TMarkState::msPlain;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::ReadModem(std::uint32_t& status) {
  int bits = 0;
  status = 0;
  if (HungUp_) return ERROR_SUCCESS;
  if (::ioctl(Fd_, TIOCMGET, &bits) != 0) return LineCallFailed(errno);
  if (bits & TIOCM_CTS) status |= MS_CTS_ON;
  if (bits & TIOCM_DSR) status |= MS_DSR_ON;
  if (bits & TIOCM_RI) status |= MS_RING_ON;
  if (bits & TIOCM_CD) status |= MS_RLSD_ON;
  return ERROR_SUCCESS;
}

// Line control on a line without modem lines does nothing; on a device that
// has gone away it does nothing either, the loss being reported once by the
// next look at the line status.
std::uint32_t TTermiosSerialDevice::LineCallFailed(int error) {
  if (NoModemLines(error)) return ERROR_SUCCESS;
  if (error == EIO || error == ENXIO || error == ENODEV) {
    HangUp();
    return ERROR_SUCCESS;
  }
  return TranslateErrno(error);
}

bool TTermiosSerialDevice::ReadCounters(serial_icounter_struct& c) const {
  c = serial_icounter_struct{};
  return Probe_.ErrorCounters(Fd_, c);
}

int TTermiosSerialDevice::OutputQueue() const {
  return HungUp_ ? -1 : Probe_.OutputQueue(Fd_);
}

std::chrono::microseconds TTermiosSerialDevice::LineTime(std::uint32_t bytes) const {
  const std::uint64_t bitsPerByte =
      1U + Dcb_.ByteSize + (Dcb_.Parity != 0 ? 1U : 0U) + (Dcb_.StopBits != 0 ? 2U : 1U);
  // A rate the table does not name is taken as the line's usual one.
  const std::uint64_t baud = Dcb_.BaudRate != 0 ? Dcb_.BaudRate : 9600;
  return std::chrono::microseconds(bytes * bitsPerByte * 1000000 / baud);
}

// Polls the queue rather than calling tcdrain, which has no time limit; the
// deadline is fixed by what is queued when the drain begins.
std::uint32_t TTermiosSerialDevice::DrainOutput() {
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  int queued = OutputQueue();
  if (queued == 0) return ERROR_SUCCESS;
  if (queued < 0) return HungUp_ ? WAIT_TIMEOUT : ERROR_SUCCESS;
  const auto deadline = Clock::now() + LineTime(static_cast<std::uint32_t>(queued)) + kDrainMargin;
  for (;;) {
    const auto step =
        std::clamp<std::chrono::microseconds>(LineTime(static_cast<std::uint32_t>(queued)),
                                              std::chrono::milliseconds(1), std::chrono::milliseconds(10));
    lock.unlock();
    std::this_thread::sleep_for(step);
    lock.lock();
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    queued = OutputQueue();
    if (queued == 0) return ERROR_SUCCESS;
    if (queued < 0 || Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice(TKorvDriverProbe probe) {
  return std::make_unique<TTermiosSerialDevice>(std::move(probe));
}

std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice() {
  return CreateTermiosSerialDevice(DriverProbe());
}

}  // namespace quorlix
