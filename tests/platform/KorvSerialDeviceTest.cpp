// The serial device calls below the component: naming, error codes, the
// mapping of the port settings, the decoding of marked input, and what the
// device makes of its driver's queues (with a scripted driver where a
// pseudo-terminal cannot show it).
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <ostream>
#include <vector>

#include "KorvLineTuning.h"
#include "KorvParityMarks.h"
#include "KorvPortPath.h"
#include "KorvTermiosDevice.h"
#include "KorvTermios.h"
#include "PtySupport.h"

namespace quorlix {
namespace {

// COMn counts from 1 and ttyS from 0, so com12 becomes ttyS11 and COM0 has no device: the result
// is an empty path, as it is for a number too large. COMX carries no number and is taken as a
// plain name below /dev. A name starting with a slash or "./" passes unchanged, while "pts/4"
// still gets the /dev/ prefix.
TEST(KorvSerialDeviceNames, ResolveLikeComPorts) {
  const std::pair<std::string, std::string> cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM3", "/dev/ttyACM3"},
      {"pts/4", "/dev/pts/4"},
      {"/tmp/gateway", "/tmp/gateway"},
      {"./gateway", "./gateway"},
      {"COM0", ""},
      {"", ""},
      {"COMX", "/dev/COMX"},
      {"COM99999999999", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(ResolvePortPath(name), path) << name;
}

// The Windows code alone is ambiguous: a name that resolves to nothing and a path that does not
// exist both give ERROR_FILE_NOT_FOUND, and only Errno (ENODEV or ENOENT) tells them apart. Path
// is filled in even when the check fails, except where no path could be formed.
TEST(KorvSerialDeviceNames, CheckTellsTheCauseBesideTheCode) {
  // The process id keeps test runs side by side from meeting on one path, since mkfifo fails if
  // the name exists. Nothing holds the other end of this FIFO, so a plain blocking open for
  // reading or writing alone would hang here.
  const std::string fifo = "/dev/shm/quorlix-check-fifo-" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string Name;
    std::string Path;
    std::uint32_t Code;
    int Errno;
  } cases[] = {
      {"COM0", "", ERROR_FILE_NOT_FOUND, ENODEV},
      {"/dev/quorlix-no-such-port", "/dev/quorlix-no-such-port", ERROR_FILE_NOT_FOUND, ENOENT},
      {"null", "/dev/null", ERROR_INVALID_FUNCTION, ENOTTY},
      {"/dev/ptmx", "/dev/ptmx", ERROR_INVALID_FUNCTION, ENOTTY},
      {fifo, fifo, ERROR_INVALID_FUNCTION, ENOTTY},
      {"/tmp", "/tmp", ERROR_INVALID_FUNCTION, ENOTTY},
  };
  for (const auto& c : cases) {
    const TPortCheck check = CheckPort(c.Name);
    EXPECT_EQ(check.Path, c.Path) << c.Name;
    EXPECT_EQ(check.Code, c.Code) << c.Name;
    EXPECT_EQ(check.Errno, c.Errno) << c.Name;
  }
  ::unlink(fifo.c_str());

  // The counterpart to the refusals above: the slave side of a pseudo-terminal is a real terminal
  // and must pass.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(slave, &st), 0);
  const TPortCheck terminal = CheckPort(::ttyname(slave));
  EXPECT_EQ(terminal.Code, ERROR_SUCCESS);
  // st_rdev is the number of the terminal itself; st_dev would name the file system that holds its
  // node.
  EXPECT_EQ(terminal.Device, st.st_rdev);
  ::close(slave);
  ::close(master);
}

// Several errno values share one code, so the mapping cannot be reversed: ENOENT, ENODEV and ENXIO
// all give 2, EBUSY and EAGAIN both give 32.
TEST(KorvSerialDeviceNames, ErrnoBecomesTheCodeAWindowsUserWouldSee) {
  const std::pair<int, std::uint32_t> cases[] = {
      {ENOENT, 2},  {ENODEV, 2}, {ENXIO, 2},   {EACCES, 5}, {EPERM, 5},  {EBUSY, 32},
      {EAGAIN, 32}, {EBADF, 6},  {EINVAL, 87}, {EIO, 31},   {ENOTTY, 1}, {ENAMETOOLONG, 206},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(TranslateErrno(error), code) << error;
}

// Parity codes 0 to 4 are none, odd, even, mark and space; CMSPAR turns odd into mark and even
// into space. Input checking follows DCB_fParity, not the parity code: the mark parity row lacks
// the flag and expects no INPCK. Stop codes 1 and 2 both end as CSTOPB, and either the CTS or the
// RTS handshake flag switches on CRTSCTS, which termios has only as one setting.
TEST(KorvSerialDeviceSettings, MapOntoRawTermios) {
  struct TCase {
    std::uint8_t Size, Parity, Stop;
    std::uint32_t Flags;
    tcflag_t Cflag;  // within CSIZE|PARENB|PARODD|CMSPAR|CSTOPB|CRTSCTS
    tcflag_t Iflag;  // within INPCK|PARMRK|IXON|IXOFF
  };
  const TCase cases[] = {
      {8, 0, 0, DCB_fBinary, CS8, 0},
      {7, 2, 2, DCB_fBinary | DCB_fParity, CS7 | PARENB | CSTOPB, INPCK},
      {8, 1, 0, DCB_fBinary | DCB_fParity | DCB_fErrorChar, CS8 | PARENB | PARODD, INPCK | PARMRK},
      {8, 3, 0, DCB_fBinary, CS8 | PARENB | PARODD | CMSPAR, 0},
      {5, 4, 1, DCB_fBinary, CS5 | PARENB | CMSPAR | CSTOPB, 0},
      {8, 0, 0, DCB_fBinary | DCB_fOutX | DCB_fInX, CS8, IXON | IXOFF},
      {8, 0, 0, DCB_fBinary | DCB_fOutxCtsFlow, CS8 | CRTSCTS, 0},
      {6, 0, 0, DCB_fBinary | DCB_fRtsControlHandshake, CS6 | CRTSCTS, 0},
  };
  for (const auto& c : cases) {
    TKorvDcb dcb;
    dcb.BaudRate = 115200;
    dcb.ByteSize = c.Size;
    dcb.Parity = c.Parity;
    dcb.StopBits = c.Stop;
    dcb.Flags = c.Flags;
    // These differ from the usual 0x11 and 0x13, so the checks on VSTART and VSTOP cannot pass on
    // default values.
    dcb.XonChar = 0x0B;
    dcb.XoffChar = 0x0D;
    termios t{};
    // The structure starts with line editing, echo and output processing switched on, so the
    // checks below prove that the mapping clears them and does not merely leave them alone.
    t.c_lflag = ICANON | ECHO;
    t.c_oflag = OPOST;
    ASSERT_EQ(ApplyDcbToTermios(dcb, t), ERROR_SUCCESS);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.Cflag);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IXON | IXOFF), c.Iflag);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cc[VSTART], 0x0B);
    EXPECT_EQ(t.c_cc[VSTOP], 0x0D);
    // With VMIN and VTIME both 0 a read returns at once with what is there, even if that is
    // nothing; the waiting has to happen elsewhere.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST(KorvSerialDeviceSettings, UnknownCodesAreRefused) {
  // Takes a default TKorvDcb and spoils one field per call. Size, parity and stop bits go one past
  // the last code the mapping accepts: 8 is valid and 9 is not, likewise 4 and 5, 2 and 3.
  const auto refused = [](auto change) {
    TKorvDcb dcb;
    change(dcb);
    termios t{};
    return ApplyDcbToTermios(dcb, t);
  };
  EXPECT_EQ(refused([](TKorvDcb& d) { d.BaudRate = 0; }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(refused([](TKorvDcb& d) { d.ByteSize = 9; }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(refused([](TKorvDcb& d) { d.Parity = 5; }), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(refused([](TKorvDcb& d) { d.StopBits = 3; }), ERROR_INVALID_PARAMETER);
}

TEST(KorvSerialDeviceSettings, RatesWithoutABConstantAreSetExactlyAndRestored) {
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  // The rate is set before Open, because Open has to find it there for Close to put it back.
  ASSERT_TRUE(SetLineRate(pty.Slave(), 56000));  // as another program left it
  auto device = CreateTermiosSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(pty.DevicePath())), ERROR_SUCCESS);
  TKorvDcb dcb;
  ASSERT_EQ(device->GetState(dcb), ERROR_SUCCESS);
  EXPECT_EQ(dcb.BaudRate, 56000u);
  // 14400, 128000 and 256000 have no B constant, 9600 and 115200 have one, so the order crosses
  // between the two ways of setting a rate in both directions. 115200 comes last because the
  // termios check after the loop expects it.
  for (const std::uint32_t rate : {14400u, 9600u, 128000u, 256000u, 115200u}) {
    SCOPED_TRACE(rate);
    dcb.BaudRate = rate;
    EXPECT_EQ(device->SetState(dcb), ERROR_SUCCESS);
    // Asks the line through the test's own descriptor, so the answer does not depend on what the
    // device remembers.
    EXPECT_EQ(LineRate(pty.Slave()), rate);
    TKorvDcb held;
    ASSERT_EQ(device->GetState(held), ERROR_SUCCESS);
    EXPECT_EQ(held.BaudRate, rate);
  }
  termios t{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B115200);  // a B-constant rate is a plain termios rate again
  // In termios a speed of 0 (B0) means hang up, so it must be refused as a rate and not passed on.
  dcb.BaudRate = 0;
  EXPECT_EQ(device->SetState(dcb), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);
  // The rate found at Open comes back, not the 115200 that was set last.
  EXPECT_EQ(LineRate(pty.Slave()), 56000u);
}

struct TDecoded {
  std::uint8_t Byte;
  TMarkedError Error;
  // Compares byte and error together, which lets EXPECT_EQ compare whole vectors of decoded bytes.
  bool operator==(const TDecoded&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TDecoded. The casts print numbers: a good 0x41 begins with 65 and not with the letter A.
void PrintTo(const TDecoded& d, std::ostream* os) {
  *os << static_cast<int>(d.Byte) << "/" << static_cast<int>(d.Error);
}

// Marks arrive split over reads, so each case also names the state it ends in.
TEST(KorvSerialDeviceSettings, ParityMarksDecodeToBytesAndHowTheyArrived) {
  using enum TMarkedError;
  struct TCase {
    const char* Label;
    std::vector<std::uint8_t> In;
    std::vector<TDecoded> Out;
    TMarkState End;
  };
  // After a 0xFF, a second 0xFF means one real 0xFF, while 0x00 announces a damaged byte, or a
  // break if that byte is 0x00 too. In the damaged 0xFF case the first three bytes yield one
  // damaged 0xFF and return to plain, so the last two are read as a doubled, good one.
  const TCase cases[] = {
      {"plain bytes pass",
       {0x41, 0x00, 0x7F},
       {{0x41, meNone}, {0x00, meNone}, {0x7F, meNone}},
       TMarkState::msPlain},
      {"a doubled 0xFF is one 0xFF",
       {0xFF, 0xFF, 0x42},
       {{0xFF, meNone}, {0x42, meNone}},
       TMarkState::msPlain},
      {"a damaged byte",
       {0x41, 0xFF, 0x00, 0x55, 0x42},
       {{0x41, meNone}, {0x55, meDamaged}, {0x42, meNone}},
       TMarkState::msPlain},
      {"a break", {0xFF, 0x00, 0x00}, {{0x00, meBreak}}, TMarkState::msPlain},
      {"a damaged 0xFF starts no mark",
       {0xFF, 0x00, 0xFF, 0xFF, 0xFF},
       {{0xFF, meDamaged}, {0xFF, meNone}},
       TMarkState::msPlain},
      {"a stray mark is dropped", {0xFF, 0x41}, {{0x41, meNone}}, TMarkState::msPlain},
      {"a read ending after the mark", {0x41, 0xFF}, {{0x41, meNone}}, TMarkState::msAfterMark},
      {"a read ending inside the mark", {0xFF, 0x00}, {}, TMarkState::msAfterMarkNul},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TMarkState state = TMarkState::msPlain;
    std::vector<TDecoded> out;
    // The state is carried from byte to byte and a step emits one byte at most. For 0xFF 0x00 0x55
    // the first two steps emit nothing and the third gives 0x55 as damaged.
    for (const std::uint8_t in : c.In) {
      const TMarkStep step = StepParityMarks(state, in);
      state = step.Next;
      if (step.Emits) out.push_back({step.Byte, step.Error});
    }
    EXPECT_EQ(out, c.Out);
    EXPECT_EQ(state, c.End);
  }
}

// With errors marked, the driver doubles every 0xFF it receives; the device
// must hand it on once.
TEST(KorvSerialDeviceSettings, AMarkedLinePassesA0xFFOnce) {
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  auto device = CreateTermiosSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(pty.DevicePath())), ERROR_SUCCESS);
  TKorvDcb dcb;
  dcb.Parity = 2;
  // Marking needs both DCB_fParity and DCB_fErrorChar, as in the settings table above; with
  // DCB_fParity alone only INPCK is set.
  dcb.Flags = DCB_fBinary | DCB_fParity | DCB_fErrorChar;
  dcb.ErrorChar = '?';
  ASSERT_EQ(device->SetState(dcb), ERROR_SUCCESS);
  termios t{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
  // Without PARMRK the driver would not double the byte, and the test would pass without having
  // tried the decoding.
  ASSERT_NE(t.c_iflag & PARMRK, 0u);
  // The literal is split because B is a hex digit: written in one piece, \xFFB would be read as a
  // single escape.
  pty.Write(
      test::Bytes("A\xFF"
                  "B"));
  std::vector<std::uint8_t> got;
  // The bytes may come in several reads, and a read may bring none. Fifty waits of 100 ms bound
  // the loop to about five seconds.
  for (int i = 0; i < 50 && got.size() < 3; ++i) {
    device->Wait(std::chrono::milliseconds(100));
    std::uint8_t buffer[8];
    std::uint32_t count = 0;
    ASSERT_EQ(device->Read(buffer, sizeof buffer, count), ERROR_SUCCESS);
    got.insert(got.end(), buffer, buffer + count);
  }
  EXPECT_EQ(got, test::Bytes("A\xFF"
                             "B"));
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);
}

TEST(KorvSerialDeviceCalls, AClosedDeviceAnswersInvalidHandle) {
  auto device = CreateTermiosSerialDevice();
  TKorvDcb dcb;
  std::uint32_t value = 0;
  TKorvComStat stat;
  std::uint8_t byte = 0;
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->Setup(1, 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->GetState(dcb), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->SetState(dcb), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->SetLine(TKorvLine::Dtr, true), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->Purge(0x0F), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->ClearError(value, stat), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->Read(&byte, 1, value), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->Write(&byte, 1, value), ERROR_INVALID_HANDLE);
  EXPECT_EQ(device->Close(), ERROR_INVALID_HANDLE);
  // Waiting on a closed device still ends when woken.
  device->Wake();
  // The wake comes before the wait, so it has to be kept until Wait looks for it.
  EXPECT_EQ(device->Wait(std::chrono::seconds(5)), ERROR_SUCCESS);
}

// A driver whose output queue reads as scripted, one value per look; the last
// value stays.
class TScriptedOutput {
 public:
  // The script must hold at least one value, since each look reads its front.
  explicit TScriptedOutput(std::vector<int> script) : Script_(std::move(script)) {}
  // Replaces only the output queue look and keeps the other driver calls real. The function holds
  // a pointer to this object, which must therefore outlive the device using it.
  TKorvDriverProbe Probe() {
    TKorvDriverProbe probe = DriverProbe();
    probe.OutputQueue = [this](int) {
      std::lock_guard lock(M_);
      ++Looks_;
      const int value = Script_.front();
      if (Script_.size() > 1) Script_.erase(Script_.begin());
      return value;
    };
    return probe;
  }
  int Looks() {
    std::lock_guard lock(M_);
    return Looks_;
  }

 private:
  std::mutex M_;
  std::vector<int> Script_;
  int Looks_ = 0;
};

TEST(KorvSerialDeviceCalls, DrainingWaitsForTheQueueToEmptyButNotForAPeerThatStopped) {
  struct TCase {
    const char* Label;
    std::vector<int> Queue;
    std::uint32_t Result;
  };
  const TCase cases[] = {
      {"empty", {0}, ERROR_SUCCESS},
      {"draining", {120, 80, 40, 0}, ERROR_SUCCESS},
      // 120 bytes are 125 ms of line at 9600 baud; the queue never moves.
      {"stalled", {120}, WAIT_TIMEOUT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    test::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Declared before the device so that it is destroyed after it.
    TScriptedOutput driver(c.Queue);
    auto device = CreateTermiosSerialDevice(driver.Probe());
    ASSERT_EQ(device->Open(PortAddressOf(pty.DevicePath())), ERROR_SUCCESS);
    TKorvDcb dcb;
    dcb.BaudRate = 9600;
    ASSERT_EQ(device->SetState(dcb), ERROR_SUCCESS);
    const int looksBefore = driver.Looks();
    EXPECT_EQ(device->DrainOutput(), c.Result);
    if (c.Result == ERROR_SUCCESS) {
      // One look per scripted value: 120, 80, 40 and 0 take four. Draining must stop at the first
      // 0, and opening or setting the state must not have used up a value before.
      EXPECT_EQ(driver.Looks() - looksBefore, static_cast<int>(c.Queue.size()));
    } else {
      EXPECT_GT(driver.Looks() - looksBefore, 2) << "it looked again while the bound lasted";
    }
    EXPECT_EQ(device->Close(), ERROR_SUCCESS);
  }
}

// A bad byte reaches the input just after the counters were read, and its
// error is counted just after that: the read that delivers the byte must carry
// the error, or a damaged byte passes as good while the next, good read is
// dropped as damaged.
TEST(KorvSerialDeviceCalls, ALineErrorIsReportedWithTheReadThatHoldsItsByte) {
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::mutex m;
  bool armed = false;
  std::uint32_t frames = 0;
  TKorvDriverProbe probe = DriverProbe();
  // Plays the race in one armed look: the counters are filled with the old value first, then X
  // arrives in the input, and only then does the frame count rise. The caller gets the old count,
  // and the error shows from the next look on.
  probe.ErrorCounters = [&](int, serial_icounter_struct& counters) {
    std::lock_guard lock(m);
    counters = serial_icounter_struct{};
    counters.frame = static_cast<int>(frames);
    if (armed) {
      // Disarmed at once, so that just one look brings in a byte however often the device reads
      // the counters.
      armed = false;
      const auto waiting = [&] {
        int n = 0;
        ::ioctl(pty.Slave(), FIONREAD, &n);
        return n;
      };
      const int before = waiting();
      pty.Write("X");
      // Returns only when X can be read from the slave, or after about five seconds, so the byte
      // is in the input before its error is counted.
      for (int i = 0; i < 5000 && waiting() == before; ++i) ::usleep(1000);
      ++frames;
    }
    return true;
  };
  auto device = CreateTermiosSerialDevice(probe);
  ASSERT_EQ(device->Open(PortAddressOf(pty.DevicePath())), ERROR_SUCCESS);
  pty.Write("AB");
  pollfd in{pty.Slave(), POLLIN, 0};
  ASSERT_EQ(::poll(&in, 1, 5000), 1);
  {
    std::lock_guard lock(m);
    // Armed only after Open and after the first bytes have arrived, so that a look at the counters
    // during Open cannot use up the one shot.
    armed = true;
  }
  std::uint32_t errors = 0;
  TKorvComStat stat;
  ASSERT_EQ(device->ClearError(errors, stat), ERROR_SUCCESS);
  // The read asks for exactly the bytes ClearError reported, so the error and the bytes compared
  // below belong to the same report. InQueue must count X as well, giving three.
  std::vector<std::uint8_t> got(stat.InQueue);
  std::uint32_t count = 0;
  ASSERT_EQ(device->Read(got.data(), stat.InQueue, count), ERROR_SUCCESS);
  got.resize(count);
  EXPECT_EQ(got, test::Bytes("ABX"));
  EXPECT_EQ(errors, CE_FRAME);
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace quorlix
