// A scripted line behind a real serial component, for what a pseudo-terminal
// cannot show: carrier changes, line errors, hold flags, and writes that stay
// pending, fail or finish short exactly when a test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KorvSerialDevice.h"

namespace quorlix::test {

// FailOnce fails one write, then writes go through at once. RacingOnce makes
// one write pending with all its bytes already taken, and holds the writer's
// next wake until the worker has collected that result, so the completion
// always wins the race against the writer's own look; then writes go through
// at once.
enum class TFakeWrite { Immediate, Pending, Fail, FailOnce, RacingOnce };

// The state the test and the device share; every member is guarded by Mutex.
class TFakeLine {
 public:
  using Clock = std::chrono::steady_clock;

  // --- Test side ---
  void SetOpenError(std::uint32_t code) {
    std::lock_guard lock(Mutex);
    OpenError = code;
  }
  void SetWriteMode(TFakeWrite mode) {
    std::lock_guard lock(Mutex);
    Mode = mode;
  }
  // Bytes arriving from the other end, with the line errors seen with them.
  void Receive(const std::string& bytes, std::uint32_t errors = 0) {
    std::lock_guard lock(Mutex);
    if (In.empty()) InSince = Clock::now();
    In.insert(In.end(), bytes.begin(), bytes.end());
    Errors |= errors;
    Poke();
  }
  void SetCarrier(bool on) {
    std::lock_guard lock(Mutex);
    Modem = on ? (Modem | MS_RLSD_ON) : (Modem & ~MS_RLSD_ON);
    Events |= EV_RLSD;
    Poke();
  }
  void SetHoldFlags(std::uint8_t flags) {
    std::lock_guard lock(Mutex);
    HoldFlags = flags;
    Poke();
  }
  // Ends the pending write with `written` bytes taken; later writes use `next`.
  void FinishWrite(std::uint32_t written, TFakeWrite next = TFakeWrite::Immediate) {
    std::lock_guard lock(Mutex);
    Finished = true;
    FinishedCount = written;
    Mode = next;
    Poke();
  }
  bool WritePending() {
    std::lock_guard lock(Mutex);
    return Pending && !Finished;
  }
  // Every block handed to the device, one entry per write.
  std::vector<std::string> Writes() {
    std::lock_guard lock(Mutex);
    return Written;
  }
  // When each of them was handed over.
  std::vector<Clock::time_point> WriteTimes() {
    std::lock_guard lock(Mutex);
    return WrittenAt;
  }
  // Results of finished pending writes the worker has collected so far.
  int TakenResults() {
    std::lock_guard lock(Mutex);
    return ResultsTaken;
  }
  // Waits until the worker has collected one more than `before` (it then
  // hands the completion to the main thread).
  bool WaitResultTaken(int before, std::chrono::milliseconds timeout) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] { return ResultsTaken > before; });
  }

  // --- Device side (see TFakeDevice) ---
  void Poke() {
    Woken = true;
    Changed.notify_all();
  }

  std::mutex Mutex;
  std::condition_variable Changed;
  std::uint32_t OpenError = ERROR_SUCCESS;
  bool Open = false;
  TFakeWrite Mode = TFakeWrite::Immediate;
  std::vector<std::string> Written;
  std::vector<Clock::time_point> WrittenAt;
  int ResultsTaken = 0;
  int RaceBase = 0;
  bool WakeWaitsForResult = false;
  bool Pending = false;
  bool Finished = false;
  std::uint32_t FinishedCount = 0;
  std::deque<std::uint8_t> In;
  Clock::time_point InSince = Clock::now();
  std::uint32_t Errors = 0;
  std::uint32_t Modem = 0;
  std::uint32_t Events = 0;
  std::uint32_t Mask = 0;
  std::uint8_t HoldFlags = 0;
  bool Woken = false;
};

class TFakeDevice : public TKorvSerialDevice {
 public:
  explicit TFakeDevice(std::shared_ptr<TFakeLine> line) : L_(std::move(line)) {}

