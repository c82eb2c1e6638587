// The simulator's end of the line: a pseudo-terminal whose device end the host
// opens, with the line speed and the USB-adapter burst timing laid over it.
// Output bytes get the time at which they leave the line; input bytes get the
// time at which they would have arrived at the configured rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "Device3964R.h"

namespace quorlix::sim {

class TSimLine {
 public:
  TSimLine(std::uint32_t baud, std::uint32_t chunkMs);
  ~TSimLine();
  TSimLine(const TSimLine&) = delete;
  TSimLine& operator=(const TSimLine&) = delete;

  // Opens the pseudo-terminal in raw mode; returns why it failed, or "".
  std::string Open(TSimTime now);
  // Makes `path` a symbolic link to the device end; an existing link is
  // replaced, any other file is left alone and refused. Returns why it failed, or "".
  std::string MakeLink(const std::string& path);
  // Closes the terminal, so the host sees a hang-up, and removes the link.
  void Close();

  bool IsOpen() const { return Master_ >= 0; }
  const std::string& DevicePath() const { return Path_; }
  int MasterFd() const { return Master_; }
  // Readable when someone closed the device end.
  int WatchFd() const { return Watch_; }

  // Output.
  void Queue(const TBytes& bytes, TSimTime at);
  // When all queued output will have left the line (the past when nothing is queued).
  TSimTime IdleAt() const { return IdleAt_; }
  std::optional<TSimTime> NextOutputDue() const;
  // True while the terminal refuses more output and POLLOUT is worth waiting for.
  bool Blocked() const { return Blocked_; }
  // Writes everything due by `now`.
  void Flush(TSimTime now);

  // Bytes written to the terminal that the host has not read yet.
  int UnreadByHost() const;

  // Input: takes everything the host has written so far.
  void ReadAvailable(TSimTime now);
  // Input that came another way (the network), timed like the terminal's.
  void Arrive(const std::uint8_t* bytes, std::size_t count, TSimTime now);
  // While set, due output goes here instead of to the terminal.
  std::function<void(const std::uint8_t* bytes, std::size_t count)> Divert;
  std::optional<TSimTime> NextInputDue() const;
  // When to wake for the input: once all that the host has written so far
  // has arrived, but at most kInputBatch after the first byte of it. Each
  // byte keeps its own arrival time; a device answers only at a telegram's
  // end, so waking for every byte would cost a simulator of many a busy
  // processor and buy nothing.
  std::optional<TSimTime> NextInputWake() const;
  static constexpr std::chrono::milliseconds kInputBatch{20};
  // Takes the oldest received byte when it has arrived by `now`.
  bool TakeArrived(TSimTime now, std::uint8_t& byte, TSimTime& arrivedAt);
  // Drops input not yet taken (after a hang-up of ours nothing more is judged).
  void DropInput() { Input_.clear(); }

  // Answers the watch: a host that closed the port leaves the kernel's
  // exclusive-use flag behind on a pseudo-terminal (the device end lives on
  // while we hold the master), which would refuse the next non-root open.
  // True when the host closed the port.
  bool HandleWatch();

 private:
  struct TTimedByte {
    std::uint8_t Byte;
    TSimTime At;
  };

  TSimTime Deliverable(TSimTime due) const;

  std::chrono::nanoseconds ByteTime_{0};
  std::chrono::nanoseconds Chunk_{0};
  TSimTime Origin_{};
  int Master_ = -1;
  int OwnSlave_ = -1;
  int Watch_ = -1;
  std::string Path_;
  std::string Link_;

  std::deque<TTimedByte> Output_;
  TSimTime TxFree_{};
  TSimTime IdleAt_{};
  bool Blocked_ = false;

  std::deque<TTimedByte> Input_;
  TSimTime RxFree_{};
};

}  // namespace quorlix::sim
