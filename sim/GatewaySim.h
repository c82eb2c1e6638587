// The simulator as a whole: one thread around poll() on the terminal, standard
// input, the signals and the earliest deadline, so that its timing follows the
// line and not a scheduler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Device3964R.h"
#include "GatewayDevice.h"
#include "SimBench.h"
#include "SimFaults.h"
#include "SimLine.h"
#include "SimModem.h"
#include "SimNetwork.h"
#include "SimOptions.h"

namespace quorlix::sim {

class TGatewaySim {
 public:
  explicit TGatewaySim(const TSimOptions& options);

  // Serves until a signal or the end of standard input; returns the exit status.
  int Run();

 private:
  void Wire();
  void Log(const std::string& line) const;
  void Process(TSimTime now);
  // Sets the presence line to whether a gateway is in place.
  void ShowPresence();
  void CountReceived();
  void WriteOut(TBytes bytes, TOutKind kind, TSimTime at);
  void WireModem();
  void WireNetwork();
  void HangUp(TSimTime now);
  std::optional<TSimTime> NextWake() const;
  // The bench (--devices): its wiring, what a flash's end does to it, when
  // it wants to run next, and the log of what reached no gateway.
  void WireBench();
  void BenchAfterTelegram();
  std::optional<TSimTime> BenchDue() const;
  void LogDropped();
  std::string BenchDescription() const;

  TSimOptions Options_;
  TSimLine Line_;
  TDevice3964R Link_;
  TGatewayDevice Device_;
  TSimFaults Faults_;
  // A Hayes modem between the line and the device (--modem).
  std::unique_ptr<TSimModem> Modem_;
  // The line served over the network (--listen); while a client is there,
  // the device's output goes to it instead of the terminal.
  std::unique_ptr<TSimNetwork> Net_;
  // Gateways one after the other (--devices); none: one gateway for ever.
  std::unique_ptr<TSimBench> Bench_;
  // Input that came while no gateway was in place, not yet logged.
  TBytes Dropped_;

  // Time of the event being handled, for output queued from inside the link.
  TSimTime EventTime_{};
  // How much later than planned the loop woke, when that was more than a
  // loaded machine's usual jitter: input read at such a wake is stamped with
  // the time it was read, and may have come before a deadline it now misses.
  std::optional<std::chrono::milliseconds> WokeLate_;
  std::uint64_t Received_ = 0;
  std::uint64_t Sent_ = 0;
  bool Silent_ = false;
  bool HangupDue_ = false;
  bool HungUp_ = false;
  // The hang-up fault happens once, whatever it dropped.
  bool HangupSpent_ = false;
  // Since when the hang-up waits for the host to read the last answer.
  std::optional<TSimTime> HangupWaitSince_;
  // A stall decided while a telegram is handled begins once it is answered;
  // until StallUntil_ the terminal is neither read nor written, as if the
  // device had been stopped.
  std::optional<std::chrono::milliseconds> StallDue_;
  std::optional<TSimTime> StallUntil_;
  // --restart-ms: due once the end answer of a write is out; until
  // RestartUntil_ the gateway hears nothing (the host's bytes are dropped).
  bool RestartDue_ = false;
  std::optional<TSimTime> RestartUntil_;
  std::size_t RestartDropped_ = 0;
};

}  // namespace quorlix::sim
