// The real serial device: a terminal driven with termios, non-blocking. Input
// is drained eagerly into a queue of our own, so that the event character can
// be seen as it arrives and poll() does not keep reporting bytes that the
// component deliberately leaves queued until the line pauses.
#include "KorvSerialDevice.h"
#include "KorvLineTuning.h"
#include "KorvTermios.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorlix {

namespace {

using Clock = std::chrono::steady_clock;

// Input held beyond this is left in the kernel, which then applies its own
// flow control.
constexpr std::size_t kMaxQueuedInput = 1 << 20;
// Added to the line time of the queued output when draining it: the driver's
// queue does not count what its hardware still holds.
constexpr auto kDrainMargin = std::chrono::milliseconds(50);

// Ties a line rate in bits per second to the termios constant that selects it; both lookups below
// walk the same table.
struct TBaud {
  std::uint32_t Rate;
  speed_t Code;
};

// A rate found here is set through plain termios. One that is missing is not an error: SetState
// then hands the number itself to SetLineRate and checks what the driver made of it.
constexpr std::array<TBaud, 30> kBauds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// Leaves `code` untouched when it returns false, so a caller must look at the result before using
// it.
bool BaudCode(std::uint32_t rate, speed_t& code) {
  for (const auto& b : kBauds) {
    if (b.Rate == rate) {
      code = b.Code;
      return true;
    }
  }
  return false;
}

// Zero means that the table has no such constant. Open may store that zero in Dcb_, and LineTime
// then reckons with 9600.
std::uint32_t BaudRateOf(speed_t code) {
  for (const auto& b : kBauds) {
    if (b.Code == code) return b.Rate;
  }
  return 0;
}

// Pseudo-terminal device ends and every device of the kernel's tty class,
// except the controlling terminal, the console and the pseudo-terminal
// multiplexer (opening that would create a new terminal).
bool IsTerminalDevice(dev_t rdev) {
  const unsigned maj = major(rdev);
  const unsigned min = minor(rdev);
  // These majors belong to the slave ends of Unix 98 pseudo-terminals, so they are accepted
  // without asking sysfs.
  if (maj >= 136 && maj <= 143) return true;
  // Major 5 must be turned away before the sysfs lookup: its devices belong to the tty class as
  // well and would pass there.
  if (maj == 5) return false;
  // The link's last path component names the device's class, so a target ending in "/class/tty"
  // leaves "tty" for the comparison.
  const std::string link = "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(min) + "/subsystem";
  char target[512];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  // readlink writes no terminator; reading one byte less than the buffer holds leaves room for it
  // here.
  target[n] = 0;
  std::string t(target);
  const auto slash = t.rfind('/');
  return t.substr(slash == std::string::npos ? 0 : slash + 1) == "tty";
}

// A rate without a B-constant is set as exactly as the driver's clock divider
// allows; a UART tolerates about 2 % between the two ends.
bool RateTaken(std::uint32_t wanted, std::optional<std::uint32_t> held) {
  // A rate that cannot be read back counts as refused, so a caller never takes an unconfirmed rate
  // for a set one.
  if (!held || *held == 0) return false;
  const std::uint64_t difference = *held > wanted ? *held - wanted : wanted - *held;
  // Multiplying by 50 tests for 2 % without a division. For 250000 wanted, 245000 passes (5000 *
  // 50 = 250000) and 244999 does not. The 64-bit type keeps the product from wrapping.
  return difference * 50 <= wanted;
}

// A driver without modem-control lines (a pseudo-terminal) answers these.
bool NoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

// One mutex, M_, guards the state, and the private methods expect their caller to hold it. Wait
// gives it up while it sleeps in ppoll, so other threads can write, purge or close meanwhile.
// Input flows from Drain through Accept and Push into Input_. Output that the driver does not take
// at once stays in WriteRest_, and Wait or WriteResult moves it on.
class TTermiosSerialDevice final : public TKorvSerialDevice {
 public:
  explicit TTermiosSerialDevice(TKorvDriverProbe probe) : Probe_(std::move(probe)) {
    WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  // Close comes first because it still uses WakeFd_ to end a Wait in progress.
  ~TTermiosSerialDevice() override {
    Close();
    if (WakeFd_ >= 0) ::close(WakeFd_);
  }

  std::uint32_t Open(const std::string& portName) override;
  bool IsOpen() const override {
    std::lock_guard lock(M_);
    return Fd_ >= 0;
  }
  std::uint32_t Close() override;
  // Both arguments are ignored: the limit of the input queue is fixed by kMaxQueuedInput. The call
  // just confirms that the port is open.
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(M_);
    return Fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }
  std::uint32_t GetState(TKorvDcb& dcb) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    // This is the copy kept from Open or the last successful SetState; the driver is not asked
    // again.
    dcb = Dcb_;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetWriteTimeout(std::uint32_t totalMs) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    // Takes effect with the next Write that is left pending, since the deadline is fixed there.
    // Zero means no deadline.
    WriteTimeoutMs_ = totalMs;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    {
      std::lock_guard lock(M_);
      if (Fd_ < 0) return ERROR_INVALID_HANDLE;
      EventMask_ = mask;
    }
    // Clearing the mask also ends a Wait in progress, so the thread sleeping there gets to see the
    // change at once.
    if (mask == 0) Wake();
    return ERROR_SUCCESS;
  }
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    return ReadModem(status);
  }
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  // The moment a byte last entered an empty queue, or a Read last left bytes behind. It says
  // nothing useful while the queue is empty.
  Clock::time_point InQueueSince() const override {
    std::lock_guard lock(M_);
    return InQueueSince_;
  }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  std::uint32_t WriteResult(std::uint32_t& written) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override {
    std::uint32_t modemStatus = 0;
    return TakeEventsAndStatus(mask, modemStatus);
  }
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override;
  std::uint32_t Wait(std::chrono::microseconds timeout) override;
  // Takes no lock, so it works while another thread holds M_. The eventfd keeps its count until a
  // Wait reads it; a wake sent just before a Wait begins therefore still ends that Wait.
  void Wake() override {
    if (WakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd_, &one, sizeof one);
  }

 private:
  // Pending means that WriteRest_ still holds bytes to send. Done and Aborted hold an outcome
  // until WriteResult collects it and goes back to None.
  enum class TWrite { None, Pending, Done, Aborted };

  void Drain();
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void Push(std::uint8_t byte);
  void HangUp();
  void ContinueWrite();
  std::uint32_t ReadModem(std::uint32_t& status);
  std::uint32_t LineCallFailed(int error);
  bool ReadCounters(serial_icounter_struct& c) const;
  int OutputQueue() const;
  std::chrono::microseconds LineTime(std::uint32_t bytes) const;
  void ResetState();

  const TKorvDriverProbe Probe_;
  mutable std::mutex M_;
  std::condition_variable Idle_;
  int Fd_ = -1;
  int WakeFd_ = -1;
  // The number of threads between the two locked parts of Wait. Close waits for zero, because a
  // descriptor number closed during a poll could be given to another file.
  int Waiters_ = 0;
  termios Saved_{};
  // The exact rate found at open: termios cannot restore one without a B-constant.
  std::optional<std::uint32_t> SavedRate_;
  // The serial flags found at open, when asking for low latency changed them.
  std::optional<int> SavedSerialFlags_;
  TKorvDcb Dcb_;
  // Whether the driver was told to mark damaged bytes. Accept must decode 0xFF sequences exactly
  // when this is set.
  bool MarkErrors_ = false;
  std::uint32_t WriteTimeoutMs_ = 0;
  std::uint32_t EventMask_ = 0;

  std::deque<std::uint8_t> Input_;
  Clock::time_point InQueueSince_{};
  int MarkState_ = 0;  // 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
  // Gathered without regard to EventMask_; the mask is applied when the events are taken.
  std::uint32_t PendingEvents_ = 0;
  std::uint32_t LastModem_ = 0;
  bool HaveCounters_ = false;
  // ClearError and TakeEventsAndStatus each compare the driver's running totals with a baseline of
  // their own. With a shared one, whichever ran first would hide the error from the other.
  serial_icounter_struct ErrorBase_{};
  serial_icounter_struct EventBase_{};
  // Stays set until the next Open. From then on line control and purges succeed without effect,
  // while Write fails.
  bool HungUp_ = false;
  // Holds the loss of the device until ClearError has reported it once.
  std::uint32_t Fault_ = ERROR_SUCCESS;

  TWrite WriteState_ = TWrite::None;
  std::vector<std::uint8_t> WriteRest_;
  std::size_t WriteOffset_ = 0;
  // Counts from the start of the write, including the part that Write itself got rid of before it
  // went pending.
  std::uint32_t WriteDone_ = 0;
  std::uint32_t WriteError_ = ERROR_SUCCESS;
  bool WriteHasDeadline_ = false;
  Clock::time_point WriteDeadline_{};
  // Set when Write hands bytes to the driver and cleared when EV_TXEMPTY is raised, so an idle
  // line does not raise that event again and again.
  bool TxOutstanding_ = false;
};

