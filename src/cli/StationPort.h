// One port of `quorlix station`: gateway after gateway on the same line.
// Between runs a presence look-out (StationPresence.h) watches the socket
// without ever sending the flash-mode request; a gateway seen while the port
// waits gets one flash run under the version policy, and is then left alone
// until it has been taken away, so no gateway is put into flash mode twice.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CliFlashView.h"
#include "FlashRun.h"
#include "RecordKeeper.h"
#include "StationOptions.h"
#include "StationPresence.h"

namespace quorlix {

// What a station port tells beyond a flash's own events.
class TStationReport : public TFlashReport {
 public:
  // No gateway on the port: the request is offered until one answers.
  virtual void AwaitingGateway(std::size_t Port) = 0;
  // The gateway of the last result has been taken away.
  virtual void Removed(std::size_t Port) = 0;
  // After a write: the gateway is silent, restarting.
  virtual void Restarting(std::size_t Port) = 0;
  // The gateway of the last result answers again: it waits to be taken out.
  virtual void PresentAgain(std::size_t Port) = 0;
  // The port cannot be used now (not "no gateway"); retried with back-off.
  virtual void PortUnusable(std::size_t Port, const std::string& Hint) = 0;
  // The station ends: the shift's total.
  virtual void ShiftEnded() = 0;
  // Why the record of the result that follows is pending.
  virtual void RecordPending(std::size_t Port, const std::string& Why) = 0;
};

struct TStationCounts {
  int Written = 0;
  int Current = 0;
  int Failed = 0;
};

class TStationPort {
 public:
  // After the look-out first saw a gateway, the pause before the flash run
  // opens the port: its receiver has given up on the STX by then.
  static constexpr std::chrono::milliseconds kSettleBeforeRun{350};

  TStationPort(std::size_t Index, TPortAddress Port, const TFirmwareImages& Images,
               const TStationOptions& Options, TStationReport& Report, TRecordKeeper& Keeper);
  TStationPort(const TStationPort&) = delete;
  TStationPort& operator=(const TStationPort&) = delete;
  ~TStationPort();

  void Start();
  // Ctrl-C: a flash in progress is cancelled as flash cancels it; anything
  // else stops at once. Stopped() is true once nothing runs any more and
  // every record is kept.
  void Stop(int Signal);
  bool Stopped() const { return Stopped_ && PendingRecords_ == 0; }
  // The look-out's news and the port's deadlines; the port calls it itself
  // when the next of them is due, and at once on a reply.
  void Poll();
  // The operator says the next gateway is in (--presence enter).
  bool Next();

  // The worst exit status among the gateways met (0 when all were written or
  // current); 128 + the signal's number for a flash that was interrupted.
  int ExitStatus() const { return ExitStatus_; }
  // Called when the port has stopped for good.
  std::function<void()> OnStopped;

 private:
  // Waiting: no gateway. Flashing: its one run. Known: the gateway whose
  // outcome is known may still be on the socket.
  enum class TState { Waiting, Flashing, Known };
  using TClock = std::chrono::steady_clock;

  void PollOnce();
  void StartRun();
  void Answered(const TFlashAnswer& Answer);
  void RunFinished(const TFlashResult& Result);
  void GatewayGone();
  void WatchKnown(TClock::time_point Now);
  void Halted();
  void Keep(const TFlashResult& Result);
  // A run that lost the gateway after its answer is held until the
  // look-out tells whether the gateway is still there.
  void Release(bool Gone);
  // Sets the port's timer to the next deadline: no timer of its own beats
  // faster than the look-out needs.
  void Schedule();
  std::optional<TClock::time_point> NextDue() const;
  // With a presence line: a gateway whose line drops during its blocks has
  // been taken away, and the run ends there.
  void WatchLineDuringRun();

  std::size_t Index_;
  TPortAddress Port_;
  const TFirmwareImages& Images_;
  const TStationOptions& Options_;
  TStationReport& Report_;
  TRecordKeeper& Keeper_;
  std::unique_ptr<TCliFlashView> View_;
  std::unique_ptr<TFlashRun> Run_;
  TStationPresence Presence_;
  QTimer Timer_;

  TState State_ = TState::Waiting;
  // When the port began waiting, or the known gateway's outcome came.
  TClock::time_point Since_{};
  // After a write, until the gateway answers again or --restart-ms passes.
  bool Restarting_ = false;
  bool SeenAgain_ = false;
  // The last sign of the known gateway already judged.
  std::optional<TClock::time_point> Observed_;
  std::optional<TFlashResult> Held_;
  // A gateway seen while waiting: its run starts at this time.
  std::optional<TClock::time_point> RunDue_;
  bool EnterPressed_ = false;
  bool ShownUnusable_ = false;
  int Signal_ = 0;
  bool Stopped_ = false;
  int PendingRecords_ = 0;
  int ExitStatus_ = 0;
};

}  // namespace quorlix
