// A pseudo-terminal pair for tests: the component under test opens the device
// end by its path, the test holds the master end and plays the other side of
// the line. Also pumps the Qt event loop, through which components hand their
// events to the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::test {

class TPtyPair {
 public:
  // Opens a pair with both ends in raw mode; the master end is non-blocking.
  // The slave end stays open too, so the pair survives the component closing
  // its own handle (call CloseSlave() to drop it).
  TPtyPair();
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  bool Ok() const { return Master_ >= 0; }
  int Master() const { return Master_; }
  int Slave() const { return Slave_; }
  // Path of the device end, e.g. "/dev/pts/7".
  const std::string& DevicePath() const { return Path_; }

  // Writes all bytes to the master end (waits while the line is full, at most
  // the timeout); returns the number written.
  std::size_t Write(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::size_t Write(const std::vector<std::uint8_t>& bytes,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until `count` bytes have arrived or the timeout passes.
  std::vector<std::uint8_t> Read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads whatever arrives until the line has been quiet for `quiet`.
  std::vector<std::uint8_t> ReadUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Bytes readable on the master end right now.
  std::size_t Pending() const;

  void CloseMaster();
  void CloseSlave();

 private:
  int Master_ = -1;
  int Slave_ = -1;
  std::string Path_;
};

// Runs the Qt event loop until `done` holds or `timeout` passes (a safety net,
// not a measurement); returns whether `done` held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the Qt event loop for the given time.
void PumpFor(std::chrono::milliseconds duration);

std::vector<std::uint8_t> Bytes(std::string_view text);

}  // namespace quorlix::test