std::uint32_t TTermiosSerialDevice::Open(const std::string& portName) {
  std::lock_guard lock(M_);
  // The port has to be closed before this object can open another; the one already open is left as
  // it is.
  if (Fd_ >= 0) return ERROR_ACCESS_DENIED;
  const TPortCheck check = CheckPort(portName);
  if (check.Code != ERROR_SUCCESS) return check.Code;
  // O_NONBLOCK keeps the open from waiting for a carrier, and later makes reads and writes return
  // instead of blocking under M_. O_NOCTTY keeps the port from becoming the process's controlling
  // terminal.
  const int fd = ::open(check.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TranslateErrno(errno);
  struct stat opened {};
  // The name may lead to another device by now than the one CheckPort saw, so the device number is
  // compared on the open descriptor.
  if (!::isatty(fd) || ::fstat(fd, &opened) != 0 || opened.st_rdev != check.Device) {
    ::close(fd);
    return ERROR_INVALID_FUNCTION;
  }
  // TIOCEXCL keeps others from opening the port but root passes it; the lock
  // holds for everyone who asks for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno has to be kept before close, which may overwrite it.
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? ERROR_ACCESS_DENIED : TranslateErrno(e);
  }
  ::ioctl(fd, TIOCEXCL);
  // Must come before anything changes the line, since Close puts these settings back.
  if (::tcgetattr(fd, &Saved_) != 0) {
    const int e = errno;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return TranslateErrno(e);
  }
  Fd_ = fd;
  // Has to run before ReadModem: a HungUp_ left from an earlier session would make that return
  // zero without asking the driver.
  ResetState();
  SavedRate_ = LineRate(fd);
  // A USB adapter otherwise holds received bytes up to 16 ms.
  SavedSerialFlags_ = RequestLowLatency(fd);
  Dcb_ = TKorvDcb{};
  // The exact rate is preferred. Failing that the table translates the termios code, which gives 0
  // for a code it does not have.
  Dcb_.BaudRate = SavedRate_.value_or(BaudRateOf(cfgetospeed(&Saved_)));
  Dcb_.XonChar = static_cast<char>(Saved_.c_cc[VSTART]);
  Dcb_.XoffChar = static_cast<char>(Saved_.c_cc[VSTOP]);
  // Lines that are already on at open become the baseline and so raise no change event. The same
  // goes for the error totals read next.
  ReadModem(LastModem_);
  HaveCounters_ = ReadCounters(ErrorBase_);
  EventBase_ = ErrorBase_;
  return ERROR_SUCCESS;
}

