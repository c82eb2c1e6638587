// What the terminal device and the network device have in common: both move
// a line's bytes through one non-blocking descriptor that the worker polls
// together with an eventfd, queue what arrives in a queue of their own, and
// finish a write the descriptor did not take at once later or at its
// deadline. This class holds that state and the calls that only handle it;
// each device supplies how its descriptor is read, written and closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "KorvSerialDevice.h"

namespace quorlix {

class TKorvDescriptorDevice : public TKorvSerialDevice {
 public:
  using Clock = std::chrono::steady_clock;

  TKorvDescriptorDevice();
  // A device's own destructor closes it: the close needs the device's part.
  ~TKorvDescriptorDevice() override;

  bool IsOpen() const override {
    std::lock_guard lock(M_);
    return Fd_ >= 0;
  }
  // Wakes a Wait in progress and, once none polls the descriptor any more,
  // lets the device give it up.
  std::uint32_t Close() override;
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    std::lock_guard lock(M_);
    return Fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }
  std::uint32_t GetState(TKorvDcb& dcb) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    dcb = Dcb_;
    ActualSettings(dcb);
    return ERROR_SUCCESS;
  }
  std::uint32_t SetWriteTimeout(std::uint32_t totalMs) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    WriteTimeoutMs_ = totalMs;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    {
      std::lock_guard lock(M_);
      if (Fd_ < 0) return ERROR_INVALID_HANDLE;
      EventMask_ = mask;
    }
    if (mask == 0) Wake();
    return ERROR_SUCCESS;
  }
  Clock::time_point InQueueSince() const override {
    std::lock_guard lock(M_);
    return InQueueSince_;
  }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
  std::uint32_t WriteResult(std::uint32_t& written) override;
  std::uint32_t Wait(std::chrono::microseconds timeout) override;
  void Wake() override;

 protected:
  enum class TWrite { None, Pending, Done, Aborted };

  // Input held beyond this is left in the kernel, which then applies its own
  // flow control.
  static constexpr std::size_t kMaxQueuedInput = 1 << 20;

  // The device's part; all of them are called with M_ held.
  // Takes what the descriptor holds into the input queue.
  virtual void Drain() = 0;
  // Moves the pending write on and ends it when it is through or due.
  virtual void ContinueWrite() = 0;
  // Whether the descriptor is to be polled for room to write.
  virtual bool WantsToSend() = 0;
  // Handles what the poll of Wait reported for the descriptor.
  virtual void Polled(short revents) = 0;
  // Ends a pending write and gives the descriptor up; no Wait polls it.
  virtual std::uint32_t Shut() = 0;
  // Puts what the device knows of the actual settings over those last set.
  virtual void ActualSettings(TKorvDcb&) {}
  // What a write that came to its end reports.
  virtual std::uint32_t FinishedWriteCode() const { return ERROR_SUCCESS; }

  // Forgets what an earlier opening left behind.
  void ResetSession();
  // Queues one received byte: a null is dropped when the settings say so, and
  // the event character is noted.
  void Push(std::uint8_t byte);
  // Makes the write pending with `done` of its bytes counted as written and
  // the deadline of the write time-out.
  std::uint32_t HoldWrite(std::uint32_t done);

  mutable std::mutex M_;
  std::condition_variable Idle_;
  int Fd_ = -1;
  int WakeFd_ = -1;
  int Waiters_ = 0;
  TKorvDcb Dcb_;
  std::uint32_t WriteTimeoutMs_ = 0;
  std::uint32_t EventMask_ = 0;

  std::deque<std::uint8_t> Input_;
  Clock::time_point InQueueSince_{};
  std::uint32_t PendingEvents_ = 0;
  bool HungUp_ = false;
  std::uint32_t Fault_ = ERROR_SUCCESS;

  TWrite WriteState_ = TWrite::None;
  std::uint32_t WriteDone_ = 0;
  bool WriteHasDeadline_ = false;
  Clock::time_point WriteDeadline_{};
  bool TxOutstanding_ = false;
};

}  // namespace quorlix
