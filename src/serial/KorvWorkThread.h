// The worker thread of TKorvSerialCom: watches the open port, reads each burst
// of received bytes into one cluster, finishes pending writes and hands every
// report, and each event that a handler acts on, to the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "KorvSerialDevice.h"

namespace quorlix {

class TKorvSerialCom;
class TKorvHandOver;

class TKorvWorkThread {
 public:
  explicit TKorvWorkThread(TKorvSerialCom& owner);
  ~TKorvWorkThread();
  TKorvWorkThread(const TKorvWorkThread&) = delete;
  TKorvWorkThread& operator=(const TKorvWorkThread&) = delete;

  // Asks the loop to end once the port is closed, and waits for it.
  void Terminate();
  // The port was opened: leave the idle wait now.
  void Wake();
  bool Busy() const { return Busy_.load(); }
  bool Finished() const { return Finished_.load(); }
  // Main side of the close: waits until the worker has left its active pass.
  // A hand-over the worker has posted but the main thread has not started is
  // withdrawn; when the close runs inside a hand-over, the worker is waiting
  // on this very thread and there is nothing to wait for. False on time-out.
  bool WaitIdle(std::chrono::milliseconds timeout, TKorvHandOver& handOver);

 private:
  using Clock = std::chrono::steady_clock;

  void Execute();
  void Pass();
  bool Abandoned() const;
  bool Deliver(std::function<void()> fn);
  void Report(std::uint32_t place, std::uint32_t code, const char* msg, std::uint8_t noise);
  void PollLineStatus();
  void CheckWriteDone();
  void TryRead();
  void DeliverRxCluster(const std::uint8_t* bytes, std::uint32_t count);
  void StartWaitCommEvent();
  void DispatchCommEvents(std::uint32_t mask, std::uint32_t modemStatus);

  TKorvSerialCom& Owner_;
  TKorvSerialDevice& Device_;
  // Both outlive the owner when it is deleted inside a handler; the worker
  // then touches nothing of it any more.
  const std::shared_ptr<TKorvHandOver> HandOver_;
  const std::shared_ptr<std::atomic<bool>> OwnerAlive_;

  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Busy_{false};
  std::atomic<bool> Finished_{false};

  // Worker-only state.
  std::uint32_t Generation_ = 0;
  bool HandOverRefused_ = false;
  std::uint32_t LineErrors_ = 0;
  TKorvComStat ComStat_;
  Clock::time_point LastReadTime_{};
  // When the pause rule next lets the queued bytes be read; max() when none wait.
  Clock::time_point ReadDue_ = Clock::time_point::max();
  // When TryRead last looked at the input queue.
  Clock::time_point ReadLookedAt_{};
  std::uint32_t LastError_ = 0;

  std::thread Thread_;
};

}  // namespace quorlix
