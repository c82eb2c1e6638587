// The 3964R machine: the receive and timer tables of the plain procedure, in
// which this component always gives way on an initialisation conflict. How a
// received block reaches it (joined when split, refused when damaged) is in
// KorvProtokollReceive.cpp.
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"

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
  // A missing or unexpected answer while receiving or awaiting an
  // acknowledgement is answered with our own NAK.
  const auto giveUpWithNak = [this] {
    LinkState_ = TLinkState::Idle;
    SendControl(kNak);
  };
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
      if (Block == nullptr) {
        IdleStep3964R();
      } else if (LastByteIs(*Block, kStx)) {
        LinkState_ = TLinkState::AckingStx;
        SendControl(kDle);
        LinkState_ = TLinkState::Receiving;
      }
      return;

    case TLinkState::AckingStx:
      if (Block == nullptr) {
        giveUpWithNak();
        StartAnswerTimer();
      }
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
        ++ConnectTries_;
        if (ConnectTries_ < kMaxConnectTries) {
          SendRequestStx(true);
          StartAnswerTimer();
        } else {
          giveUpWithNak();
          StopAnswerTimer();
          ReportError(kPlaceNoStxAnswer3964R, static_cast<std::uint32_t>(ConnectTries_),
                      "Keine Antwort auf Sendewunsch !", 0);
        }
      } else if (IsOnly(*Block, kDle) && StxAckIsAmbiguous()) {
        // Nothing is sent: the device's reception runs out on its own.
        LinkState_ = TLinkState::Idle;
        DropAmbiguousStxAck();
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
      if (Block == nullptr) {
        ++SendTries_;
        giveUpWithNak();
        StartAnswerTimer();
      } else if (FirstByteIs(*Block, kDle)) {
        SendTries_ = 0;
        DropHeadTelegram();
        if (!SendQueue_.empty() && Block->size() == 1) {
          LinkState_ = TLinkState::AwaitingStxAck;
          SendRequestStx(false);
        } else if (Block->size() == 2 && (*Block)[1] == kStx) {
          LinkState_ = TLinkState::Receiving;
          SendControl(kDle);
        } else {
          LinkState_ = TLinkState::Idle;
        }
      } else {
        ++SendTries_;
        giveUpWithNak();
      }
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
