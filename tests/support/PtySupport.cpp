/*
 * Gives a test the master end of a pseudo-terminal and pumps the Qt event loop while it waits. The
 * constructor opens both ends; the transfers then try the non-blocking master first and sleep in
 * poll when nothing moved. Each call fixes one deadline on the steady clock, so its retries share
 * one time budget. A descriptor of -1 means closed, and transfers on it return at once.
 */
#include "PtySupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>

namespace quorlix::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever". Part milliseconds are
// cut: 0.6 ms left gives 0.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

TPtyPair::TPtyPair() {
  // Raw mode passes bytes through without echo or newline translation, so binary data arrives
  // unchanged.
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[256] = {};
  if (openpty(&Master_, &Slave_, name, &raw, nullptr) != 0) {
    Master_ = Slave_ = -1;
    return;
  }
  Path_ = name;
  // Without O_NONBLOCK a read on a silent line would block past the caller's deadline.
  fcntl(Master_, F_SETFL, fcntl(Master_, F_GETFL) | O_NONBLOCK);
  fcntl(Master_, F_SETFD, FD_CLOEXEC);
  fcntl(Slave_, F_SETFD, FD_CLOEXEC);
}

TPtyPair::~TPtyPair() {
  CloseMaster();
  CloseSlave();
}

// Continues after partial writes: if 6 of 10 bytes are taken, the next call starts at offset 6
// with 4 left. A result below the size means timeout, error or closed master.
std::size_t TPtyPair::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (Master_ >= 0 && done < bytes.size()) {
    ssize_t n = ::write(Master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{Master_, POLLOUT, 0};
    if (RemainingMs(deadline) == 0) break;
    ::poll(&p, 1, RemainingMs(deadline));
  }
  return done;
}

std::size_t TPtyPair::Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds timeout) {
  return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), timeout);
}

std::vector<std::uint8_t> TPtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::uint8_t> out;
  while (Master_ >= 0 && out.size() < count) {
    std::uint8_t buf[4096];
    // Never takes more than asked, so surplus bytes stay for the next read. A count of 5000 asks
    // for 4096 at first.
    ssize_t n = ::read(Master_, buf, std::min(sizeof buf, count - out.size()));
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      continue;
    }
    // On Linux the master reports EIO once no slave end is open; the bytes gathered so far are
    // still returned.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (RemainingMs(deadline) == 0) break;
    pollfd p{Master_, POLLIN, 0};
    ::poll(&p, 1, std::min(RemainingMs(deadline), 20));
  }
  return out;
}

// The quiet window starts with the call and restarts at each chunk. With 100 ms, chunks at 30 and
// 90 ms end the read near 190 ms; a silent line returns empty after 100 ms.
std::vector<std::uint8_t> TPtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::uint8_t> out;
  auto quietUntil = Clock::now() + quiet;
  while (Master_ >= 0 && Clock::now() < deadline && Clock::now() < quietUntil) {
    std::uint8_t buf[4096];
    ssize_t n = ::read(Master_, buf, sizeof buf);
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      quietUntil = Clock::now() + quiet;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    // Waits at least 1 ms, since a remainder rounded down to 0 would make the loop spin.
    pollfd p{Master_, POLLIN, 0};
    ::poll(&p, 1, std::max(1, std::min(RemainingMs(deadline), RemainingMs(quietUntil))));
  }
  return out;
}

std::size_t TPtyPair::Pending() const {
  int n = 0;
  if (Master_ < 0 || ioctl(Master_, FIONREAD, &n) != 0) return 0;
  return static_cast<std::size_t>(n);
}

// Resetting to -1 makes a second close harmless, as when the destructor follows an explicit call.
void TPtyPair::CloseMaster() {
  if (Master_ >= 0) ::close(Master_);
  Master_ = -1;
}

void TPtyPair::CloseSlave() {
  if (Slave_ >= 0) ::close(Slave_);
  Slave_ = -1;
}

// The predicate is tested before the clock, so a condition that already holds succeeds even with a
// zero timeout.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeout.count()) return false;
    // Sleep in the event loop until something is posted, but look at the
    // predicate again after a few milliseconds in any case.
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void PumpFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace quorlix::test
