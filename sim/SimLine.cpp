// The simulator's pseudo-terminal: opening it and the symbolic link to it,
// pacing output and input at the line speed and the adapter's bursts, and
// noticing when the host closes its end.
#include "SimLine.h"
#include "KorvText.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorlix::sim {

namespace {
// Reads errno at the moment of the call, so callers build the text before they run Close or
// unlink, either of which may overwrite it.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}
}  // namespace

TSimLine::TSimLine(std::uint32_t baud, std::uint32_t chunkMs) {
  // A byte costs ten bit times: at 9600 baud, 10,000,000,000 / 9600 gives 1,041,666 ns. With baud
  // 0 ByteTime_ stays zero, which Queue and Arrive take as no pacing.
  if (baud > 0) ByteTime_ = std::chrono::nanoseconds(10'000'000'000LL / baud);
  Chunk_ = std::chrono::milliseconds(chunkMs);
}

TSimLine::~TSimLine() {
  Close();
}

std::string TSimLine::Open(TSimTime now) {
  Origin_ = now;
  TxFree_ = RxFree_ = IdleAt_ = now;
  Master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Master_ < 0) return ErrnoText("posix_openpt");
  if (grantpt(Master_) != 0 || unlockpt(Master_) != 0) {
    std::string e = ErrnoText("unlockpt");
    Close();
    return e;
  }
  char name[128];
  if (ptsname_r(Master_, name, sizeof name) != 0) {
    std::string e = ErrnoText("ptsname");
    Close();
    return e;
  }
  Path_ = name;
  // Holding the device end ourselves keeps the master from seeing a hang-up
  // whenever the host closes the port between runs.
  OwnSlave_ = open(Path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (OwnSlave_ < 0) {
    std::string e = ErrnoText("open device end");
    Close();
    return e;
  }
  termios raw{};
  if (tcgetattr(OwnSlave_, &raw) != 0) {
    std::string e = ErrnoText("tcgetattr");
    Close();
    return e;
  }
  // Without raw mode the terminal would echo output back as input and translate line ends, which
  // breaks binary telegrams. The speed set below is nominal on a pseudo-terminal; the pacing comes
  // from ByteTime_.
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  if (tcsetattr(OwnSlave_, TCSANOW, &raw) != 0) {
    std::string e = ErrnoText("tcsetattr");
    Close();
    return e;
  }
  // The watch is optional: if it can't be set up, Open still succeeds, Watch_ stays -1 and
  // HandleWatch reports false.
  Watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Watch_ >= 0 && inotify_add_watch(Watch_, Path_.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(Watch_);
    Watch_ = -1;
  }
  return {};
}

// Needs a successful Open first, since the link points at Path_. Link_ is set only on success, so
// Close leaves a refused path alone.
std::string TSimLine::MakeLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link from an earlier run counts as existing and
  // is replaced. stat would call it missing, and symlink would then fail.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      return Fill(Tr("GatewaySim", "%1 exists and is no symbolic link; not replaced"), path);
    // Replace in one step, so the link never goes missing for a host polling it.
    const std::string temp = path + ".gateway-sim." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(Path_.c_str(), temp.c_str()) != 0) return ErrnoText(("symlink " + temp).c_str());
    if (rename(temp.c_str(), path.c_str()) != 0) {
      std::string e = ErrnoText(("rename to " + path).c_str());
      unlink(temp.c_str());
      return e;
    }
  } else if (symlink(Path_.c_str(), path.c_str()) != 0) {
    return ErrnoText(("symlink " + path).c_str());
  }
  Link_ = path;
  return {};
}

void TSimLine::Close() {
  if (!Link_.empty()) {
    // Only our own link goes; someone may have re-pointed it meanwhile.
    std::vector<char> target(Path_.size() + 2);
    // readlink cuts a long target without an error. The spare room in the buffer lets a longer
    // target show at least one extra byte, so "/dev/pts/71" is not mistaken for "/dev/pts/7".
    const ssize_t n = readlink(Link_.c_str(), target.data(), target.size());
    if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == Path_) unlink(Link_.c_str());
    Link_.clear();
  }
  if (Watch_ >= 0) close(Watch_);
  if (OwnSlave_ >= 0) close(OwnSlave_);
  if (Master_ >= 0) close(Master_);
  Watch_ = OwnSlave_ = Master_ = -1;
  Output_.clear();
  Input_.clear();
  Blocked_ = false;
}

TSimTime TSimLine::Deliverable(TSimTime due) const {
  if (Chunk_.count() <= 0) return due;
  // The adapter hands over what it holds on every tick of its latency timer.
  const auto since = due - Origin_;
  // Rounds up to the next tick counted from Origin_. With a 16 ms chunk, a byte due at 33 ms is
  // delivered at 48 ms, while one due at exactly 32 ms stays at 32 ms.
  const auto ticks = (since + Chunk_ - std::chrono::nanoseconds(1)) / Chunk_;
  return Origin_ + ticks * Chunk_;
}

