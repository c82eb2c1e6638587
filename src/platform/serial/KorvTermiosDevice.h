// The real serial device: a terminal driven with termios, non-blocking. Its
// calls are defined in two files: KorvTermiosDevice.cpp opens and closes the
// port, applies its settings and drives its lines on the main thread;
// KorvTermiosDeviceIo.cpp moves the input and output for the worker thread.
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KorvDescriptorDevice.h"
#include "KorvParityMarks.h"
#include "KorvTermios.h"

namespace quorlix {

class TTermiosSerialDevice final : public TKorvDescriptorDevice<TTermiosSerialDevice> {
 public:
  explicit TTermiosSerialDevice(TKorvDriverProbe probe);
  ~TTermiosSerialDevice() override;

  std::uint32_t Open(const TPortAddress& port) override;
  int OpenErrno() const override {
    std::lock_guard lock(M_);
    return OpenErrno_;
  }
  std::uint32_t Close() override;
  std::uint32_t GetState(TKorvDcb& dcb) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    dcb = Dcb_;
    return ERROR_SUCCESS;
  }
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override {
    std::lock_guard lock(M_);
    if (Fd_ < 0) return ERROR_INVALID_HANDLE;
    return ReadModem(status);
  }
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override {
    std::uint32_t modemStatus = 0;
    return TakeEventsAndStatus(mask, modemStatus);
  }
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override;

 private:
  friend class TKorvDescriptorDevice<TTermiosSerialDevice>;

  void Drain();
  void ContinueWrite();
  bool WantsToSend() const { return WriteState_ == TWrite::Pending; }
  void Serve(short Events);
  std::uint32_t StartWrite(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written);
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void HangUp();
  std::uint32_t ReadModem(std::uint32_t& status);
  std::uint32_t LineCallFailed(int error);
  bool ReadCounters(serial_icounter_struct& c) const;
  int OutputQueue() const;
  std::chrono::microseconds LineTime(std::uint32_t bytes) const;
  void ResetState();

  const TKorvDriverProbe Probe_;
  int OpenErrno_ = 0;
  termios Saved_{};
  // The exact rate found at open: termios cannot restore one without a B-constant.
  std::optional<std::uint32_t> SavedRate_;
  // The serial flags found at open, when asking for low latency changed them.
  std::optional<int> SavedSerialFlags_;
  bool MarkErrors_ = false;

  TMarkState MarkState_ = TMarkState::msPlain;
  std::uint32_t LastModem_ = 0;
  bool HaveCounters_ = false;
  serial_icounter_struct ErrorBase_{};
  serial_icounter_struct EventBase_{};

  // The part of the pending write the driver has not taken yet.
  std::vector<std::uint8_t> WriteRest_;
  std::size_t WriteOffset_ = 0;
};

// A terminal named like a COM port ("COM3" is /dev/ttyS2), a path under
// /dev, or a bare name under /dev; the driver probe decides what the running
// kernel and C library can do.
std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice(TKorvDriverProbe probe);
std::unique_ptr<TKorvSerialDevice> CreateTermiosSerialDevice();

}  // namespace quorlix
