// How both machines take what the line delivers, 3964R and block mode alike.
//
// A transport may split a telegram (a USB adapter's latency timer, a network
// segment): while a telegram is awaited, a block that is not yet a whole
// telegram is held for the character delay time, and what arrives meanwhile
// is joined to it before the telegram is judged.
//
// Input the line marked as damaged (parity or framing error, break, overrun)
// makes the telegram it belongs to invalid, joined or not: it is refused with
// NAK at once and the partner repeats it. Where the line cannot mark damage
// (a pseudo-terminal, a raw network port) the block check is all there is,
// and the XOR of a 3964R telegram cannot see a lost byte 00 or a pair of
// equal bytes.
#include <utility>

#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollStates.h"

namespace quorlix {

bool TKorvProtokollCom::AwaitsTelegram() const {
  switch (Protokoll_) {
    case TProtokoll::p3964R:
      return LinkState_ == TLinkState::Receiving || LinkState_ == TLinkState::ConflictReceiving;
    case TProtokoll::p3964RPlus:
      return PlusState_ == TPlusState::Receiving || PlusState_ == TPlusState::ConflictReceiving ||
             PlusState_ == TPlusState::BlockReceiving;
    case TProtokoll::pNone:
    case TProtokoll::p3964RStream:
    case TProtokoll::pHDLCNRM:
      break;
  }
  return false;
}

bool TKorvProtokollCom::MachineOffline() const {
  return Protokoll_ == TProtokoll::p3964RPlus ? PlusState_ == TPlusState::Offline
                                              : LinkState_ == TLinkState::Offline;
}

void TKorvProtokollCom::Step(const TBlock* Block, bool RestMayFollow) {
  if (Protokoll_ == TProtokoll::p3964RPlus) {
    StepPlus(Block, RestMayFollow);
  } else {
    Step3964R(Block, RestMayFollow);
  }
}

void TKorvProtokollCom::ReceiveFramed() {
  while (Link_ != nullptr && Link_->HasRxCluster()) {
    if (TakeDamageMark()) {
      if (AwaitsTelegram()) RefuseDamaged();
      continue;
    }
    TBlock block = Link_->TakeRxCluster();
    StopAnswerTimer();
    if (Held_) {
      block.insert(block.begin(), Held_->begin(), Held_->end());
      DropHeld();
    }
    // Blocks that already wait behind the start of a telegram are its rest.
    while (HoldsForRest(block) && Link_->HasRxCluster() && !Link_->RxClusterDamaged()) {
      const TBlock rest = Link_->TakeRxCluster();
      block.insert(block.end(), rest.begin(), rest.end());
    }
    // Of several waiting blocks only the newest is judged; a damage mark
    // behind this one is no block, and damage after it does not spoil it.
    if (!Link_->HasRxCluster() || Link_->RxClusterDamaged()) Step(&block, true);
    if (!MachineOffline()) StartAnswerTimer();
  }
}

// The telegram being received is spoiled: NAK, and the partner repeats it.
// Within a block-mode series only that telegram is repeated.
void TKorvProtokollCom::RefuseDamaged() {
  DropHeld();
  if (Protokoll_ == TProtokoll::p3964RPlus) {
    if (PlusState_ != TPlusState::BlockReceiving) PlusState_ = TPlusState::Idle;
  } else {
    LinkState_ = TLinkState::Idle;
  }
  SendControl(kNak);
  StartAnswerTimer();
}

// The character delay time passed without the rest: judge what there is.
void TKorvProtokollCom::CharDelayTick() {
  CharDelayTimer_.SetEnabled(false);
  if (!Held_) return;
  const TBlock held = std::move(*Held_);
  Held_.reset();
  StopAnswerTimer();
  Step(&held, false);
  if (!MachineOffline()) StartAnswerTimer();
}

bool TKorvProtokollCom::HoldsForRest(const TBlock& Block) const {
  if (!AwaitsTelegram() || Block.empty() || Block.size() >= kMaxHeldBytes) return false;
  if (Protokoll_ == TProtokoll::p3964RPlus) {
    // DLE ETX and one byte may also be the start of a CRC-32 ending: only a
    // block check that holds ends the telegram, or the toggle block.
    if (HasBccEnding(Block) || HasCrc32Ending(Block) || IsToggleBlock(Block)) return false;
  } else if (EndsTelegram(Block)) {
    return false;
  }
  // A lone DLE while in conflict answers our STX; it is no telegram's start.
  const bool conflict =
      LinkState_ == TLinkState::ConflictReceiving || PlusState_ == TPlusState::ConflictReceiving;
  return !(conflict && IsOnly(Block, kDle));
}

bool TKorvProtokollCom::HoldForRest(const TBlock& Block) {
  if (!HoldsForRest(Block)) return false;
  Held_ = Block;
  CharDelayTimer_.SetEnabled(true);
  return true;
}

void TKorvProtokollCom::DropHeld() {
  Held_.reset();
  CharDelayTimer_.SetEnabled(false);
}

}  // namespace quorlix
