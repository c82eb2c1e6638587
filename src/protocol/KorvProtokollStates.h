// The states the 3964R machine and block mode share, written once for
// either machine's state type (their enumerators carry the same names).
// Each machine's transition function is one switch that lists all of its
// states. Offline, Idle, AckingStx and AwaitingTelegramAck, in which both
// machines do the same, go there to their handlers below with one call each;
// so do the steps the machines share inside their other states.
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

// Offline: blocks are ignored; a tick stops the answer timer.
inline void TKorvProtokollCom::StepOffline(const TBlock* Block) {
  if (Block == nullptr) StopAnswerTimer();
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

// The answer to our STX. None for an interval: the STX goes again, three
// times in all, then NAK and the report at NoAnswerPlace. A DLE that may
// answer an earlier STX of ours is not trusted (see StxAckIsAmbiguous):
// nothing is sent, the device's reception runs out on its own. A plain DLE
// is the machine's own affair (OnDle). An STX is the partner's request
// crossing ours: we have the lower priority and acknowledge it. Anything
// else sends the machine to Idle, where the request starts again after the
// quick pause (ArmQuickRequest).
template <typename TState, typename TOnDle>
void TKorvProtokollCom::StepAwaitingStxAck(TState& State, const TBlock* Block, std::uint32_t NoAnswerPlace,
                                           TOnDle OnDle) {
  if (Block == nullptr) {
    ++ConnectTries_;
    if (ConnectTries_ < kMaxConnectTries) {
      SendRequestStx(true);
      StartAnswerTimer();
      return;
    }
    GiveUpWithNak(State);
    StopAnswerTimer();
    ReportError(NoAnswerPlace, static_cast<std::uint32_t>(ConnectTries_), "Keine Antwort auf Sendewunsch !",
                0);
  } else if (IsOnly(*Block, kDle) && StxAckIsAmbiguous()) {
    State = TState::Idle;
    DropAmbiguousStxAck();
  } else if (IsOnly(*Block, kDle)) {
    OnDle();
  } else if (LastByteIs(*Block, kStx)) {
    State = TState::ConflictReceiving;
    SendControl(kDle);
  } else {
    State = TState::Idle;
    ArmQuickRequest();
  }
}

// Sends the head telegram as stored (BCC ending) and enters Next, with the
// connection tries counted afresh. Without one (a re-activation emptied the
// queue) there is nothing to send and the machine rests.
template <typename TState>
bool TKorvProtokollCom::SendHeadTelegramIn(TState& State, TState Next) {
  if (SendQueue_.empty()) {
    State = TState::Idle;
    return false;
  }
  State = Next;
  SendHeadTelegram();
  ConnectTries_ = 0;
  return true;
}

// While a telegram is awaited: a tick gives up with NAK; a block that may be
// the start of one waits for its rest. True when either took the step.
template <typename TState>
bool TKorvProtokollCom::TicksOrHolds(TState& State, const TBlock* Block, bool RestMayFollow) {
  if (Block == nullptr) {
    GiveUpWithNak(State);
    StartAnswerTimer();
    return true;
  }
  return RestMayFollow && HoldForRest(*Block);
}

// A telegram received with an ending of EndingSize bytes is queued,
// acknowledged and announced. A spoiled one has had its NAK from Unpack; the
// DLE and the event follow all the same, as the partner expects an answer to
// its ending. In a conflict only a telegram with data is answered.
template <typename TState>
void TKorvProtokollCom::AcceptTelegram(TState& State, const TBlock& Block, std::size_t EndingSize) {
  TBlock data = Unpack(Block, EndingSize);
  const bool answer = State != TState::ConflictReceiving || !data.empty();
  State = TState::Idle;
  if (!answer) return;
  QueueReceived(std::move(data));
  SendControl(kDle);
  DataRecieveEvent(this);
}

// In a conflict a lone DLE is the late answer to our STX: our telegram goes
// out. Anything else there gives up with NAK.
template <typename TState>
void TKorvProtokollCom::SendOnLateStxAck(TState& State, const TBlock& Block) {
  if (IsOnly(Block, kDle)) {
    SendHeadTelegramIn(State, TState::AwaitingTelegramAck);
  } else {
    GiveUpWithNak(State);
  }
}

// The answer to the head telegram: a DLE takes it off the queue (the next
// one's STX follows, or the partner's own STX behind the DLE is
// acknowledged); anything else, or nothing, counts as a failed
// transmission, repeated after the quick pause the first time.
template <typename TState>
void TKorvProtokollCom::StepAwaitingTelegramAck(TState& State, const TBlock* Block) {
  if (Block == nullptr) {
    CountFailedTransmission();
    GiveUpWithNak(State);
    ArmQuickRepeat();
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
    ArmQuickRepeat();
  }
}

}  // namespace quorlix
