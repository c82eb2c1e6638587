// The 3964R machine: the receive and timer tables of the plain procedure, in
// which this component always gives way on an initialisation conflict.
//
// A transport may split a telegram (a USB adapter's latency timer, a network
// segment): while a telegram is awaited, a block that is not yet a whole
// telegram is held for the character delay time, and what arrives meanwhile
// is joined to it before the telegram is judged.
#include <utility>

#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"

namespace quorlix {

namespace {

// The closing DLE ETX and one byte after it, where that DLE is not the second
// half of a doubled DLE in the data.
bool EndsTelegram(const std::vector<std::uint8_t>& Block) {
  const std::size_t n = Block.size();
  if (n < kBccEndingSize || Block[n - 3] != kDle || Block[n - 2] != kEtx) return false;
  std::size_t dles = 0;
  for (std::size_t i = n - 3; Block[i] == kDle; --i) {
    ++dles;
    if (i == 0) break;
  }
  return dles % 2 == 1;
}

bool AwaitsTelegram(TLinkState State) {
  return State == TLinkState::Receiving || State == TLinkState::ConflictReceiving;
}

}  // namespace

void TKorvProtokollCom::Receive3964R() {
  while (Link_ != nullptr && Link_->HasRxCluster()) {
    TBlock block = Link_->TakeRxCluster();
    StopAnswerTimer();
    if (Held_) {
      block.insert(block.begin(), Held_->begin(), Held_->end());
      DropHeld3964R();
    }
    // Blocks that already wait behind the start of a telegram are its rest.
    while (HoldsForRest3964R(block) && Link_->HasRxCluster()) {
      const TBlock rest = Link_->TakeRxCluster();
      block.insert(block.end(), rest.begin(), rest.end());
    }
    // Of several waiting blocks only the newest is judged.
    if (!Link_->HasRxCluster()) Step3964R(&block, true);
    if (LinkState_ != TLinkState::Offline) StartAnswerTimer();
  }
}

void TKorvProtokollCom::Tick3964R() {
  DropHeld3964R();
  Step3964R(nullptr, false);
}

// The character delay time passed without the rest: judge what there is.
void TKorvProtokollCom::CharDelayTick3964R() {
  CharDelayTimer_.SetEnabled(false);
  if (!Held_) return;
  const TBlock held = std::move(*Held_);
  Held_.reset();
  StopAnswerTimer();
  Step3964R(&held, false);
  if (LinkState_ != TLinkState::Offline) StartAnswerTimer();
}

bool TKorvProtokollCom::HoldsForRest3964R(const TBlock& Block) const {
  // A lone DLE in ConflictReceiving answers our STX; it is no telegram's start.
  return AwaitsTelegram(LinkState_) && !Block.empty() && Block.size() < kMaxHeldBytes &&
         !EndsTelegram(Block) && !(LinkState_ == TLinkState::ConflictReceiving && IsOnly(Block, kDle));
}

void TKorvProtokollCom::DropHeld3964R() {
  Held_.reset();
  CharDelayTimer_.SetEnabled(false);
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
  const auto holdForRest = [this, Block, RestMayFollow] {
    if (!RestMayFollow || !HoldsForRest3964R(*Block)) return false;
    Held_ = *Block;
    CharDelayTimer_.SetEnabled(true);
    return true;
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
