// One station port's cycle: wait for a gateway, flash it once, record it,
// wait until it has been taken away.
#include "StationPort.h"

#include <utility>

#include "FlashRecording.h"
#include "RunAdvice.h"

namespace quorlix {

TStationPort::TStationPort(std::size_t Index, TPortAddress Port, const TFirmwareImages& Images,
                           const TStationOptions& Options, TStationReport& Report, TRecordKeeper& Keeper)
    : Index_(Index),
      Port_(std::move(Port)),
      Images_(Images),
      Options_(Options),
      Report_(Report),
      Keeper_(Keeper),
      Presence_(Port_.Name, Options.Presence) {
  View_ = std::make_unique<TCliFlashView>(Port_, Index_, Report_);
  Run_ = std::make_unique<TFlashRun>(*View_, Images_, Port_.Name);
  Run_->SetVersionPolicy(Options.Always ? TVersionPolicy::vpYes : TVersionPolicy::vpIfOlder);
  View_->Attach(*Run_);
  Run_->OnAnswer = [this](const TFlashAnswer& Answer) { Answered(Answer); };
  Run_->OnFinished = [this](const TFlashResult& Result) { RunFinished(Result); };
  Run_->OnStarting = [this](const TFlashResult& Starting) {
    BeginRunRecord(Keeper_, Starting, Run_->Images(), Options_.ImageFile);
  };
}

TStationPort::~TStationPort() {
  Run_->OnAnswer = nullptr;
  Run_->OnFinished = nullptr;
  Run_->OnStarting = nullptr;
}

void TStationPort::Start() {
  State_ = TState::Waiting;
  Since_ = TClock::now();
  Report_.AwaitingGateway(Index_);
  Presence_.Start();
}

bool TStationPort::Next() {
  // Enter pressed twice for one gateway goes to the next port, or nowhere.
  if (Options_.Presence != TPresenceMode::pmEnter || State_ != TState::Waiting || EnterPressed_) return false;
  EnterPressed_ = true;
  return true;
}

void TStationPort::Poll() {
  if (Signal_ != 0) return;
  Presence_.Poll();
  const auto now = TClock::now();
  const std::string& unusable = Presence_.Unusable();
  if (!unusable.empty() && !ShownUnusable_) Report_.PortUnusable(Index_, unusable);
  // Usable again: the port's line says what it did before.
  if (unusable.empty() && ShownUnusable_ && State_ == TState::Waiting) Report_.AwaitingGateway(Index_);
  ShownUnusable_ = !unusable.empty();
  // A port that cannot be used says nothing about the gateway on it.
  if (ShownUnusable_) {
    // The gateway's silence is judged from when the port works again, so
    // a port that was down is no removal and no second record.
    if (State_ == TState::Known) Observed_ = now;
    return;
  }
  switch (State_) {
    case TState::Waiting:
      if (Options_.Presence == TPresenceMode::pmEnter) {
        if (std::exchange(EnterPressed_, false)) StartRun();
        return;
      }
      if (!RunDue_ && Presence_.LastSeen() && *Presence_.LastSeen() > Since_) {
        RunDue_ = *Presence_.LastSeen() + kSettleBeforeRun;
        Presence_.Hush();
      }
      if (RunDue_ && now >= *RunDue_) StartRun();
      return;
    case TState::Flashing:
      return;
    case TState::Known:
      WatchKnown(now);
      return;
  }
}

void TStationPort::WatchKnown(TClock::time_point Now) {
  // With Enter the next gateway's Enter is its predecessor's removal.
  if (Options_.Presence == TPresenceMode::pmEnter) return GatewayGone();
  // Judged by the times of the signs themselves, not by when a poll came:
  // a gap of --away-ms between two answers is a removal even when the next
  // gateway answers before the silence was noticed.
  const auto seen = Presence_.LastSeen();
  const auto from = Observed_ ? *Observed_ : Since_;
  const auto limit = Restarting_ ? Options_.RestartMs : Options_.AwayMs;
  if (seen && *seen > from) {
    Observed_ = seen;
    // Two answers a ping period apart are no gap, however short --away-ms is.
    if (Presence_.MissedBeforeLastSeen() && *seen - from >= limit) return GatewayGone();
    Restarting_ = false;
    Release(false);
    if (!std::exchange(SeenAgain_, true)) Report_.PresentAgain(Index_);
    return;
  }
  // Silence counts only once the look-out has missed the gateway: between
  // two STXs a present gateway says nothing either.
  if (Presence_.MissingSince() && Now - from >= limit) GatewayGone();
}

void TStationPort::StartRun() {
  RunDue_.reset();
  Presence_.Stop();
  State_ = TState::Flashing;
  Run_->FlashClick(Run_.get());
}

void TStationPort::Answered(const TFlashAnswer& Answer) {
  Report_.Started(Index_);
  Report_.Answered(Index_, Answer);
}

void TStationPort::GatewayGone() {
  Release(true);
  State_ = TState::Waiting;
  Since_ = TClock::now();
  Restarting_ = false;
  SeenAgain_ = false;
  Observed_.reset();
  Report_.Removed(Index_);
  Report_.AwaitingGateway(Index_);
}

void TStationPort::RunFinished(const TFlashResult& Result) {
  const bool lostIt =
      Result.Outcome == TFlashOutcome::foFailed &&
      (Result.Reason == TFlashReason::frSilentDuringBlocks ||
       Result.Reason == TFlashReason::frRepeatsExhausted || Result.Reason == TFlashReason::frLinkFailed);
  if (!Run_->Answered()) {
    // Seen on the line but silent to the request: no run to record.
    Keeper_.Drop(Result.RecordId);
  } else if (lostIt && Signal_ == 0) {
    Held_ = Result;
  } else {
    Keep(Result);
  }
  if (Signal_ != 0) return Halted();
  // Whatever the outcome, this gateway is not offered the request again
  // while it stays.
  State_ = TState::Known;
  Since_ = TClock::now();
  Restarting_ = Result.Outcome == TFlashOutcome::foWritten;
  SeenAgain_ = false;
  Observed_.reset();
  Presence_.Start();
}

void TStationPort::Keep(const TFlashResult& Result) {
  ExitStatus_ = Result.Signal != 0 ? Result.ExitStatus : WorseExitStatus(ExitStatus_, Result.ExitStatus);
  ++PendingRecords_;
  TFlashResult told = Result;
  NoteOfferedImage(told, Images_, Options_.ImageFile);
  KeepRunRecord(Keeper_, told, Run_->Images(), Options_.ImageFile, [this, told](const TKeepResult& Kept) {
    if (Kept.State == TRecordState::rsPending) Report_.RecordPending(Index_, Kept.Problem);
    Report_.Finished(Index_, told, RecordStateKey(Kept.State));
    // Told after its result, unless the gateway has answered again meanwhile.
    if (Restarting_ && State_ == TState::Known) Report_.Restarting(Index_);
    --PendingRecords_;
    if (Stopped() && OnStopped) OnStopped();
  });
}

void TStationPort::Release(bool Gone) {
  if (!Held_) return;
  TFlashResult result = *std::exchange(Held_, std::nullopt);
  if (Gone) {
    result.Reason = TFlashReason::frRemovedMidRun;
    TRunEnding ending;
    ending.Reason = result.Reason;
    result.Hint = RunHint(ending);
  }
  Keep(result);
}

void TStationPort::Stop(int Signal) {
  if (Signal_ != 0) return;
  Signal_ = Signal;
  Presence_.Stop();
  Release(false);
  if (State_ != TState::Flashing || !Run_->Running()) return Halted();
  // Interrupt ends the run at once and calls its end.
  Run_->Interrupt(Signal);
}

void TStationPort::Halted() {
  Stopped_ = true;
  if (Stopped() && OnStopped) OnStopped();
}

}  // namespace quorlix
