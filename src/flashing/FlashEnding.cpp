// Every way a flash run ends: the guard timer, the link giving up, the wait
// after the write command, a run stopped from outside; and the one result
// each ending leaves, with its reason and hint, for the run's owner.
#include "FlashRecord.h"
#include "FlashRun.h"
#include "KorvNetworkPortName.h"
#include "KorvText.h"

namespace quorlix {

std::string ErrorAbortText(std::uint32_t Place, std::uint32_t Code, std::uint8_t Noise) {
  return Fill(Tr("FlashRun", "An error occurred, flashing is stopped !\rPlace:%1, Code:%2, Noise:%3"),
              Printf("%4.4x", static_cast<unsigned>(Place)), Printf("%4.4x", static_cast<unsigned>(Code)),
              Printf("%2.2x", static_cast<unsigned>(Noise)));
}

std::string UnknownVariantText(std::uint8_t Variant) {
  return Fill(Tr("FlashRun", "Gateway variant %1 is not supported, not flashed !!!"),
              static_cast<unsigned>(Variant));
}

std::string EndAnswerText(std::uint8_t Result) {
  switch (Result) {
    case kEndLeftWithoutWriting:
      return kEndLeftText;
    case kEndWritten:
      return kEndWrittenText;
    case kEndError:
      return kEndErrorText;
    default:
      return {};
  }
}

bool EndsRunAtOnce(std::uint32_t Place, std::uint32_t Code, std::uint8_t Noise) {
  if (Noise != 0) return false;
  const TPlaceMeaning meaning = PlaceMeaning(Place);
  // A connection that is gone (or no longer carries the bytes unchanged)
  // leaves nothing for the protocol's repeats to do.
  if (meaning == TPlaceMeaning::pmPortError && NetworkLineLost(Code)) return true;
  return meaning == TPlaceMeaning::pmLinkFailure || meaning == TPlaceMeaning::pmPortFailure ||
         meaning == TPlaceMeaning::pmLineLost;
}

void TFlashRun::EndWaitTimerTick() {
  EndWaitTimer_.SetEnabled(false);
  if (!Running_) return;
  if (ResultText_.empty()) {
    ResultText_ = kSuccessText;
    // Only the acknowledged write command stands behind this success.
    // The log keeps its German in every language.
    KorvModemCom1_.AddNote("Gateway erfolgreich geflasht !!! nicht vom Gerät bestätigt (keine Endantwort)");
    Conclude(TFlashOutcome::foWritten, TFlashReason::frUnconfirmed, ResultText_);
  } else {
    Conclude(LeaveReason_ == TFlashReason::frAlreadyCurrent ? TFlashOutcome::foAlreadyCurrent
                                                            : TFlashOutcome::foNotWritten,
             LeaveReason_, ResultText_);
  }
  ResetToIdle(TResetOrder::roB);
  View_.ShowMessage(ResultText_);
  Finish();
}

void TFlashRun::Timer1Timer(TObject*) {
  if (!Running_) return;
  Conclude(TFlashOutcome::foTimeOut, TFlashReason::frGuardTimeOut, kTimeOutText);
  KorvSerialCom1_.DiscardOutput();
  ResetToIdle(TResetOrder::roA);
  View_.ShowError(kTimeOutText);
  Finish();
}

void TFlashRun::KorvProtokollCom1ErrorAbortEvent(TObject*, std::uint32_t Place, std::uint32_t Code,
                                                 const std::string&, std::uint8_t Noise) {
  if (Running_ && CodeIsSystemError(Place) && !NetworkErrorText(Code).empty()) NetworkFault_ = Code;
  // Other reports are in the connection log; the protocol's retries decide.
  if (AbortArmed_ == 0 || !Running_ || AbortPending_ || !EndsRunAtOnce(Place, Code, Noise)) return;
  AbortArmed_ = 0;
  AbortPending_ = true;
  AbortPlace_ = Place;
  AbortCode_ = Code;
  AbortNoise_ = Noise;
  // Read now: the code alone does not tell a denied port from a busy one.
  AbortErrno_ = PlaceMeaning(Place) == TPlaceMeaning::pmPortFailure ? KorvSerialCom1_.OpenErrno() : 0;
  AbortTimer_.SetEnabled(true);
}

void TFlashRun::AbortTimerTick() {
  AbortTimer_.SetEnabled(false);
  if (!AbortPending_ || !Running_) return;
  const std::string text = ErrorAbortText(AbortPlace_, AbortCode_, AbortNoise_);
  Conclude(TFlashOutcome::foFailed, FailureReason(Ending(TFlashReason::frNone)), text);
  KorvSerialCom1_.DiscardOutput();
  ResetToIdle(TResetOrder::roA);
  View_.ShowMessage(text);
  Finish();
}

void TFlashRun::Abandon(TFlashReason Reason) {
  if (!Running_) return;
  Conclude(TFlashOutcome::foFailed, Reason,
           Reason == TFlashReason::frInterrupted    ? InterruptedText(Ending(Reason))
           : Reason == TFlashReason::frWindowClosed ? WindowClosedText()
                                                    : std::string());
  Running_ = false;
  KorvSerialCom1_.DiscardOutput();
  AbortPending_ = false;
  Dialling_ = false;
  StopRunTimers();
  SwitchComponentsOff();
  ClearStringGrid1();
  Finish();
}

void TFlashRun::Interrupt(int Signal) {
  if (!Running_) return;
  Result_.Signal = Signal;
  Abandon(TFlashReason::frInterrupted);
}

std::uint32_t TFlashRun::BlocksSent() const {
  if (!BlocksQueued_) return 0;
  // The head of the queue stays there until the device acknowledges it.
  if (!Running_ || FlashState_ != TFlashState::SendingBlocks) return Result_.BlocksSent;
  const std::uint32_t queued = KorvProtokollCom1_.SendQueueCount();
  return queued >= ToSendCountTag_ ? 0 : ToSendCountTag_ - queued;
}

TRunEnding TFlashRun::Ending(TFlashReason Reason) const {
  TRunEnding ending;
  ending.Port = KorvSerialCom1_.Port();
  ending.Reason = Reason;
  ending.Stage = Connecting_                                 ? TRunStage::rsConnecting
                 : WriteCommandSent_                         ? TRunStage::rsWriteSent
                 : FlashState_ == TFlashState::WaitAnswer    ? TRunStage::rsRequest
                 : FlashState_ == TFlashState::SendingBlocks ? TRunStage::rsBlocks
                                                             : TRunStage::rsLeaving;
  ending.Place = AbortPlace_;
  ending.OpenErrno = AbortErrno_;
  ending.NetworkFault = NetworkFault_;
  ending.PeerText = KorvSerialCom1_.PeerText();
  ending.FaultDetail = KorvSerialCom1_.FaultDetail();
  ending.BlocksAcknowledged = BlocksSent();
  // A run stopped from outside while a block waits for its acknowledgement
  // had put that block on the line whole: the device has it.
  const bool stopped = Reason == TFlashReason::frInterrupted || Reason == TFlashReason::frWindowClosed;
  if (stopped && Running_ && FlashState_ == TFlashState::SendingBlocks &&
      KorvProtokollCom1_.LinkState() == TLinkState::AwaitingTelegramAck &&
      ending.BlocksAcknowledged < ToSendCountTag_)
    ++ending.BlocksAcknowledged;
  ending.Blocks = ToSendCountTag_;
  ending.DeviceVersion = DeviceVersion_;
  ending.ImageVersion = ImageVersion();
  ending.DeviceResult = DeviceResult_;
  ending.Signal = Result_.Signal;
  return ending;
}

void TFlashRun::Conclude(TFlashOutcome Outcome, TFlashReason Reason, const std::string& Text) {
  // Ended after the write command and before the device said how it went:
  // the gateway may hold the new image, or not, and the result says so.
  if (Outcome == TFlashOutcome::foFailed && WriteCommandSent_ && !DeviceResult_) {
    Outcome = TFlashOutcome::foUnknown;
    if (Reason == TFlashReason::frInterrupted) Reason = TFlashReason::frInterruptedAfterWrite;
  }
  Result_.Outcome = Outcome;
  Result_.Reason = Reason;
  const TRunEnding ending = Ending(Reason);
  Result_.Text = Reason == TFlashReason::frAlreadyCurrent ? AlreadyCurrentText(ending)
                 : Text.empty()                           ? Tr("CommandLine", "(no message)")
                                                          : Text;
  Result_.Hint = Outcome == TFlashOutcome::foUnknown ? MaybeWrittenHint() : RunHint(ending);
  Result_.Confirmed = DeviceResult_.has_value();
  Result_.ExitStatus = Result_.Signal != 0 ? 128 + Result_.Signal
                       : Reason == TFlashReason::frUnconfirmed && RequireConfirmation_
                           ? kExitFailed
                           : ExitStatusFor(Outcome);
  Result_.WriteCommandSent = WriteCommandSent_;
  Result_.BlocksSent = ending.BlocksAcknowledged;
  Result_.Blocks = ToSendCountTag_;
  // Since this run's switch-on; the next one clears them.
  Result_.TelegramsRepeated = KorvProtokollCom1_.TelegramsRepeated();
  Result_.NaksSeen = KorvProtokollCom1_.NaksSeen();
  Result_.End = std::chrono::steady_clock::now();
  Result_.EndedUtc = UtcNowText();
}

void TFlashRun::Finish() {
  if (OnFinished) OnFinished(Result_);
}

}  // namespace quorlix
