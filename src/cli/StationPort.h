// One port of `quorlix station`: gateway after gateway on the same line.
// It waits until a gateway answers, flashes it under the version policy,
// records the run, and then probes the line until the gateway has been taken
// away (two offers of the request in a row without an answer), or until a
// gateway with an older version shows that another one took its place.
//
// Two flash runs serve the port, one at a time: the flash run with the
// images, and a probe whose images claim version 0 and whose version policy
// is No, so that every gateway meets it as current and none is ever written
// by it.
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

namespace quorlix {

// What a station port tells beyond a flash's own events.
class TStationReport : public TFlashReport {
 public:
  // No gateway on the port: the request is offered until one answers.
  virtual void AwaitingGateway(std::size_t Port) = 0;
  // The gateway of the last result has been taken away.
  virtual void Removed(std::size_t Port) = 0;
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
  // Offers of the request a gateway has to leave unanswered, in a row, to
  // count as taken away.
  static constexpr int kMissesForRemoval = 2;
  // From the end of a run that met a gateway to the next offer, and from one
  // offer to the next while a gateway may still be there.
  static constexpr std::chrono::milliseconds kOfferInterval{2000};
  // How long before the link would repeat its STX a probe ends; Poll must
  // come more often than this.
  static constexpr std::chrono::milliseconds kOfferMargin{150};

  TStationPort(std::size_t Index, std::string Port, const TFirmwareImages& Images,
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
  // Looked at every 50 ms: ends a probe whose offer went unanswered.
  void Poll();

  // The worst exit status among the gateways met (0 when all were written or
  // current); 128 + the signal's number for a flash that was interrupted.
  int ExitStatus() const { return ExitStatus_; }
  // Called when the port has stopped for good.
  std::function<void()> OnStopped;

 private:
  enum class TState { Waiting, Flashing, Present };

  struct TRunner {
    std::unique_ptr<TCliFlashView> View;
    std::unique_ptr<TFlashRun> Run;
  };

  void StartRun();
  void ScheduleRun(std::chrono::milliseconds Delay);
  void Answered(TRunner& Runner, const TFlashAnswer& Answer);
  void RunFinished(TRunner& Runner, const TFlashResult& Result);
  void DeviceFinished(TRunner& Runner, const TFlashResult& Result);
  void GatewayGone();
  void Halted();
  std::int32_t ImageVersion(const TFlashAnswer& Answer) const;

  std::size_t Index_;
  std::string Port_;
  const TFirmwareImages& Images_;
  const TStationOptions& Options_;
  TStationReport& Report_;
  TRecordKeeper& Keeper_;
  TRunner Flasher_;
  TRunner Prober_;
  TRunner* Current_ = nullptr;
  QTimer Next_;

  TState State_ = TState::Waiting;
  // The last gateway met was written or current: one answering older is new.
  bool LastGood_ = false;
  // Offers in a row no gateway answered, and whether the run just ended
  // was ended for that.
  int Misses_ = 0;
  bool OfferMissed_ = false;
  int Signal_ = 0;
  bool Stopped_ = false;
  int PendingRecords_ = 0;
  int ExitStatus_ = 0;
  // When the offer now out began (the probe's deadline counts from it).
  std::chrono::steady_clock::time_point OfferStart_{};
};

}  // namespace quorlix