  std::uint32_t Open(const std::string&) override {
    std::lock_guard lock(L_->Mutex);
    if (L_->OpenError != ERROR_SUCCESS) return L_->OpenError;
    L_->Open = true;
    return ERROR_SUCCESS;
  }
  bool IsOpen() const override {
    std::lock_guard lock(L_->Mutex);
    return L_->Open;
  }
  std::uint32_t Close() override {
    std::lock_guard lock(L_->Mutex);
    L_->Open = false;
    return ERROR_SUCCESS;
  }
  std::uint32_t Setup(std::uint32_t, std::uint32_t) override {
    return Opened() ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }
  std::uint32_t GetState(TKorvDcb&) override { return ERROR_SUCCESS; }
  std::uint32_t SetState(const TKorvDcb&) override { return ERROR_SUCCESS; }
  std::uint32_t SetWriteTimeout(std::uint32_t) override { return ERROR_SUCCESS; }
  std::uint32_t SetEventMask(std::uint32_t mask) override {
    std::lock_guard lock(L_->Mutex);
    L_->Mask = mask;
    L_->Poke();
    return ERROR_SUCCESS;
  }
  std::uint32_t SetLine(TKorvLine, bool) override { return ERROR_SUCCESS; }
  std::uint32_t SetBreak(bool) override { return ERROR_SUCCESS; }
  std::uint32_t Purge(std::uint32_t flags) override {
    std::lock_guard lock(L_->Mutex);
    if (flags & PURGE_RXCLEAR) L_->In.clear();
    if ((flags & PURGE_TXABORT) && L_->Pending && !L_->Finished) {
      L_->Finished = true;
      L_->FinishedCount = 0;
    }
    return ERROR_SUCCESS;
  }
  std::uint32_t ModemStatus(std::uint32_t& status) override {
    std::lock_guard lock(L_->Mutex);
    status = L_->Modem;
    return ERROR_SUCCESS;
  }
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override {
    std::lock_guard lock(L_->Mutex);
    errors = L_->Errors;
    L_->Errors = 0;
    stat.Flags = L_->HoldFlags;
    stat.InQueue = static_cast<std::uint32_t>(L_->In.size());
    stat.OutQueue = 0;
    return ERROR_SUCCESS;
  }
  std::chrono::steady_clock::time_point InQueueSince() const override {
    std::lock_guard lock(L_->Mutex);
    return L_->InSince;
  }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    std::lock_guard lock(L_->Mutex);
    got = 0;
    while (got < count && !L_->In.empty()) {
      buffer[got++] = L_->In.front();
      L_->In.pop_front();
    }
    return ERROR_SUCCESS;
  }
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override {
    std::lock_guard lock(L_->Mutex);
    written = 0;
    switch (L_->Mode) {
      case TFakeWrite::Fail:
        return ERROR_GEN_FAILURE;
      case TFakeWrite::FailOnce:
        L_->Mode = TFakeWrite::Immediate;
        return ERROR_GEN_FAILURE;
      case TFakeWrite::Pending:
        Record(data, count);
        L_->Pending = true;
        L_->Finished = false;
        return ERROR_IO_PENDING;
      case TFakeWrite::RacingOnce:
        Record(data, count);
        L_->Mode = TFakeWrite::Immediate;
        L_->Pending = true;
        L_->Finished = true;
        L_->FinishedCount = count;
        L_->WakeWaitsForResult = true;
        L_->RaceBase = L_->ResultsTaken;
        return ERROR_IO_PENDING;
      case TFakeWrite::Immediate:
        Record(data, count);
        written = count;
        return ERROR_SUCCESS;
    }
    return ERROR_GEN_FAILURE;
  }
  std::uint32_t WriteResult(std::uint32_t& written) override {
    std::lock_guard lock(L_->Mutex);
    written = 0;
    if (!L_->Pending || !L_->Finished) return ERROR_IO_INCOMPLETE;
    L_->Pending = false;
    written = L_->FinishedCount;
    ++L_->ResultsTaken;
    L_->Changed.notify_all();
    return ERROR_SUCCESS;
  }
  std::uint32_t TakeEvents(std::uint32_t& mask) override {
    std::uint32_t modemStatus = 0;
    return TakeEventsAndStatus(mask, modemStatus);
  }
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override {
    std::lock_guard lock(L_->Mutex);
    mask = L_->Events & L_->Mask;
    modemStatus = L_->Modem;
    L_->Events = 0;
    return ERROR_SUCCESS;
  }
  std::uint32_t Wait(std::chrono::microseconds timeout) override {
    std::unique_lock lock(L_->Mutex);
    const bool woken = L_->Changed.wait_for(lock, timeout, [this] { return L_->Woken; });
    L_->Woken = false;
    return woken ? ERROR_SUCCESS : WAIT_TIMEOUT;
  }
  void Wake() override {
    std::unique_lock lock(L_->Mutex);
    L_->Poke();
    if (!L_->WakeWaitsForResult) return;
    L_->WakeWaitsForResult = false;
    L_->Changed.wait_for(lock, std::chrono::seconds(2), [&] { return L_->ResultsTaken > L_->RaceBase; });
  }

 private:
  void Record(const std::uint8_t* data, std::uint32_t count) {
    L_->Written.emplace_back(reinterpret_cast<const char*>(data), count);
    L_->WrittenAt.push_back(TFakeLine::Clock::now());
  }

  bool Opened() const {
    std::lock_guard lock(L_->Mutex);
    return L_->Open;
  }

  std::shared_ptr<TFakeLine> L_;
};

}  // namespace quorlix::test
