// The 3964R machine: the receive and timer tables of the plain procedure, in
// which this component always gives way on an initialisation conflict. How a
// received block reaches it (joined when split, refused when damaged) is in
// KorvProtokollReceive.cpp.
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollStates.h"

namespace quorlix {

void TKorvProtokollCom::Tick3964R() {
  DropHeld();
  Step3964R(nullptr, false);
}

void TKorvProtokollCom::IdleStep3964R() {
  if (IdleStepStartsTransmission()) {
    LinkState_ = TLinkState::AwaitingStxAck;
    StartTransmission();
  }
  FinishIdleStep(kPlaceSendFailed3964R);
}

void TKorvProtokollCom::Step3964R(const TBlock* Block, bool RestMayFollow) {
  const auto giveUpWithNak = [this] { GiveUpWithNak(LinkState_); };
  const auto holdForRest = [this, Block, RestMayFollow] { return RestMayFollow && HoldForRest(*Block); };
  const auto sendHeadTelegram = [this] {
    // The queue can have been emptied by a re-activation meanwhile.
    if (SendQueue_.empty()) {
      LinkState_ = TLinkState::Idle;
      return;
    }
    LinkState_ = TLinkState::AwaitingTelegramAck;
    SendHeadTelegram();
    ConnectTries_ = 0;
  };

  switch (LinkState_) {
    case TLinkState::Offline:
      if (Block == nullptr) StopAnswerTimer();
      return;

    case TLinkState::Idle:
      StepIdle(LinkState_, Block, &TKorvProtokollCom::IdleStep3964R);
      return;

    case TLinkState::AckingStx:
      StepAckingStx(LinkState_, Block);
      return;

    case TLinkState::Receiving:
      if (Block == nullptr) {
        giveUpWithNak();
        StartAnswerTimer();
      } else if (holdForRest()) {
        // Waiting for the rest of the telegram.
      } else if (EndsTelegram(*Block) && HasBccEnding(*Block)) {
        // A spoiled telegram has had its NAK; the DLE and the event follow all
        // the same, as the partner expects an answer to its ending.
        QueueReceived(Unpack(*Block, kBccEndingSize));
        LinkState_ = TLinkState::Idle;
        SendControl(kDle);
        DataRecieveEvent(this);
      } else {
        giveUpWithNak();
      }
      return;

    case TLinkState::AwaitingStxAck:
      if (Block == nullptr) {
        RepeatStxOrGiveUp(LinkState_, kPlaceNoStxAnswer3964R);
      } else if (DropsAmbiguousStxAck(LinkState_, *Block)) {
        // Not trusted.
      } else if (IsOnly(*Block, kDle)) {
        sendHeadTelegram();
      } else if (LastByteIs(*Block, kStx)) {
        // Initialisation conflict: we have the lower priority.
        LinkState_ = TLinkState::ConflictReceiving;
        SendControl(kDle);
      } else {
        LinkState_ = TLinkState::Idle;
      }
      return;

    case TLinkState::AwaitingTelegramAck:
      StepAwaitingTelegramAck(LinkState_, Block);
      return;

    case TLinkState::ConflictReceiving:
      if (Block == nullptr) {
        giveUpWithNak();
        StartAnswerTimer();
      } else if (holdForRest()) {
        // Waiting for the rest of the telegram.
      } else if (EndsTelegram(*Block) && HasBccEnding(*Block)) {
        TBlock data = Unpack(*Block, kBccEndingSize);
        LinkState_ = TLinkState::Idle;
        if (!data.empty()) {
          QueueReceived(std::move(data));
          SendControl(kDle);
          DataRecieveEvent(this);
        }
      } else if (IsOnly(*Block, kDle)) {
        sendHeadTelegram();
      } else {
        giveUpWithNak();
      }
      return;
  }
}

}  // namespace quorlix
