// The 3964R machine: the receive and timer tables of the plain procedure, in
// which this component always gives way on an initialisation conflict.
#include <utility>

#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"

namespace quorlix {

void TKorvProtokollCom::Receive3964R() {
  while (Link_ != nullptr && Link_->HasRxCluster()) {
    TBlock block = Link_->TakeRxCluster();
    StopAnswerTimer();
    // Of several waiting blocks only the newest is judged.
    if (!Link_->HasRxCluster()) Step3964R(&block);
    if (LinkState_ != TLinkState::Offline) StartAnswerTimer();
  }
}

void TKorvProtokollCom::Tick3964R() {
  Step3964R(nullptr);
}

void TKorvProtokollCom::IdleStep3964R() {
  if (IdleStepStartsTransmission()) {
    LinkState_ = TLinkState::AwaitingStxAck;
    StartTransmission();
  }
  FinishIdleStep(kPlaceSendFailed3964R);
}

void TKorvProtokollCom::Step3964R(const TBlock* Block) {
  // A missing or unexpected answer while receiving or awaiting an
  // acknowledgement is answered with our own NAK.
  const auto giveUpWithNak = [this] {
    LinkState_ = TLinkState::Idle;
    SendControl(kNak);
  };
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
      } else if (HasBccEnding(*Block)) {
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
          SendControl(kStx);
          StartAnswerTimer();
        } else {
          giveUpWithNak();
          StopAnswerTimer();
          ReportError(kPlaceNoStxAnswer3964R, static_cast<std::uint32_t>(ConnectTries_),
                      "Keine Antwort auf Sendewunsch !", 0);
        }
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
          SendControl(kStx);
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
      } else if (HasBccEnding(*Block)) {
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
