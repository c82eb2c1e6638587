// How a worker thread runs code on the main thread (the thread of the Qt
// application object) and waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quorlix {

bool IsMainThread();

// Runs fn on the main thread and returns when it has run; on the main thread
// itself fn runs at once. Returns false, without running fn, when there is no
// application object.
bool RunOnMainThread(const std::function<void()>& fn);

// Queues fn to run on the main thread and returns at once. Returns false,
// without queuing fn, when there is no application object.
bool PostToMainThread(std::function<void()> fn);

// A worker's blocking hand-over to the main thread that the main thread can see
// and withdraw. A component that closes its port must not wait for a worker that
// is itself waiting for the main thread: it withdraws a hand-over that has not
// started, and knows not to wait when the hand-over is the code it runs in.
// Create it with std::make_shared: queued calls keep it alive.
class TKorvHandOver : public std::enable_shared_from_this<TKorvHandOver> {
 public:
  enum class TState { Idle, Posted, Running };

  // Worker side: runs fn on the main thread and waits. Returns false when fn
  // did not run (withdrawn, shut down, or no application object).
  bool Run(std::function<void()> fn);

  // Main side.
  TState State() const;
  // Withdraws a posted hand-over that has not started; its Run returns false.
  void Withdraw();
  // Withdraws what is posted and refuses every later hand-over.
  void Shutdown();

 private:
  void Execute(std::uint64_t token);

  mutable std::mutex Mutex_;
  std::condition_variable Done_;
  TState State_ = TState::Idle;
  bool Delivered_ = false;
  bool Shut_ = false;
  std::uint64_t Token_ = 0;
  std::function<void()> Fn_;
};

}  // namespace quorlix
