// A bound on a blocking call into a library that talks over a socket of its
// own and has no time-out of its own for it (libpq waits for a server's
// answer for ever): when the call has not returned within the bound, the
// socket is shut down, which ends the library's wait with an error. The
// descriptor stays open; its owner closes it as usual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorlix {

class TStallGuard {
 public:
  // Armed at once; a Socket below 0 guards nothing.
  TStallGuard(int Socket, std::chrono::milliseconds Bound);
  // Disarms it.
  ~TStallGuard();
  TStallGuard(const TStallGuard&) = delete;
  TStallGuard& operator=(const TStallGuard&) = delete;

  // Whether the bound passed and the socket was shut down.
  bool Fired() const;

 private:
  mutable std::mutex Mutex_;
  std::condition_variable Wake_;
  bool Done_ = false;
  bool Fired_ = false;
  std::thread Thread_;
};

// The socket of a libpq connection (Connection is a PGconn*), asked of the
// libpq this process has loaded; -1 when there is none.
int LibpqSocket(const void* Connection);

}  // namespace quorlix
