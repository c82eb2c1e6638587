/*
 * Drives one nonblocking terminal descriptor with poll and plain reads and writes, each loop
 * bounded by a steady-clock deadline. Running out of time is not an error: the readers return the
 * bytes they have, so callers must check the length or content. SendTelegram and ReceiveTelegram
 * build the two directions of the handshake from Write, Read and ReadFrame, and depend on each
 * read leaving later bytes in the terminal.
 */
#include "SimRawHost.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorlix::test {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever". With 0 it still reports
// bytes that have already arrived.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}
}  // namespace

TRawBytes RawFlashModeRequest() {
  return {0x00, 0x02, 0xF0, 0x00, 0x44, 0x75, 0x7A, 0x75, 0x7A, 0x69, 0x64, 0x61, 0x64, 0x75};
}

TRawBytes RawBlock(std::uint32_t address, std::uint8_t fill) {
  return RawBlock(address, TRawBytes(64, fill));
}

TRawBytes RawBlock(std::uint32_t address, const TRawBytes& data64) {
  // Sized once: GCC 12 at -O2 takes growing a three-byte vector for a write
  // past its end.
  TRawBytes t(3 + data64.size());
  // Address in three bytes, high byte first: 0x012345 gives 01 23 45. Bits above the 24th are
  // dropped.
  t[0] = static_cast<std::uint8_t>(address >> 16);
  t[1] = static_cast<std::uint8_t>(address >> 8);
  t[2] = static_cast<std::uint8_t>(address);
  std::copy(data64.begin(), data64.end(), t.begin() + 3);
  return t;
}

TRawHost::TRawHost(const std::string& path) {
  Fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd_ < 0) return;
  termios t{};
  tcgetattr(Fd_, &t);
  // Raw mode keeps the line discipline from echoing or translating bytes, or from taking 0x03
  // (ETX) as the interrupt character.
  cfmakeraw(&t);
  tcsetattr(Fd_, TCSANOW, &t);
}

TRawHost::~TRawHost() {
  if (Fd_ >= 0) close(Fd_);
}

void TRawHost::Write(const TRawBytes& bytes) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (done < bytes.size() && Clock::now() < deadline) {
    // May take only part of the data, so the next round goes on from done. A full buffer or an
    // error waits up to 10 ms and tries again until the deadline.
    const ssize_t n = write(Fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{Fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

TRawBytes TRawHost::Read(std::size_t count, std::chrono::milliseconds timeout) {
  TRawBytes out;
  const auto deadline = Clock::now() + timeout;
  while (out.size() < count) {
    pollfd p{Fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0 || !(p.revents & POLLIN)) break;
    std::uint8_t buffer[256];
    // Never asks for more than is still missing; ReadFrame reads single bytes and needs the rest
    // left for the next call.
    const ssize_t n = read(Fd_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

TRawBytes TRawHost::ReadQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  TRawBytes out;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{Fd_, POLLIN, 0};
    // Each chunk restarts the quiet period, but the deadline caps it: with quiet 60 and 20 ms
    // left, it waits 20.
    const int wait = std::min(MsLeft(deadline), static_cast<int>(quiet.count()));
    if (wait <= 0 || poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
    std::uint8_t buffer[256];
    const ssize_t n = read(Fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

TRawBytes TRawHost::ReadFrame(std::chrono::milliseconds timeout) {
  TRawBytes frame;
  const auto deadline = Clock::now() + timeout;
  bool afterDle = false;
  bool needBcc = false;
  while (Clock::now() < deadline) {
    TRawBytes one = Read(1, std::chrono::milliseconds(MsLeft(deadline)));
    if (one.empty()) break;
    frame.push_back(one[0]);
    // This byte is the BCC, which may have any value, 0x10 included, so it is taken before the DLE
    // check.
    if (needBcc) break;
    // The byte after a DLE is used up with it, so 10 10 03 is a doubled DLE and a data byte, while
    // 10 03 ends the text.
    if (afterDle) {
      afterDle = false;
      if (one[0] == kRawEtx) needBcc = true;
    } else if (one[0] == kRawDle) {
      afterDle = true;
    }
  }
  return frame;
}

bool TRawHost::HungUp(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{Fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    // poll reports these two without being asked. Otherwise the read below discards pending input
    // so that the loop can reach the hang-up.
    if (p.revents & (POLLHUP | POLLERR)) return true;
    std::uint8_t buffer[64];
    const ssize_t n = read(Fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EIO) return true;
    if (n == 0) return true;
  }
}

std::uint8_t TRawHost::SendTelegram(const TRawBytes& data, std::chrono::milliseconds ackTimeout) {
  Write({kRawStx});
  const TRawBytes answer = Read(1);
  // Any other answer, or none, gives 0 with the telegram unsent.
  if (answer != TRawBytes{kRawDle}) return 0;
  Write(Frame3964R(data));
  const TRawBytes ack = Read(1, ackTimeout);
  return ack.empty() ? 0 : ack[0];
}

std::optional<TRawBytes> TRawHost::ReceiveTelegram(std::chrono::milliseconds timeout) {
  if (Read(1, timeout) != TRawBytes{kRawStx}) return std::nullopt;
  Write({kRawDle});
  // A frame cut short by the timeout goes through the same check; when it yields no data, the
  // device gets NAK and the caller nullopt.
  const std::optional<TRawBytes> data = Unframe3964R(ReadFrame());
  Write({data ? kRawDle : kRawNak});
  return data;
}

}  // namespace quorlix::test
