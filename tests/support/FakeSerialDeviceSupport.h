// A scripted serial line for tests: put it behind TKorvSerialCom to produce
// what a pseudo-terminal cannot (line errors, modem line changes, failing
// driver calls, writes that stay pending until the test finishes them).
#pragma once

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
  // Writes go pending until FinishWrite.
  void HoldWrites(bool hold);
  void FinishWrite(std::uint32_t written, std::uint32_t code = ERROR_SUCCESS);
  // Output the line never takes: draining it runs into its bound.
  void SetOutputStalled(bool stalled);

  std::vector<std::uint8_t> Written() const;
  std::string OpenedName() const;
  TKorvDcb LastState() const;
  bool Rts() const;
  bool Dtr() const;
  bool Break() const;
  // The flags of every purge so far, in order.
  std::vector<std::uint32_t> Purges() const;

  // ---- TKorvSerialDevice ----
  std::uint32_t Open(const std::string& portName) override;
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
  bool Hold_ = false;
  bool Pending_ = false;
  bool WriteFinished_ = false;
  std::uint32_t PendingWritten_ = 0;
  std::uint32_t PendingCode_ = ERROR_SUCCESS;
  std::vector<std::uint8_t> Written_;
  bool Rts_ = false;
  bool Dtr_ = false;
  bool Break_ = false;
  bool OutputStalled_ = false;
  std::vector<std::uint32_t> Purges_;
};

}  // namespace quorlix::test