// Also drops a write outcome that nobody collected before the last close. WriteError_ and the
// deadline need no reset, because Write sets them before it goes pending.
void TTermiosSerialDevice::ResetState() {
  Input_.clear();
  MarkState_ = 0;
  PendingEvents_ = 0;
  HungUp_ = false;
  Fault_ = ERROR_SUCCESS;
  WriteTimeoutMs_ = 0;
  EventMask_ = 0;
  MarkErrors_ = false;
  TxOutstanding_ = false;
  WriteState_ = TWrite::None;
  WriteRest_.clear();
  WriteOffset_ = 0;
  WriteDone_ = 0;
}

std::uint32_t TTermiosSerialDevice::Close() {
  // Without this the wait on Idle_ below could last as long as the timeout of the Wait in
  // progress.
  Wake();
  std::unique_lock lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // A Wait in progress still polls this descriptor; the wake ends it at once.
  Idle_.wait(lock, [this] { return Waiters_ == 0; });
  // A WriteResult after the close then reports ERROR_OPERATION_ABORTED instead of a write that
  // stays incomplete for good.
  if (WriteState_ == TWrite::Pending) WriteState_ = TWrite::Aborted;
  ::tcsetattr(Fd_, TCSANOW, &Saved_);
  // Needed only where the restored termios settings did not bring back the exact rate found at
  // open.
  if (SavedRate_ && LineRate(Fd_) != SavedRate_) SetLineRate(Fd_, *SavedRate_);
  if (SavedSerialFlags_) RestoreSerialFlags(Fd_, *SavedSerialFlags_);
  ::ioctl(Fd_, TIOCNXCL);
  ::flock(Fd_, LOCK_UN);
  // Linux gives up the descriptor even when close reports an error, so Fd_ is cleared either way
  // and the close is not tried again.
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
  // Starts from the driver's present settings, so fields that ApplyDcbToTermios does not touch
  // keep their values. As `t` is a local copy, a rejected DCB changes nothing on the line.
  if (::tcgetattr(Fd_, &t) != 0) return TranslateErrno(errno);
  const std::uint32_t code = ApplyDcbToTermios(dcb, t);
  if (code != ERROR_SUCCESS) return code;
  const bool markErrors = (t.c_iflag & PARMRK) != 0;
  if (::tcsetattr(Fd_, TCSANOW, &t) != 0) return TranslateErrno(errno);
  speed_t speed{};
  if (BaudCode(dcb.BaudRate, speed)) {
    termios check{};
    // tcsetattr succeeds as soon as any part of the request was carried out, so the speed has to
    // be read back to learn whether the driver took it.
    if (::tcgetattr(Fd_, &check) == 0 && cfgetospeed(&check) != speed) return ERROR_INVALID_PARAMETER;
  } else {
    // The tcsetattr above left the old speed in place for such a rate; this sets the number
    // itself. It must come second, or tcsetattr would write the old speed over it.
    if (!SetLineRate(Fd_, dcb.BaudRate)) return TranslateErrno(errno);
    if (!RateTaken(dcb.BaudRate, LineRate(Fd_))) return ERROR_INVALID_PARAMETER;
  }
  // Half a marker read under the old setting means nothing under the new one.
  if (markErrors != MarkErrors_) MarkState_ = 0;
  MarkErrors_ = markErrors;
  Dcb_ = dcb;
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::SetLine(TKorvLine line, bool on) {
  std::lock_guard lock(M_);
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  int bits = line == TKorvLine::Rts ? TIOCM_RTS : TIOCM_DTR;
  // TIOCMBIS and TIOCMBIC change just the given bit, so switching RTS leaves DTR alone and the
  // other way round.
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
    // The outcome stays for WriteResult, which still tells how many bytes had gone to the driver
    // before the abort.
    WriteState_ = TWrite::Aborted;
    WriteRest_.clear();
  }
  if (flags & PURGE_TXCLEAR) ::tcflush(Fd_, TCOFLUSH);
  // Both the kernel's queue and ours have to go, or old bytes would follow the purge. The rest of
  // a marker may be among them, hence the reset of MarkState_. Events already noted stay pending.
  if (flags & PURGE_RXCLEAR) {
    ::tcflush(Fd_, TCIFLUSH);
    Input_.clear();
    MarkState_ = 0;
  }
  return ERROR_SUCCESS;
}

