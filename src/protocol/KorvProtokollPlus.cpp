// Block mode: the 3964R procedure extended by series of telegrams without
// STX exchanges, closed from the second telegram on by a CRC-32; and the two
// procedures that only frame (stream and HDLC-NRM).
#include <utility>

#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollStates.h"

namespace quorlix {

namespace {

// The size of the recognised ending, CRC before BCC; 0 when the block is no
// telegram.
std::size_t EndingSize(std::span<const std::uint8_t> Block) {
  if (HasCrc32Ending(Block)) return kCrc32EndingSize;
  if (HasBccEnding(Block)) return kBccEndingSize;
  return 0;
}

}  // namespace

void TKorvProtokollCom::IdleStepPlus() {
  if (IdleStepStartsTransmission()) {
    PlusState_ = TPlusState::AwaitingStxAck;
    StartTransmission();
  }
  FinishIdleStep(kPlaceSendFailedPlus);
}

void TKorvProtokollCom::ApplyBlockDelay() {
  std::uint32_t rtoMs = 0;
  std::uint32_t wtoMs = 0;
  if (Link_ == nullptr || !Link_->ExtraDelays(rtoMs, wtoMs)) return;
  if (rtoMs != ExtryDelayTimeMs_ || wtoMs != ExtryDelayTimeMs_)
    Link_->SetExtraDelays(ExtryDelayTimeMs_, ExtryDelayTimeMs_);
}

void TKorvProtokollCom::SendToggleBlock() {
  const std::uint8_t toggle[] = {kDle, kEtx};
  WriteRaw(toggle);
}

bool TKorvProtokollCom::SendHeadWithCrc32() {
  if (SendQueue_.empty()) return false;
  WriteRaw(WithCrc32Ending(SendQueue_.front()->Bytes()));
  return true;
}

void TKorvProtokollCom::SendHdlcNrm(std::span<const std::uint8_t> Data) {
  // A wrapped length field would announce another telegram than the one sent.
  const TBlock frame = FrameHdlcNrm(Data);
  if (frame.empty()) {
    ReportError(kPlaceHdlcNrmTooLong, static_cast<std::uint32_t>(Data.size()),
                "Fehler: Telegramm zu lang für HDLC-NRM !", 0);
    return;
  }
  WriteRaw(frame);
}

void TKorvProtokollCom::StepPlus(const TBlock* Block, bool RestMayFollow) {
  // The partner's toggle block opens its series; we acknowledge it.
  const auto enterBlockReceiving = [this] {
    ApplyBlockDelay();
    PlusState_ = TPlusState::BlockReceiving;
    SendControl(kDle);
  };
  // Our STX is acknowledged: a block-mode request goes first where one is
  // wanted and allowed (ConnectTries keeps its count: the STX and the
  // request share the three intervals), else the head telegram.
  const auto answerStxAck = [this] {
    if (BlockModeSendRequest_ && !BlockModeSendLock_) {
      PlusState_ = TPlusState::AwaitingToggleAck;
      SendToggleBlock();
    } else {
      SendHeadTelegramIn(PlusState_, TPlusState::AwaitingTelegramAck);
    }
  };

  switch (PlusState_) {
    case TPlusState::Offline:
      StepOffline(Block);
      return;

    case TPlusState::Idle:
      StepIdle(PlusState_, Block, &TKorvProtokollCom::IdleStepPlus);
      return;

    case TPlusState::AckingStx:
      StepAckingStx(PlusState_, Block);
      return;

    case TPlusState::AwaitingTelegramAck:
      StepAwaitingTelegramAck(PlusState_, Block);
      return;

    case TPlusState::Receiving:
      if (TicksOrHolds(PlusState_, Block, RestMayFollow)) return;
      if (const std::size_t ending = EndingSize(*Block); ending != 0) {
        AcceptTelegram(PlusState_, *Block, ending);
      } else if (IsToggleBlock(*Block) && !BlockModeRecieveLock_) {
        enterBlockReceiving();
      } else {
        GiveUpWithNak(PlusState_);
      }
      return;

    case TPlusState::BlockReceiving:
      if (Block == nullptr) {
        // The partner's series has ended.
        PlusState_ = TPlusState::Idle;
        IdleStepPlus();
      } else if (RestMayFollow && HoldForRest(*Block)) {
        // Waiting for the rest of the telegram.
      } else if (const std::size_t ending = EndingSize(*Block); ending != 0) {
        TBlock data = Unpack(*Block, ending);
        if (data.empty()) return;
        QueueReceived(std::move(data));
        if (BlockModeRecieveEnd_ && !SendQueue_.empty()) {
          // Our STX in place of the acknowledgement ends the partner's series
          // and starts our transmission; its end is announced like any other.
          PlusState_ = TPlusState::AwaitingStxAck;
          ReadyPending_ = true;
          SendRequestStx(false);
        } else {
          SendControl(kDle);
        }
        DataRecieveEvent(this);
      } else if (IsToggleBlock(*Block)) {
        SendControl(kDle);
      } else {
        SendControl(kNak);
      }
      return;

    case TPlusState::AwaitingStxAck:
      StepAwaitingStxAck(PlusState_, Block, kPlaceNoStxAnswerPlus, answerStxAck);
      return;

    case TPlusState::AwaitingToggleAck:
      if (Block == nullptr) {
        ++ConnectTries_;
        if (ConnectTries_ < kMaxConnectTries) {
          // The request starts over with STX.
          PlusState_ = TPlusState::AwaitingStxAck;
          SendRequestStx(false);
          StartAnswerTimer();
        } else {
          GiveUpWithNak(PlusState_);
          StopAnswerTimer();
          ReportError(kPlaceNoToggleAnswer, static_cast<std::uint32_t>(ConnectTries_),
                      "Keine Antwort auf ToggleBlock !", 0);
        }
      } else if (IsOnly(*Block, kDle)) {
        SendTries_ = 0;
        if (SendHeadTelegramIn(PlusState_, TPlusState::BlockSending)) ApplyBlockDelay();
      } else if (LastByteIs(*Block, kNak)) {
        // Refused: no more requests until the application lifts the lock;
        // the telegram goes out the ordinary way at the next idle tick.
        BlockModeSendRequest_ = false;
        BlockModeSendLock_ = true;
        PlusState_ = TPlusState::Idle;
      } else if (++SendTries_ < kMaxSendTries) {
        PlusState_ = TPlusState::AwaitingStxAck;
        SendRequestStx(false);
      } else {
        // A partner that garbles every request would keep this loop going
        // for ever; the idle step reports the limit from now on.
        GiveUpWithNak(PlusState_);
      }
      return;

    case TPlusState::BlockSending:
      if (Block == nullptr) {
        ++ConnectTries_;
        if (ConnectTries_ < kMaxConnectTries) {
          // Once more, with the tries counting on.
          if (SendHeadTelegram()) {
            StartAnswerTimer();
          } else {
            PlusState_ = TPlusState::Idle;
          }
        } else {
          BlockModeSendRequest_ = false;
          GiveUpWithNak(PlusState_);
          StopAnswerTimer();
          ReportError(kPlaceNoBlockAnswer, static_cast<std::uint32_t>(ConnectTries_),
                      "Keine Antwort im Blockmodus !", 0);
        }
      } else if (IsOnly(*Block, kDle)) {
        SendTries_ = 0;
        ConnectTries_ = 0;
        DropHeadTelegram();
        // With the series worked off the machine rests in Idle, so that the
        // idle step announces the end of the queue.
        if (!SendHeadWithCrc32()) PlusState_ = TPlusState::Idle;
      } else if (IsOnly(*Block, kStx)) {
        // The partner wants to send: our telegram counts as delivered.
        SendTries_ = 0;
        ConnectTries_ = 0;
        DropHeadTelegram();
        PlusState_ = TPlusState::Receiving;
        SendControl(kDle);
      } else if (SendTries_ < kMaxSendTries) {
        ++SendTries_;
        if (!SendHeadWithCrc32()) PlusState_ = TPlusState::Idle;
      } else {
        BlockModeSendRequest_ = false;
        GiveUpWithNak(PlusState_);
      }
      return;

    case TPlusState::ConflictReceiving:
      if (TicksOrHolds(PlusState_, Block, RestMayFollow)) return;
      if (HasBccEnding(*Block)) {
        // The CRC ending belongs to block mode, which has not begun here.
        AcceptTelegram(PlusState_, *Block, kBccEndingSize);
      } else if (IsToggleBlock(*Block)) {
        // The receive lock is not consulted here.
        enterBlockReceiving();
      } else {
        SendOnLateStxAck(PlusState_, *Block);
      }
      return;
  }
}

}  // namespace quorlix
