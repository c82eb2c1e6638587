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
      View_(std::make_unique<TCliFlashView>(Port_, Index_, Report_)),
      Run_(std::make_unique<TFlashRun>(*View_, Images_, Port_.Name)),
      Presence_(Run_->KorvSerialCom1(), Options.Presence) {
  Timer_.setSingleShot(true);
  Timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
  // Out of the serial component's own hand-over: the news may start a run,
  // which switches that very component.
  Presence_.OnNews = [this] {
    if (!Timer_.isActive() || Timer_.remainingTime() > 0) Timer_.start(0);
  };
  Run_->SetVersionPolicy(Options.Always ? TVersionPolicy::vpYes : TVersionPolicy::vpIfOlder);
  View_->Attach(*Run_);
  Run_->OnAnswer = [this](const TFlashAnswer& Answer) { Answered(Answer); };
  Run_->OnFinished = [this](const TFlashResult& Result) { RunFinished(Result); };
  Run_->OnStarting = [this](const TFlashResult& Starting) {
    BeginRunRecord(Keeper_, Starting, Run_->Images(), Options_.ImageFile);
  };
}

TStationPort::~TStationPort() {
  Timer_.stop();
  Presence_.OnNews = nullptr;
  Run_->OnAnswer = nullptr;
  Run_->OnFinished = nullptr;
  Run_->OnStarting = nullptr;
}

void TStationPort::Start() {
  State_ = TState::Waiting;
  Since_ = TClock::now();
  Report_.AwaitingGateway(Index_);
  Presence_.SetIdle(true);
  Presence_.Start();
  Schedule();
}

bool TStationPort::Next() {
  // Enter pressed twice for one gateway goes to the next port, or nowhere.
  if (Options_.Presence != TPresenceMode::pmEnter || State_ != TState::Waiting || EnterPressed_) return false;
  EnterPressed_ = true;
  Timer_.start(0);
  return true;
}

std::optional<TStationPort::TClock::time_point> TStationPort::NextDue() const {
  if (Signal_ != 0) return std::nullopt;
  std::optional<TClock::time_point> due;
  const auto consider = [&due](std::optional<TClock::time_point> At) {
    if (At && (!due || *At < *due)) due = At;
  };
  const auto now = TClock::now();
  switch (State_) {
    case TState::Waiting:
      consider(Presence_.NextDue());
      consider(RunDue_);
      break;
    case TState::Flashing:
      if (Options_.Presence != TPresenceMode::pmPing && Options_.Presence != TPresenceMode::pmEnter)
        consider(now + TStationPresence::kLineLook);
      break;
    case TState::Known: {
      // With Enter the next gateway's Enter is its predecessor's removal.
      if (Options_.Presence == TPresenceMode::pmEnter) return now;
      consider(Presence_.NextDue());
      // The silence's limit; one already past is judged at the next look.
      const auto limit =
          (Observed_ ? *Observed_ : Since_) + (Restarting_ ? Options_.RestartMs : Options_.AwayMs);
      if (limit > now) consider(limit);
      break;
    }
  }
  return due;
}

void TStationPort::Schedule() {
  const auto due = NextDue();
  if (!due) return Timer_.stop();
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - TClock::now());
  Timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void TStationPort::WatchLineDuringRun() {
  // Once the write command is out the gateway may be writing: its run ends
  // as the gateway says, not here.
  if (Options_.Presence == TPresenceMode::pmPing || Options_.Presence == TPresenceMode::pmEnter ||
      !Run_->Running() || Run_->WriteCommandSent() || !Run_->KorvSerialCom1().Active())
    return;
  if (!Presence_.LineOn()) Run_->Abandon(TFlashReason::frRemovedMidRun);
}

void TStationPort::Poll() {
  if (Signal_ != 0) return;
  PollOnce();
  if (Signal_ == 0) Schedule();
}

void TStationPort::PollOnce() {
  if (State_ == TState::Flashing) return WatchLineDuringRun();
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
  Presence_.SetIdle(false);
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
  Presence_.SetIdle(true);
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
  if (Result.Reason == TFlashReason::frRemovedMidRun) {
    // Its presence line said it went: what is on the socket now is the next one.
    Presence_.Start();
    GatewayGone();
    return Schedule();
  }
  // Whatever the outcome, this gateway is not offered the request again
  // while it stays.
  State_ = TState::Known;
  Since_ = TClock::now();
  Restarting_ = Result.Outcome == TFlashOutcome::foWritten;
  SeenAgain_ = false;
  Observed_.reset();
  Presence_.SetIdle(false);
  Presence_.Start();
  Schedule();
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
  Timer_.stop();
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