// Zero with success covers three cases: all lines are off, the device has none, or it is gone. A
// caller cannot tell them apart from the result.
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
  // Cleared before the call so that fields the driver leaves alone compare equal in the memcmp of
  // ClearError.
  c = serial_icounter_struct{};
  return Probe_.ErrorCounters(Fd_, c);
}

// A negative result means that the amount is unknown, not that the queue is empty.
int TTermiosSerialDevice::OutputQueue() const {
  return HungUp_ ? -1 : Probe_.OutputQueue(Fd_);
}

std::chrono::microseconds TTermiosSerialDevice::LineTime(std::uint32_t bytes) const {
  // One start bit, the data bits, a parity bit if any, and one or two stop bits; one and a half
  // counts as two. With 8 data bits, no parity and one stop bit that is 10, so 96 bytes at 9600
  // baud take 100000 microseconds.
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
  // After a hang-up the output can no longer leave, so the drain fails. A driver that cannot tell
  // its queue gives nothing to wait for, and the drain counts as done.
  if (queued < 0) return HungUp_ ? WAIT_TIMEOUT : ERROR_SUCCESS;
  // With 960 bytes queued at 9600 baud and 10 bits a byte this allows 1 s plus the 50 ms margin.
  // Bytes written during the drain do not extend it.
  const auto deadline = Clock::now() + LineTime(static_cast<std::uint32_t>(queued)) + kDrainMargin;
  for (;;) {
    // Sleeps for about the time the queue needs, but at least 1 ms to avoid spinning and at most
    // 10 ms to notice a purge or a close soon.
    const auto step =
        std::clamp<std::chrono::microseconds>(LineTime(static_cast<std::uint32_t>(queued)),
                                              std::chrono::milliseconds(1), std::chrono::milliseconds(10));
    // The lock is released for the sleep so that reading and closing can go on. That is why Fd_ is
    // checked again afterwards.
    lock.unlock();
    std::this_thread::sleep_for(step);
    lock.lock();
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    queued = OutputQueue();
    if (queued == 0) return ERROR_SUCCESS;
    if (queued < 0 || Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

// Later calls do nothing; otherwise each further failing call would arm Fault_ again and the loss
// would be reported more than once.
void TTermiosSerialDevice::HangUp() {
  if (HungUp_) return;
  HungUp_ = true;
  Fault_ = ERROR_GEN_FAILURE;
}

void TTermiosSerialDevice::Drain() {
  if (Fd_ < 0 || HungUp_) return;
  std::uint8_t buf[4096];
  // The limit is checked before each read, so the queue can pass it by up to 4095 bytes.
  while (Input_.size() < kMaxQueuedInput) {
    const ssize_t n = ::read(Fd_, buf, sizeof buf);
    if (n > 0) {
      Accept(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // With VMIN and VTIME at zero a read returns 0 on a quiet line, so zero just ends the loop.
    // Any error besides EINTR and EAGAIN is taken as the loss of the device.
    if (n < 0 && errno != EAGAIN) HangUp();
    break;
  }
}

void TTermiosSerialDevice::Push(std::uint8_t byte) {
  // A dropped null byte leaves no trace: no event and no new time stamp.
  if (byte == 0 && (Dcb_.Flags & DCB_fNull)) return;
  // Stamped for the first byte of a filling queue only; bytes that join it later do not move the
  // time.
  if (Input_.empty()) InQueueSince_ = Clock::now();
  Input_.push_back(byte);
  PendingEvents_ |= EV_RXCHAR;
  if (static_cast<char>(byte) == Dcb_.EvtChar) PendingEvents_ |= EV_RXFLAG;
}

// The position within a marker lives in MarkState_, not in a local, because a marker can be split
// between two reads. With '?' as error character, FF 00 41 becomes '?', FF FF becomes a single FF,
// and FF 00 00 becomes a null byte.
void TTermiosSerialDevice::Accept(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (!MarkErrors_) {
      Push(b);
      continue;
    }
    // Marked input: 0xFF 0xFF is a 0xFF byte, 0xFF 0x00 X a byte received
    // with an error (X 0 is a break).
    switch (MarkState_) {
      case 0:
        if (b == 0xFF) {
          MarkState_ = 1;
        } else {
          Push(b);
        }
        break;
      case 1:
        if (b == 0x00) {
          MarkState_ = 2;
        } else {
          Push(b);
          MarkState_ = 0;
        }
        break;
      default:
        // The null byte of a break still passes through Push, which drops it when DCB_fNull is
        // set.
        Push(b == 0 ? 0 : static_cast<std::uint8_t>(Dcb_.ErrorChar));
        MarkState_ = 0;
        break;
    }
  }
}

std::uint32_t TTermiosSerialDevice::ClearError(std::uint32_t& errors, TKorvComStat& stat) {
  std::lock_guard lock(M_);
  errors = 0;
  stat = TKorvComStat{};
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  // A counter goes up before its byte can be read. Reading the counters before
  // draining, and again after it until they hold still, keeps every error
  // counted with the input that holds its byte: a damaged byte never passes
  // unflagged, and good input drained before it is not flagged for it.
  serial_icounter_struct now{};
  bool counted = HaveCounters_ && !HungUp_ && ReadCounters(now);
  Drain();
  // Limited to four looks, so that a line producing errors without pause cannot hold the call
  // here. The last totals read are then used.
  for (int look = 0; counted && look < 4; ++look) {
    serial_icounter_struct again{};
    if (HungUp_ || !ReadCounters(again)) {
      // No error is flagged without a full reading. ErrorBase_ stays as it was, so a later
      // successful call still sees the difference.
      counted = false;
      break;
    }
    if (std::memcmp(&again, &now, sizeof now) == 0) break;
    now = again;
    Drain();
  }
  if (Fault_ != ERROR_SUCCESS) {
    // A vanished device is reported once; afterwards the line just stays quiet.
    const std::uint32_t fault = Fault_;
    Fault_ = ERROR_SUCCESS;
    return fault;
  }
  if (counted) {
    if (now.buf_overrun != ErrorBase_.buf_overrun) errors |= CE_RXOVER;
    if (now.overrun != ErrorBase_.overrun) errors |= CE_OVERRUN;
    if (now.parity != ErrorBase_.parity) errors |= CE_RXPARITY;
    if (now.frame != ErrorBase_.frame) errors |= CE_FRAME;
    if (now.brk != ErrorBase_.brk) errors |= CE_BREAK;
    // Moving the baseline is what clears the errors: the next call flags only what was counted
    // after this one.
    ErrorBase_ = now;
  }
  int inKernel = 0;
  if (!HungUp_ && ::ioctl(Fd_, FIONREAD, &inKernel) != 0) inKernel = 0;
  const int outKernel = OutputQueue();
  // Input still in the kernel came after the counters were read; it counts
  // only when our own queue is full and leaves it there.
  stat.InQueue = static_cast<std::uint32_t>(Input_.size());
  if (Input_.size() >= kMaxQueuedInput) stat.InQueue += static_cast<std::uint32_t>(std::max(inKernel, 0));
  stat.OutQueue = static_cast<std::uint32_t>(std::max(outKernel, 0));
  if (WriteState_ == TWrite::Pending) {
    // Adds the bytes that the driver has not accepted yet. With 904 left over and 4096 in the
    // driver's queue, OutQueue is 5000.
    stat.OutQueue += static_cast<std::uint32_t>(WriteRest_.size() - WriteOffset_);
    std::uint32_t modem = 0;
    termios t{};
    // Output that waits while CTS is low is held by hardware flow control.
    if (ReadModem(modem) == ERROR_SUCCESS && ::tcgetattr(Fd_, &t) == 0 && (t.c_cflag & CRTSCTS) &&
        !(modem & MS_CTS_ON)) {
      stat.Flags |= 0x01;
    }
  }
  return ERROR_SUCCESS;
}

// Does not wait: an empty queue gives success with `got` at 0. Input queued before a hang-up can
// still be read here.
std::uint32_t TTermiosSerialDevice::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) {
  std::lock_guard lock(M_);
  got = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  const auto n = std::min<std::size_t>(count, Input_.size());
  std::copy_n(Input_.begin(), n, buffer);
  Input_.erase(Input_.begin(), Input_.begin() + static_cast<std::ptrdiff_t>(n));
  // The bytes left behind count as freshly arrived, so a pause measured by InQueueSince starts
  // again with this read.
  if (!Input_.empty()) InQueueSince_ = Clock::now();
  got = static_cast<std::uint32_t>(n);
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::Write(const std::uint8_t* data, std::uint32_t count,
                                          std::uint32_t& written) {
  std::lock_guard lock(M_);
  written = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  if (HungUp_) return ERROR_GEN_FAILURE;
  // There is room for one unfinished write; its result must be fetched, or the write aborted,
  // before the next begins.
  if (WriteState_ == TWrite::Pending) return ERROR_ACCESS_DENIED;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(Fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      TxOutstanding_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return TranslateErrno(errno);
    break;
  }
  written = static_cast<std::uint32_t>(done);
  if (done == count) return ERROR_SUCCESS;
  // The rest is copied, so the caller may reuse its buffer after the call. If the driver takes
  // 4096 of 5000 bytes, 904 are kept here and WriteDone_ starts at 4096.
  WriteRest_.assign(data + done, data + count);
  WriteOffset_ = 0;
  WriteDone_ = written;
  WriteError_ = ERROR_SUCCESS;
  WriteHasDeadline_ = WriteTimeoutMs_ != 0;
  WriteDeadline_ = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs_);
  WriteState_ = TWrite::Pending;
  return ERROR_IO_PENDING;
}

// Pushes out what the driver will take now and returns. Wait calls it when the port is writable,
// WriteResult on every call.
void TTermiosSerialDevice::ContinueWrite() {
  if (WriteState_ != TWrite::Pending) return;
  while (Fd_ >= 0 && WriteOffset_ < WriteRest_.size()) {
    const ssize_t n = ::write(Fd_, WriteRest_.data() + WriteOffset_, WriteRest_.size() - WriteOffset_);
    if (n > 0) {
      WriteOffset_ += static_cast<std::size_t>(n);
      WriteDone_ += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      WriteError_ = TranslateErrno(errno);
      WriteState_ = TWrite::Done;
      return;
    }
    break;
  }
  // A write that runs out of time also ends as Done with WriteError_ still at success; the caller
  // recognises it by a count below what it asked for.
  if (WriteOffset_ == WriteRest_.size() || (WriteHasDeadline_ && Clock::now() >= WriteDeadline_)) {
    WriteState_ = TWrite::Done;
    WriteRest_.clear();
  }
}

// An outcome is handed out once. A further call finds None and returns success with the same
// count.
std::uint32_t TTermiosSerialDevice::WriteResult(std::uint32_t& written) {
  std::lock_guard lock(M_);
  ContinueWrite();
  written = WriteDone_;
  switch (WriteState_) {
    case TWrite::None:
      return ERROR_SUCCESS;
    case TWrite::Pending:
      return ERROR_IO_INCOMPLETE;
    case TWrite::Done:
      WriteState_ = TWrite::None;
      return WriteError_;
    case TWrite::Aborted:
      WriteState_ = TWrite::None;
      return ERROR_OPERATION_ABORTED;
  }
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) {
  std::lock_guard lock(M_);
  mask = 0;
  modemStatus = 0;
  if (Fd_ < 0) return ERROR_INVALID_HANDLE;
  Drain();
  std::uint32_t events = PendingEvents_;
  // Events are used up here even if the mask below hides them; they do not come back when the mask
  // is widened later.
  PendingEvents_ = 0;
  if (!HungUp_) {
    std::uint32_t modem = 0;
    if (ReadModem(modem) == ERROR_SUCCESS) {
      // The exclusive or leaves the lines that differ from the last look. If CTS was on and now
      // CTS and DSR are on, only EV_DSR is raised.
      const std::uint32_t changed = modem ^ LastModem_;
      if (changed & MS_CTS_ON) events |= EV_CTS;
      if (changed & MS_DSR_ON) events |= EV_DSR;
      if (changed & MS_RLSD_ON) events |= EV_RLSD;
      if (changed & MS_RING_ON) events |= EV_RING;
      LastModem_ = modem;
    }
    // Falls back on the last known lines when reading them failed.
    modemStatus = LastModem_;
    serial_icounter_struct now{};
    if (HaveCounters_ && ReadCounters(now)) {
      if (now.frame != EventBase_.frame || now.overrun != EventBase_.overrun ||
          now.parity != EventBase_.parity || now.buf_overrun != EventBase_.buf_overrun) {
        events |= EV_ERR;
      }
      if (now.brk != EventBase_.brk) events |= EV_BREAK;
      EventBase_ = now;
    }
    // The driver's queue can run empty while WriteRest_ still has bytes, so a pending write holds
    // the event back. An unknown queue length (-1) does not raise it either.
    if (TxOutstanding_ && WriteState_ != TWrite::Pending && OutputQueue() == 0) {
      TxOutstanding_ = false;
      events |= EV_TXEMPTY;
    }
  }
  mask = events & EventMask_;
  return ERROR_SUCCESS;
}

std::uint32_t TTermiosSerialDevice::Wait(std::chrono::microseconds timeout) {
  // The receive pause is a few milliseconds; the default 50 us timer slack of
  // the waiting thread would be added to every one of them.
  static thread_local const bool preciseTimers = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
  (void)preciseTimers;
  // ppoll skips negative descriptors, so without a usable port the call still serves as a sleep
  // that Wake can end.
  pollfd fds[2] = {{WakeFd_, POLLIN, 0}, {-1, 0, 0}};
  auto us = std::max<long long>(0, timeout.count());
  {
    std::lock_guard lock(M_);
    // A device that hung up is left out: its POLLHUP would end every poll at once and make the
    // calling loop spin.
    if (Fd_ >= 0 && !HungUp_) {
      fds[1].fd = Fd_;
      // With the queue full, unread input stays in the kernel; asking for it would end each Wait
      // immediately.
      if (Input_.size() < kMaxQueuedInput) fds[1].events |= POLLIN;
      if (WriteState_ == TWrite::Pending) {
        // Asked for only with output waiting, because an idle port is nearly always writable.
        fds[1].events |= POLLOUT;
        if (WriteHasDeadline_) {
          const auto left =
              std::chrono::duration_cast<std::chrono::microseconds>(WriteDeadline_ - Clock::now()).count() +
              100;
          // The wait is cut short so that an expiring write is noticed in time. With 20000
          // microseconds left and a timeout of 50000 it lasts 20100; the extra 100 put the wake-up
          // just past the deadline.
          us = std::clamp<long long>(left, 0, us);
        }
      }
    }
    // Counted under the same lock that copied Fd_, so Close cannot slip in between and close the
    // descriptor.
    ++Waiters_;
  }
  // Splits the microseconds into seconds and nanoseconds: 1250000 becomes 1 s and 250000000 ns.
  const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  const int rc = ::ppoll(fds, 2, &ts, nullptr);
  {
    std::lock_guard lock(M_);
    --Waiters_;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      // One read takes the whole count, so several wakes before it end a single Wait.
      [[maybe_unused]] ssize_t n = ::read(WakeFd_, &count, sizeof count);
    }
    if (Fd_ >= 0 && fds[1].fd == Fd_) {
      if (fds[1].revents & POLLIN) Drain();
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The last input must be fetched before HangUp, since Drain does nothing once HungUp_ is
        // set.
        Drain();
        HangUp();
      }
      if (fds[1].revents & POLLOUT) ContinueWrite();
    }
  }
  Idle_.notify_all();
  // Success means only that the sleep ended early, be it by input, a wake or a signal; the caller
  // has to look for itself what there is to do.
  return rc == 0 ? WAIT_TIMEOUT : ERROR_SUCCESS;
}

}  // namespace

