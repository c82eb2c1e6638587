// One station port's cycle: wait for a gateway, flash it, record it, wait
// until it has been taken away.
#include "StationPort.h"

#include <QCoreApplication>
#include <utility>

#include "FlashRecording.h"

namespace quorlix {

namespace {

// Images whose versions are older than any gateway's: the probe's run meets
// every gateway as one that is not older, and its policy declines.
TFirmwareImages ProbeImages(TFirmwareImages Images) {
  Images.VersionM16CNA = 0;
  Images.VersionM16CN4 = 0;
  return Images;
}

}  // namespace

TStationPort::TStationPort(std::size_t Index, std::string Port, const TFirmwareImages& Images,
                           const TStationOptions& Options, TStationReport& Report, TRecordKeeper& Keeper)
    : Index_(Index),
      Port_(std::move(Port)),
      Images_(Images),
      Options_(Options),
      Report_(Report),
      Keeper_(Keeper) {
  const auto build = [this](TRunner& Runner, TVersionPolicy Policy, const TFirmwareImages& With) {
    Runner.View = std::make_unique<TCliFlashView>(Port_, Index_, Report_);
    Runner.Run = std::make_unique<TFlashRun>(*Runner.View, With, Port_);
    Runner.Run->SetVersionPolicy(Policy);
    Runner.View->Attach(*Runner.Run);
    Runner.Run->OnAnswer = [this, &Runner](const TFlashAnswer& Answer) { Answered(Runner, Answer); };
    Runner.Run->OnFinished = [this, &Runner](const TFlashResult& Result) { RunFinished(Runner, Result); };
  };
  build(Flasher_, Options.Always ? TVersionPolicy::vpYes : TVersionPolicy::vpIfOlder, Images_);
  build(Prober_, TVersionPolicy::vpNo, ProbeImages(Images_));
  // Only the flasher may write a gateway; the probe's runs leave no record.
  Flasher_.Run->OnStarting = [this](const TFlashResult& Starting) {
    BeginRunRecord(Keeper_, Starting, Flasher_.Run->Images(), Options_.ImageFile);
  };
  Next_.setSingleShot(true);
  QObject::connect(&Next_, &QTimer::timeout, [this] { StartRun(); });
}

TStationPort::~TStationPort() {
  Next_.stop();
  for (TRunner* runner : {&Flasher_, &Prober_}) {
    runner->Run->OnAnswer = nullptr;
    runner->Run->OnFinished = nullptr;
    runner->Run->OnStarting = nullptr;
  }
}

void TStationPort::Start() {
  Report_.AwaitingGateway(Index_);
  StartRun();
}

void TStationPort::ScheduleRun(std::chrono::milliseconds Delay) {
  Next_.start(Delay);
}

void TStationPort::StartRun() {
  if (Signal_ != 0) return;
  // After a gateway that ended well, the flash run itself tells a new one
  // (older than the image) from the one still there; otherwise only the
  // probe may speak to the line until the gateway is gone.
  TRunner& runner = State_ == TState::Waiting || (LastGood_ && !Options_.Always) ? Flasher_ : Prober_;
  Current_ = &runner;
  OfferStart_ = std::chrono::steady_clock::now();
  runner.Run->FlashClick(runner.Run.get());
}

std::int32_t TStationPort::ImageVersion(const TFlashAnswer& Answer) const {
  return Answer.Variant == 0 ? Images_.VersionM16CNA : Images_.VersionM16CN4;
}

void TStationPort::Answered(TRunner& Runner, const TFlashAnswer& Answer) {
  Misses_ = 0;
  if (&Runner != &Flasher_) return;
  if (State_ == TState::Present) {
    // The gateway just met answers with the image's version (or newer):
    // still there. An older one took its place.
    if (!Answer.HasVersion || Answer.Version() >= ImageVersion(Answer)) return;
    GatewayGone();
  }
  State_ = TState::Flashing;
  Report_.Started(Index_);
  Report_.Answered(Index_, Answer);
}

void TStationPort::Poll() {
  if (Current_ == nullptr || Current_->Run->Answered() || !Current_->Run->Running()) return;
  if (State_ != TState::Present) return;
  // The offer goes out once a network port is reached; its time starts then.
  if (Current_->Run->Connecting()) {
    OfferStart_ = std::chrono::steady_clock::now();
    return;
  }
  // While a gateway may still be there every offer is a run of its own,
  // ended before the link repeats its STX: the link distrusts an
  // acknowledgement that follows a repeated STX, and a gateway arriving
  // meanwhile would wait one more interval.
  if (std::chrono::steady_clock::now() - OfferStart_ < kOfferInterval - kOfferMargin) return;
  OfferMissed_ = true;
  Current_->Run->Abandon(TFlashReason::frNoAnswer);
}

void TStationPort::GatewayGone() {
  if (State_ != TState::Present) return;
  State_ = TState::Waiting;
  Misses_ = 0;
  Report_.Removed(Index_);
  Report_.AwaitingGateway(Index_);
}

void TStationPort::RunFinished(TRunner& Runner, const TFlashResult& Result) {
  Current_ = nullptr;
  if (State_ == TState::Flashing)
    DeviceFinished(Runner, Result);
  else if (&Runner == &Flasher_)
    Keeper_.Drop(Result.RecordId);
  if (Signal_ != 0) return Halted();
  if (Runner.Run->Answered()) {
    ScheduleRun(kOfferInterval);
    return;
  }
  if (std::exchange(OfferMissed_, false)) {
    if (++Misses_ >= kMissesForRemoval) GatewayGone();
    ScheduleRun(std::chrono::milliseconds(0));
    return;
  }
  // Every offer of the run went unanswered.
  GatewayGone();
  // A run that could not even offer (the port would not open) waits out the
  // interval; one that offered has already spent it.
  const bool quick = std::chrono::steady_clock::now() - OfferStart_ < kOfferInterval;
  ScheduleRun(quick ? kOfferInterval : std::chrono::milliseconds(0));
}

void TStationPort::DeviceFinished(TRunner& Runner, const TFlashResult& Result) {
  State_ = TState::Present;
  LastGood_ = Result.ExitStatus == kExitWritten;
  ExitStatus_ = Result.Signal != 0 ? Result.ExitStatus : WorseExitStatus(ExitStatus_, Result.ExitStatus);
  ++PendingRecords_;
  TFlashResult told = Result;
  NoteOfferedImage(told, Images_, Options_.ImageFile);
  KeepRunRecord(Keeper_, told, Runner.Run->Images(), Options_.ImageFile,
                [this, told](const TKeepResult& Kept) {
                  if (Kept.State == TRecordState::rsPending) Report_.RecordPending(Index_, Kept.Problem);
                  Report_.Finished(Index_, told, RecordStateKey(Kept.State));
                  --PendingRecords_;
                  if (Stopped() && OnStopped) OnStopped();
                });
}

void TStationPort::Stop(int Signal) {
  if (Signal_ != 0) return;
  Signal_ = Signal;
  Next_.stop();
  if (Current_ == nullptr || !Current_->Run->Running()) return Halted();
  // Interrupt ends the run at once and calls its end.
  Current_->Run->Interrupt(Signal);
}

void TStationPort::Halted() {
  Current_ = nullptr;
  Stopped_ = true;
  if (Stopped() && OnStopped) OnStopped();
}

}  // namespace quorlix
