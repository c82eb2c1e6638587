// A scripted serial line for tests: put it behind TKorvSerialCom to produce
// what a pseudo-terminal cannot (line errors, modem line changes, failing
// driver calls, writes that stay pending until the test finishes them).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KorvSerialDevice.h"

namespace quorlix::test {

// How the device takes a write: whole at once; pending until FinishWrite; or
// failing once (ERROR_GEN_FAILURE, nothing taken) and then whole at once.
// RacingOnce makes one write pending with all its bytes already taken, and
// holds the writer's next wake until the worker has collected that result, so
// the completion always wins the race against the writer's own look; then
// writes go through at once.
enum class TFakeWrite { Immediate, Pending, FailOnce, RacingOnce };

enum class TFakeCall {
  Open,
  Close,
  Setup,
  GetState,
  SetState,
  SetWriteTimeout,
  SetEventMask,
  SetLine,
  SetBreak,
  Purge,
  ModemStatus,
  ClearError,
  Read,
  Write,
  WriteResult,
  TakeEvents,
};

class TFakeSerialDevice final : public TKorvSerialDevice {
 public:
  // ---- the test's side; callable from any thread ----
  // Bytes arrive on the line; lineErrors (CE_...) are reported by the next
  // ClearError and raise EV_ERR (EV_BREAK for CE_BREAK).
  void Receive(std::string_view bytes, std::uint32_t lineErrors = 0);
  // New modem status (MS_...); each changed line raises its event.
  void SetModemStatus(std::uint32_t status);
  // Raises events directly.
  void Signal(std::uint32_t events);
  void SetComStatFlags(std::uint8_t flags);
  // Every call of that kind fails with `code` until Fail(call, 0).
  void Fail(TFakeCall call, std::uint32_t code);
  // Reads return no bytes although bytes are queued.
  void SetEmptyReads(bool empty);
  void SetWriteMode(TFakeWrite mode);
  // Ends the pending write with `written` bytes taken and `code`; later writes
  // are taken as `next` says (set in the same step, so no write slips between).
  void FinishWrite(std::uint32_t written, std::uint32_t code = ERROR_SUCCESS,
                   TFakeWrite next = TFakeWrite::Immediate);
  // Output the line never takes: draining it runs into its bound.
  void SetOutputStalled(bool stalled);
  // A write was handed over and not finished yet.
  bool WritePending() const;
  // Results of finished pending writes the worker has collected so far.
  int TakenResults() const;
  // Waits until the worker has collected more than `before` (it then hands
  // the completion to the main thread).
  bool WaitResultTaken(int before, std::chrono::milliseconds timeout);

  // Every block handed to Write, one entry per call that took it (failed
  // calls take nothing).
  std::vector<std::string> Writes() const;
  // When each of them was handed over.
  std::vector<std::chrono::steady_clock::time_point> WriteTimes() const;
  std::string OpenedName() const;
  TKorvDcb LastState() const;
  bool Rts() const;
  bool Dtr() const;
  bool Break() const;
  // The flags of every purge so far, in order.
  std::vector<std::uint32_t> Purges() const;

  // ---- TKorvSerialDevice ----
  std::uint32_t Open(const TPortAddress& port) override;
  bool IsOpen() const override;
  std::uint32_t Close() override;
  std::uint32_t Setup(std::uint32_t rxQueueSize, std::uint32_t txQueueSize) override;
  std::uint32_t GetState(TKorvDcb& dcb) override;
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetWriteTimeout(std::uint32_t totalMs) override;
  std::uint32_t SetEventMask(std::uint32_t mask) override;
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override;
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  std::chrono::steady_clock::time_point InQueueSince() const override;
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  std::uint32_t WriteResult(std::uint32_t& written) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override;
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override;
  std::uint32_t Wait(std::chrono::microseconds timeout) override;
  void Wake() override;

 private:
  std::uint32_t Failing(TFakeCall call) const;
  void Notify();
  void Record(const std::uint8_t* data, std::uint32_t count);

  mutable std::mutex M_;
  std::condition_variable Changed_;
  bool Woken_ = false;
  bool Open_ = false;
  std::string Name_;
  TKorvDcb Dcb_;
  std::map<TFakeCall, std::uint32_t> Failures_;
  std::deque<std::uint8_t> Input_;
  std::chrono::steady_clock::time_point InQueueSince_{};
  std::uint32_t Errors_ = 0;
  std::uint32_t Events_ = 0;
  std::uint32_t Mask_ = 0;
  std::uint32_t Modem_ = 0;
  std::uint8_t Flags_ = 0;
  bool EmptyReads_ = false;
  TFakeWrite WriteMode_ = TFakeWrite::Immediate;
  bool Pending_ = false;
  bool WriteFinished_ = false;
  std::uint32_t PendingWritten_ = 0;
  std::uint32_t PendingCode_ = ERROR_SUCCESS;
  std::vector<std::string> Writes_;
  std::vector<std::chrono::steady_clock::time_point> WriteTimes_;
  int ResultsTaken_ = 0;
  // Set by a RacingOnce write: the next Wake waits for ResultsTaken_ to pass
  // RaceBase_.
  bool WakeWaitsForResult_ = false;
  int RaceBase_ = 0;
  bool Rts_ = false;
  bool Dtr_ = false;
  bool Break_ = false;
  bool OutputStalled_ = false;
  std::vector<std::uint32_t> Purges_;
};

}  // namespace quorlix::test
