// Serial ports on the network: a serial device server reached as
// "rfc2217://HOST:PORT" (telnet with serial port control, RFC 2217) or as
// "tcp://HOST:PORT" (the line's bytes raw over TCP, no settings). Both sit
// behind the serial device interface, so the component above cannot tell
// them from a local terminal; failures carry the codes a Windows user would
// see from a network redirector (Winsock's).
//
// One non-blocking TCP socket, polled by the component's worker like a
// terminal. Received bytes are drained eagerly into the shared input queue;
// what goes to the server waits in an output queue of encoded bytes, so a
// write is pending exactly while some of its bytes have not been taken by
// the socket. KorvNetworkDevice.cpp opens, closes and sets the port up on the
// main thread; KorvNetworkDeviceIo.cpp moves the data for the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KorvDescriptorDevice.h"
#include "KorvNetworkConnect.h"
#include "KorvRfc2217.h"

namespace quorlix {

// How long the server may hold our output back (FLOWCONTROL-SUSPEND) before
// the run hears of it: a telegram waits this long for its acknowledgement.
inline constexpr std::chrono::milliseconds kMaxFlowSuspend{2000};

// An open's work done ahead on a thread of its own; the thread fills it in
// before it ends, and the main thread reads it after joining the thread.
struct TNetworkPreparation {
  std::string Name;
  std::atomic<bool> Live{true};  // false once cancelled or taken
  std::uint32_t Code = ERROR_IO_PENDING;
  TNetworkLink Link;
};

class TNetworkSerialDevice final : public TKorvDescriptorDevice<TNetworkSerialDevice> {
 public:
  TNetworkSerialDevice();
  ~TNetworkSerialDevice() override;

  std::uint32_t Open(const TPortAddress& port) override;
  bool Prepare(const TPortAddress& port, std::function<void()> Done) override;
  void CancelPrepare() override;
  std::string PeerText() const override {
    std::lock_guard lock(M_);
    return PeerText_;
  }
  std::string FaultDetail() const override {
    std::lock_guard lock(M_);
    return FaultDetail_;
  }
  std::uint32_t Close() override;
  std::uint32_t GetState(TKorvDcb& dcb) override;
  std::uint32_t SetState(const TKorvDcb& dcb) override;
  std::uint32_t SetLine(TKorvLine line, bool on) override;
  std::uint32_t SetBreak(bool on) override;
  std::uint32_t Purge(std::uint32_t flags) override;
  std::uint32_t DrainOutput() override;
  std::uint32_t ModemStatus(std::uint32_t& status) override;
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override;
  std::uint32_t TakeEvents(std::uint32_t& mask) override;

 private:
  friend class TKorvDescriptorDevice<TNetworkSerialDevice>;

  void Drain();
  void ContinueWrite();
  bool WantsToSend() const { return !Out().empty() && !OutputHeld(); }
  void Serve(short Events);
  std::uint32_t StartWrite(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written);
  void Accept(const std::uint8_t* bytes, std::size_t n);
  void Flush();
  void HangUp(std::uint32_t code);
  void CutPendingWrite();
  void Control(std::uint8_t value);
  void Release();
  std::chrono::microseconds DrainBound(std::size_t Bytes) const;
  // Queues a write's bytes for the server and notes where they lie.
  void QueueWrite(const std::uint8_t* data, std::uint32_t count);
  // Ends the connection for good: what comes after cannot be trusted.
  void EndUntrusted(std::uint32_t code, std::string detail);
  // Compares the server's answers to the settings with what was asked.
  void CheckSettings();
  std::deque<std::uint8_t>& Out() { return Telnet_ ? Telnet_->Output() : RawOut_; }
  const std::deque<std::uint8_t>& Out() const { return Telnet_ ? Telnet_->Output() : RawOut_; }
  bool OutputHeld() const { return Telnet_ && Telnet_->Suspended(); }

  // Readable while a preparation is being cancelled; main thread only, as
  // are the two below.
  int CancelFd_ = -1;
  std::shared_ptr<TNetworkPreparation> Prepared_;
  std::thread Preparer_;
  std::unique_ptr<TKorvRfc2217> Telnet_;
  std::deque<std::uint8_t> RawOut_;

  std::uint32_t LineErrors_ = 0;
  // Settings sent and not yet confirmed by the server: until they are, the
  // line's data is held back, since a server on other settings (another
  // rate, XON/XOFF kept) would not carry it unchanged.
  struct TAskedSettings {
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    std::uint8_t Flow = 0;
    std::optional<std::uint8_t> InboundFlow;
  };
  std::optional<TAskedSettings> Asked_;
  Clock::time_point AskedDue_{};
  // The pending write waits for the confirmation; its bytes are in WriteData_.
  bool WriteHeld_ = false;
  bool SettingsConfirmed_ = false;
  // Output was purged and nothing written since: a close drops what the
  // socket still holds.
  bool OutputPurged_ = false;
  // The first two bytes a raw port's server sent: telnet negotiation there
  // means an RFC 2217 server, whose escapes would spoil the data.
  std::uint8_t RawStart_[2] = {};
  std::size_t RawSeen_ = 0;
  std::string FaultDetail_;
  TPeerText Words_;
  std::string PeerText_;
  // Since when the server holds our output back, whether we had something
  // to send meanwhile, and whether the run has heard of it.
  std::optional<Clock::time_point> SuspendedSince_;
  bool WroteWhileSuspended_ = false;
  bool SuspendReported_ = false;

  // Bytes ever queued for and taken by the socket; the output queue holds
  // the ones in between.
  std::uint64_t QueuedTotal_ = 0;
  std::uint64_t SentTotal_ = 0;
  std::vector<std::uint8_t> WriteData_;
  std::uint64_t WriteStart_ = 0;
  std::uint64_t WriteEnd_ = 0;
};

std::unique_ptr<TKorvSerialDevice> CreateNetworkSerialDevice();

}  // namespace quorlix
