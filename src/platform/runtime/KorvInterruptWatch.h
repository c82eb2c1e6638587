// Ctrl-C or a TERM from the bench must end a run through the event loop, so
// every port is switched off and its terminal settings restored. A signal
// handler may do almost nothing, so it writes the signal's number into a pipe
// that the event loop watches.
#pragma once

#include <functional>
#include <memory>

namespace quorlix {

// While it lives, SIGINT and SIGTERM call OnSignal(number) on the thread of
// the event loop instead of ending the process; the previous handlers come
// back when it ends. One at a time per process.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void(int)> OnSignal);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> State_;
};

}  // namespace quorlix
