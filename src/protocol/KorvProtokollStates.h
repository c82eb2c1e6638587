// The states the 3964R machine and block mode share, written once for
// either machine's state type (their enumerators carry the same names).
// Each machine's transition function keeps its whole table as a switch and
// hands these states to the handlers below; only its own states are
// spelled out there.
#pragma once

#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"

namespace quorlix {

// A missing or unexpected answer while receiving or awaiting an
// acknowledgement is answered with our own NAK.
template <typename TState>
void TKorvProtokollCom::GiveUpWithNak(TState& State) {
  State = TState::Idle;
  SendControl(kNak);
}

// A tick runs the idle step; a block that ends in STX is the partner's
// request, which is acknowledged, and its telegram is awaited.
template <typename TState>
void TKorvProtokollCom::StepIdle(TState& State, const TBlock* Block, void (TKorvProtokollCom::*IdleStep)()) {
  if (Block == nullptr) {
    (this->*IdleStep)();
  } else if (LastByteIs(*Block, kStx)) {
    State = TState::AckingStx;
    SendControl(kDle);
    State = TState::Receiving;
  }
}

// Blocks are ignored; the tick gives up with NAK.
template <typename TState>
void TKorvProtokollCom::StepAckingStx(TState& State, const TBlock* Block) {
  if (Block != nullptr) return;
  GiveUpWithNak(State);
  StartAnswerTimer();
}

// Our STX went unanswered for an interval: send it again, three times in
// all, then give up with NAK and the report at Place.
template <typename TState>
void TKorvProtokollCom::RepeatStxOrGiveUp(TState& State, std::uint32_t Place) {
  ++ConnectTries_;
  if (ConnectTries_ < kMaxConnectTries) {
    SendRequestStx(true);
    StartAnswerTimer();
    return;
  }
  GiveUpWithNak(State);
  StopAnswerTimer();
  ReportError(Place, static_cast<std::uint32_t>(ConnectTries_), "Keine Antwort auf Sendewunsch !", 0);
}

// A DLE that may answer an earlier STX of ours is not trusted (see
// StxAckIsAmbiguous); nothing is sent, the device's reception runs out on
// its own. False when the DLE is plain.
template <typename TState>
bool TKorvProtokollCom::DropsAmbiguousStxAck(TState& State, const TBlock& Block) {
  if (!IsOnly(Block, kDle) || !StxAckIsAmbiguous()) return false;
  State = TState::Idle;
  DropAmbiguousStxAck();
  return true;
}

// The answer to the head telegram: a DLE takes it off the queue (the next
// one's STX follows, or the partner's own STX behind the DLE is
// acknowledged); anything else, or nothing, counts as a failed
// transmission.
template <typename TState>
void TKorvProtokollCom::StepAwaitingTelegramAck(TState& State, const TBlock* Block) {
  if (Block == nullptr) {
    CountFailedTransmission();
    GiveUpWithNak(State);
    StartAnswerTimer();
  } else if (FirstByteIs(*Block, kDle)) {
    SendTries_ = 0;
    DropHeadTelegram();
    if (!SendQueue_.empty() && Block->size() == 1) {
      State = TState::AwaitingStxAck;
      SendRequestStx(false);
    } else if (Block->size() == 2 && (*Block)[1] == kStx) {
      State = TState::Receiving;
      SendControl(kDle);
    } else {
      State = TState::Idle;
    }
  } else {
    if (FirstByteIs(*Block, kNak)) ++NaksSeen_;
    CountFailedTransmission();
    GiveUpWithNak(State);
  }
}

}  // namespace quorlix
