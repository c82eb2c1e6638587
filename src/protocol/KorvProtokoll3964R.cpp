// The 3964R machine: the receive and timer tables of the plain procedure, in
// which this component always gives way on an initialisation conflict. How a
// received block reaches it (joined when split, refused when damaged) is in
// KorvProtokollReceive.cpp.
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollStates.h"

namespace quorlix {

void TKorvProtokollCom::IdleStep3964R() {
  if (IdleStepStartsTransmission()) {
    LinkState_ = TLinkState::AwaitingStxAck;
    StartTransmission();
  }
  FinishIdleStep(kPlaceSendFailed3964R);
}

void TKorvProtokollCom::Step3964R(const TBlock* Block, bool RestMayFollow) {
  // Only a block whose DLE ETX is not itself data ends a 3964R telegram.
  const auto isTelegram = [Block] { return EndsTelegram(*Block) && HasBccEnding(*Block); };

  switch (LinkState_) {
    case TLinkState::Offline:
      StepOffline(Block);
      return;

    case TLinkState::Idle:
      StepIdle(LinkState_, Block, &TKorvProtokollCom::IdleStep3964R);
      return;

    case TLinkState::AckingStx:
      StepAckingStx(LinkState_, Block);
      return;

    case TLinkState::AwaitingTelegramAck:
      StepAwaitingTelegramAck(LinkState_, Block);
      return;

    case TLinkState::Receiving:
      if (TicksOrHolds(LinkState_, Block, RestMayFollow)) return;
      if (isTelegram()) {
        AcceptTelegram(LinkState_, *Block, kBccEndingSize);
      } else {
        GiveUpWithNak(LinkState_);
      }
      return;

    case TLinkState::AwaitingStxAck:
      StepAwaitingStxAck(LinkState_, Block, kPlaceNoStxAnswer3964R,
                         [this] { SendHeadTelegramIn(LinkState_, TLinkState::AwaitingTelegramAck); });
      return;

    case TLinkState::ConflictReceiving:
      if (TicksOrHolds(LinkState_, Block, RestMayFollow)) return;
      if (isTelegram()) {
        AcceptTelegram(LinkState_, *Block, kBccEndingSize);
      } else {
        SendOnLateStxAck(LinkState_, *Block);
      }
      return;
  }
}

}  // namespace quorlix