void TSimLine::Queue(const TBytes& bytes, TSimTime at) {
  if (!IsOpen()) return;
  for (std::uint8_t b : bytes) {
    TSimTime due = at;
    if (ByteTime_.count() > 0) {
      // Starts after the previous byte or at `at`, whichever is later, so calls in quick
      // succession line up behind each other and an idle line starts afresh.
      TxFree_ = std::max(TxFree_, at) + ByteTime_;
      due = TxFree_;
    }
    const TSimTime delivered = Deliverable(due);
    Output_.push_back({b, delivered});
    IdleAt_ = std::max(IdleAt_, delivered);
  }
}

int TSimLine::UnreadByHost() const {
  int pending = 0;
  if (OwnSlave_ < 0 || ioctl(OwnSlave_, FIONREAD, &pending) != 0) return 0;
  return pending;
}

std::optional<TSimTime> TSimLine::NextOutputDue() const {
  if (Output_.empty()) return std::nullopt;
  return Output_.front().At;
}

// Bytes leave strictly in queue order: the scan stops at the first one not yet due. Blocked_ is
// worked out anew on each call.
void TSimLine::Flush(TSimTime now) {
  Blocked_ = false;
  if (!IsOpen()) return;
  std::size_t due = 0;
  while (due < Output_.size() && Output_[due].At <= now) ++due;
  if (due == 0) return;
  std::vector<std::uint8_t> chunk(due);
  for (std::size_t i = 0; i < due; ++i) chunk[i] = Output_[i].Byte;
  if (Divert) {
    Divert(chunk.data(), chunk.size());
    Output_.erase(Output_.begin(), Output_.begin() + static_cast<std::ptrdiff_t>(due));
    return;
  }
  const ssize_t written = write(Master_, chunk.data(), chunk.size());
  if (written < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) Blocked_ = true;
    // Any other failure: the bytes are lost, as on a line nobody listens to.
    if (!Blocked_) Output_.erase(Output_.begin(), Output_.begin() + static_cast<std::ptrdiff_t>(due));
    return;
  }
  Output_.erase(Output_.begin(), Output_.begin() + written);
  // A short write means the terminal is full. The unwritten bytes stay at the front of Output_ for
  // the next Flush.
  if (static_cast<std::size_t>(written) < due) Blocked_ = true;
}

void TSimLine::ReadAvailable(TSimTime now) {
  if (!IsOpen()) return;
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = read(Master_, buffer, sizeof buffer);
    if (n > 0) {
      Arrive(buffer, static_cast<std::size_t>(n), now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void TSimLine::Arrive(const std::uint8_t* bytes, std::size_t count, TSimTime now) {
  for (std::size_t i = 0; i < count; ++i) {
    TSimTime at = now;
    if (ByteTime_.count() > 0) {
      // One read can return many bytes with the same `now`; this spreads them out. At 9600 baud
      // three bytes read together on an idle line arrive about 1.04, 2.08 and 3.13 ms later.
      RxFree_ = std::max(RxFree_, now) + ByteTime_;
      at = RxFree_;
    }
    Input_.push_back({bytes[i], at});
  }
}

std::optional<TSimTime> TSimLine::NextInputDue() const {
  if (Input_.empty()) return std::nullopt;
  return Input_.front().At;
}

std::optional<TSimTime> TSimLine::NextInputWake() const {
  if (Input_.empty()) return std::nullopt;
  // At 9600 baud on an idle line, 5 bytes wake after about 5.2 ms, when the last has arrived; 64
  // bytes would need 66.7 ms, so the wake comes 20 ms after the first byte.
  return std::min(Input_.back().At, Input_.front().At + kInputBatch);
}

// Meant to be called until it returns false; `byte` and `arrivedAt` are then left unchanged.
bool TSimLine::TakeArrived(TSimTime now, std::uint8_t& byte, TSimTime& arrivedAt) {
  if (Input_.empty() || Input_.front().At > now) return false;
  byte = Input_.front().Byte;
  arrivedAt = Input_.front().At;
  Input_.pop_front();
  return true;
}

bool TSimLine::HandleWatch() {
  if (Watch_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  // The events are drained but not told apart, since the watch asks for closings only. Left
  // unread, they would keep WatchFd readable.
  bool closed = false;
  while (read(Watch_, buffer, sizeof buffer) > 0) closed = true;
  if (closed && OwnSlave_ >= 0) ioctl(OwnSlave_, TIOCNXCL);
  return closed;
}

}  // namespace quorlix::sim