// Builds the settings by clearing every bit it decides on and then adding the wanted ones. On an
// error `t` is left half changed and must not be applied.
std::uint32_t ApplyDcbToTermios(const TKorvDcb& dcb, termios& t) {
  cfmakeraw(&t);
  // CLOCAL makes the line work without a carrier signal, and CREAD enables the receiver.
  t.c_cflag |= CLOCAL | CREAD;
  // The switches below only add bits, so leftovers from the old settings have to go first. Without
  // HUPCL the modem lines are not dropped at the last close.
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
  // The cases are none, odd, even, mark and space. CMSPAR makes the parity bit constant, and
  // PARODD then chooses 1 (mark) instead of 0 (space).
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
  // Checking makes sense only where a parity bit is sent at all; the flag alone does not turn it
  // on.
  const bool checkParity = (dcb.Flags & DCB_fParity) != 0 && dcb.Parity != 0;
  if (checkParity) t.c_iflag |= INPCK;
  // Marked errors let bytes with a parity or framing error be replaced.
  const bool markErrors = checkParity && (dcb.Flags & DCB_fErrorChar) != 0;
  if (markErrors) t.c_iflag |= PARMRK;
  if (dcb.Flags & DCB_fOutX) t.c_iflag |= IXON;
  if (dcb.Flags & DCB_fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // CRTSCTS governs both directions at once, so a request for either CTS-controlled output or RTS
  // handshake switches on both.
  if ((dcb.Flags & DCB_fOutxCtsFlow) || (dcb.Flags & DCB_fRtsControlMask) == DCB_fRtsControlHandshake) {
    t.c_cflag |= CRTSCTS;
  }
  return ERROR_SUCCESS;
}

// COM names count from 1 and the kernel's ports from 0, so "COM1" and "com1" give "/dev/ttyS0".
// Anything else is a path or a name below /dev: "ttyUSB0" gives "/dev/ttyUSB0".
std::string ResolvePortPath(const std::string& portName) {
  if (portName.empty()) return {};
  if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(portName[2])) == 'M' &&
      std::all_of(portName.begin() + 3, portName.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Twelve characters leave at most nine digits, which always fit an unsigned long, so stoul
    // cannot throw.
    if (portName.size() > 12) return {};
    const unsigned long n = std::stoul(portName.substr(3));
    if (n == 0) return {};
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  for (const char* path : {"/", "./", "../"})
    if (portName.rfind(path, 0) == 0) return portName;
  return "/dev/" + portName;
}

// Examines the port without opening it, which could change its modem lines. Code is the translated
// error and Errno the system's own.
TPortCheck CheckPort(const std::string& portName) {
  TPortCheck check;
  check.Path = ResolvePortPath(portName);
  if (check.Path.empty()) {
    check.Code = ERROR_FILE_NOT_FOUND;
    check.Errno = ENODEV;
    return check;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a terminal is judged by the device it leads to.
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
  // Kept so that Open can make sure it got the same device.
  check.Device = st.st_rdev;
  return check;
}

// Several causes share one code, so the result cannot be turned back into an errno. Values not
// listed count as a general failure.
std::uint32_t TranslateErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    case EIO:
    default:
      return ERROR_GEN_FAILURE;
  }
}

// The two driver queries are passed in as functions, so the device can be built with other answers
// than those of the real driver. A failed query gives false for the counters and -1 for the queue.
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

std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice(TKorvDriverProbe probe) {
  return std::make_unique<TTermiosSerialDevice>(std::move(probe));
}

std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice() {
  return CreateTermiosSerialDevice(DriverProbe());
}

}  // namespace quorlix
