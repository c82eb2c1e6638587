// The component shell shared by every procedure: properties, queues,
// activation, the connection component's handlers and the dispatch of
// received blocks and timer ticks to the selected machine.
#include "KorvProtokollCom.h"

#include <algorithm>
#include <utility>

#include "KorvProtokollFraming.h"

namespace quorlix {

// Moves application data and received blocks between a connection component and the procedure
// chosen in Protokoll_. For 3964R and its plus variant SendData frames a telegram into SendQueue_
// and starts an idle machine if the queue was empty, while blocks and timer ticks enter through
// the handlers. Received data waits in RxQueue_ until the application takes it. The machines share
// the try counters, the quick-repeat flags and the answer timer. Changing the link or the
// procedure switches the component off, so it must be activated again afterwards.
TKorvProtokollCom::TKorvProtokollCom(TComponent* /*Owner*/)
    : AnswerTimer_(this), CharDelayTimer_(this), Self_(std::make_shared<TKorvProtokollCom*>(this)) {
  AnswerTimer_.SetInterval(static_cast<std::uint32_t>(WaitForAnswer3964RMs_));
  AnswerTimer_.OnTimer = [this](TObject*) { AnswerTimerTick(); };
  CharDelayTimer_.SetInterval(kCharDelayMs);
  CharDelayTimer_.OnTimer = [this](TObject*) { CharDelayTick(); };
}

// HookModemEvents was given the same shared Self_, so nulling its target lets a holder see that
// the component is gone. Each timer loses its callback before it is disabled, so no tick can enter
// a half-destroyed object.
TKorvProtokollCom::~TKorvProtokollCom() {
  *Self_ = nullptr;
  AnswerTimer_.OnTimer = nullptr;
  AnswerTimer_.SetEnabled(false);
  CharDelayTimer_.OnTimer = nullptr;
  CharDelayTimer_.SetEnabled(false);
}

// --- properties ---

void TKorvProtokollCom::SetVerbindung(TVerbindungsTyp Value) {
  if (Value == Verbindung_) return;
  // Must come before the assignment: SetActive reads the old Verbindung_ to decide whether the
  // link has to be switched off.
  SetActive(false);
  Verbindung_ = Value;
}

void TKorvProtokollCom::SetKorvModemCom(TKorvModemCom* Value) {
  if (Value == KorvModemCom_) return;
  SetActive(false);
  KorvModemCom_ = Value;
  // The former connection component keeps our handlers: both live as long as
  // their owner, and another protocol component may have taken it over since.
  ModemLink_.reset();
  // Link_ may have pointed into the ModemLink_ just released; with a null Value it would otherwise
  // dangle.
  Link_ = nullptr;
  if (Value == nullptr) return;
  ModemLink_ = MakeModemLink(*Value);
  Link_ = ModemLink_.get();
  HookModemEvents(*Value, Self_);
}

// The link is not owned: the caller keeps it alive until another one replaces it. No handlers are
// hooked here, unlike in SetKorvModemCom.
void TKorvProtokollCom::SetLink(TKorvProtokollLink* Link) {
  if (Link == Link_) return;
  SetActive(false);
  KorvModemCom_ = nullptr;
  ModemLink_.reset();
  Link_ = Link;
}

void TKorvProtokollCom::SetProtokoll(TProtokoll Value) {
  if (Value == Protokoll_) return;
  // Runs under the old procedure, whose try counters SetActive resets only for 3964R and its plus
  // variant.
  SetActive(false);
  Protokoll_ = Value;
}

// The queues are emptied on switching on, not off, so telegrams received before a switch-off can
// still be collected. The machine states are not set here; the connect and disconnect handlers do
// that.
void TKorvProtokollCom::SetActive(bool Value) {
  if (Value == Active_) return;
  if (Value) {
    SendQueue_.clear();
    RxQueue_.clear();
    // A transmission cut off by the last switch-off is no end of a queue.
    ReadyPending_ = false;
    TelegramsRepeated_ = 0;
    NaksSeen_ = 0;
  } else {
    StopAnswerTimer();
  }
  DropHeld();
  ForgetQuickRepeat();
  if (Protokoll_ == TProtokoll::p3964R || Protokoll_ == TProtokoll::p3964RPlus) {
    // A SendTries_ left at its limit would keep IdleStepStartsTransmission from starting anything.
    ConnectTries_ = 0;
    SendTries_ = 0;
  }
  if (Verbindung_ == TVerbindungsTyp::vbtModem && Link_ != nullptr) Link_->SetActive(Value);
  Active_ = Value;
}

void TKorvProtokollCom::SetP3964RPBlockModeRecieveEnd(bool Value) {
  // True is kept only while a block is being received; in any other state the flag becomes false,
  // whatever Value says.
  BlockModeRecieveEnd_ = PlusState_ == TPlusState::BlockReceiving && Value;
}

void TKorvProtokollCom::SetP3964RPBlockModeSendRequest(bool Value) {
  BlockModeSendRequest_ = !BlockModeSendLock_ && Value;
}

void TKorvProtokollCom::SetP3964RPBlockModeSendLock(bool Value) {
  BlockModeSendLock_ = Value;
  // Locking withdraws a waiting request, and unlocking does not bring it back.
  if (BlockModeSendLock_) SetP3964RPBlockModeSendRequest(false);
}

void TKorvProtokollCom::SetP3964RPBlockModeRecieveLock(bool Value) {
  BlockModeRecieveLock_ = Value;
  // Asks for the end of a block reception in progress; outside BlockReceiving the setter stores
  // false.
  if (BlockModeRecieveLock_) SetP3964RPBlockModeRecieveEnd(true);
}

void TKorvProtokollCom::SetWaitForAnswer3964R(std::int32_t ValueMs) {
  StopAnswerTimer();
  WaitForAnswer3964RMs_ = ValueMs;
  // A negative interval never ticks, like zero.
  AnswerTimer_.SetInterval(static_cast<std::uint32_t>(std::max(ValueMs, 0)));
}

// --- operations for the application ---

void TKorvProtokollCom::SendData(const std::uint8_t* Data, std::uint32_t Count) {
  SendData(Data == nullptr ? std::span<const std::uint8_t>() : std::span(Data, Count));
}

void TKorvProtokollCom::SendData(std::span<const std::uint8_t> Data) {
  switch (Protokoll_) {
    case TProtokoll::pNone:
      WriteRaw(Data);
      return;
    case TProtokoll::p3964R:
    case TProtokoll::p3964RPlus: {
      // The queue holds finished frames, so a repeat sends the same bytes without framing them
      // again.
      SendQueue_.push_back(std::make_unique<TKorvProtokollCluster>(Frame3964R(Data)));
      // Only the first telegram in an empty queue starts a machine here; later ones are left to
      // the machine's own steps.
      if (SendQueue_.size() != 1) return;
      if (Protokoll_ == TProtokoll::p3964R && LinkState_ == TLinkState::Idle) IdleStep3964R();
      if (Protokoll_ == TProtokoll::p3964RPlus && PlusState_ == TPlusState::Idle) IdleStepPlus();
      return;
    }
    case TProtokoll::p3964RStream:
      return;
    case TProtokoll::pHDLCNRM:
      SendHdlcNrm(Data);
      return;
  }
}

void TKorvProtokollCom::SendString(std::string_view Text) {
  SendData(std::span(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()));
}

std::uint32_t TKorvProtokollCom::RxClusterSize() const {
  return RxQueue_.empty() ? 0 : RxQueue_.front()->GetSize();
}

std::vector<std::uint8_t> TKorvProtokollCom::TakeRxCluster(std::uint32_t& Size) {
  std::vector<std::uint8_t> bytes = TakeRxCluster();
  Size = static_cast<std::uint32_t>(bytes.size());
  return bytes;
}

// Gives an empty vector when nothing waits. The cluster leaves the queue before its buffer is
// handed over, so the bytes belong to the caller alone.
std::vector<std::uint8_t> TKorvProtokollCom::TakeRxCluster() {
  if (RxQueue_.empty()) return {};
  std::unique_ptr<TKorvProtokollCluster> oldest = std::move(RxQueue_.front());
  RxQueue_.pop_front();
  return oldest->TakeData();
}

// --- handlers installed in the connection component ---

namespace {
void Raise(const TNotifyEvent& Event, TObject* Sender) {
  if (Event) Event(Sender);
}
}  // namespace

void TKorvProtokollCom::KorvModemComConnectEvent(TObject* Sender) {
  switch (Protokoll_) {
    case TProtokoll::p3964R:
      DropHeld();
      ForgetQuickRepeat();
      LinkState_ = TLinkState::Idle;
      // Started after the state is Idle and the quick repeat is forgotten, since both decide the
      // interval. Telegrams queued while offline wait for the timer's step.
      StartAnswerTimer();
      break;
    case TProtokoll::p3964RPlus:
      DropHeld();
      ForgetQuickRepeat();
      PlusState_ = TPlusState::Idle;
      StartAnswerTimer();
      break;
    case TProtokoll::pNone:
    case TProtokoll::p3964RStream:
    case TProtokoll::pHDLCNRM:
      break;
  }
  Raise(OnModemConnectEvent, Sender);
}

// SendQueue_ and the try counters are not reset here; only the state, the held block and the timer
// are.
void TKorvProtokollCom::KorvModemComDisconnectEvent(TObject* Sender) {
  switch (Protokoll_) {
    case TProtokoll::p3964R:
      DropHeld();
      LinkState_ = TLinkState::Offline;
      StopAnswerTimer();
      break;
    case TProtokoll::p3964RPlus:
      DropHeld();
      PlusState_ = TPlusState::Offline;
      StopAnswerTimer();
      break;
    case TProtokoll::pNone:
    case TProtokoll::p3964RStream:
    case TProtokoll::pHDLCNRM:
      break;
  }
  Raise(OnModemDisconnectEvent, Sender);
}

void TKorvProtokollCom::KorvModemComDataRecieveEvent(TObject* Sender) {
  switch (Protokoll_) {
    case TProtokoll::pNone:
      ReceiveTransparent();
      break;
    case TProtokoll::p3964R:
    case TProtokoll::p3964RPlus:
      ReceiveFramed();
      break;
    case TProtokoll::p3964RStream:
    case TProtokoll::pHDLCNRM:
      break;  // the blocks stay with the connection component
  }
  Raise(OnModemDataRecieveEvent, Sender);
}

void TKorvProtokollCom::KorvModemComErrorTransmitEvent(TObject* Sender, std::uint32_t Place,
                                                       std::uint32_t Code, const std::string& Msg,
                                                       std::uint8_t Noise) {
  // The details reach the application only through this report, and only when Noise is 0; the
  // event raised next carries just the sender.
  ReportError(Place, Code, Msg, Noise);
  Raise(OnModemErrorTransmitEvent, Sender);
}

// --- raisers ---

void TKorvProtokollCom::SuccessfulReadyEvent(TObject* Sender) {
  Raise(OnSuccessfulReadyEvent, Sender);
}
void TKorvProtokollCom::DataRecieveEvent(TObject* Sender) {
  Raise(OnDataRecieveEvent, Sender);
}
void TKorvProtokollCom::ErrorAbortEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                        const std::string& Msg, std::uint8_t Noise) {
  if (OnErrorAbortEvent) OnErrorAbortEvent(Sender, Place, Code, Msg, Noise);
}

// --- shared by the procedures ---

void TKorvProtokollCom::WriteRaw(const std::uint8_t* Data, std::uint32_t Count) {
  if (Link_ == nullptr) return;
  // Only the unframed procedure writes whatever the connection state; the
  // machines notice a dropped byte through their time-outs.
  if (Protokoll_ != TProtokoll::pNone && !Link_->Connected()) return;
  Link_->SendData(Data, Count);
}

void TKorvProtokollCom::ReportError(std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                                    std::uint8_t Noise) {
  if (Noise == 0) ErrorAbortEvent(this, Place, Code, Msg, Noise);
}

// Chooses the interval anew at each start, so callers set the state and the quick-repeat flag
// first. The quick pause applies only while QuickRepeatWaits holds, and never exceeds the full
// answer time.
void TKorvProtokollCom::StartAnswerTimer() {
  const auto fullMs = static_cast<std::uint32_t>(std::max(WaitForAnswer3964RMs_, 0));
  // An interval of 0 never ticks, and a quick pause outlasting a shorter
  // interval would be no quick one.
  AnswerTimer_.SetInterval(QuickRepeatWaits() && fullMs > 0 ? std::min(kQuickRepeatMs, fullMs) : fullMs);
  AnswerTimer_.SetEnabled(true);
}

void TKorvProtokollCom::AnswerTimerTick() {
  switch (Protokoll_) {
    case TProtokoll::p3964R:
    case TProtokoll::p3964RPlus:
      // The rest of a split block did not come in time, so the held part must not be joined to a
      // later one.
      DropHeld();
      // A null block is how the machines recognise a tick.
      Step(nullptr, false);
      break;
    case TProtokoll::pNone:
    case TProtokoll::p3964RStream:
    case TProtokoll::pHDLCNRM:
      break;
  }
}

// Takes the marked cluster off the link and discards it, so the next look sees the one behind it.
// Link_ must not be null here.
bool TKorvProtokollCom::TakeDamageMark() {
  if (!Link_->RxClusterDamaged()) return false;
  Link_->TakeRxCluster();
  return true;
}

void TKorvProtokollCom::ReceiveTransparent() {
  // Link_ is tested in each round because the receive handler may replace or remove the link.
  while (Link_ != nullptr && Link_->HasRxCluster()) {
    TBlock block = Link_->TakeRxCluster();
    // An empty block carries nothing, and a consumer that drains by size
    // would stop in front of it.
    if (block.empty()) continue;
    // Queued before the event, so the handler can already take the block.
    RxQueue_.push_back(std::make_unique<TKorvProtokollCluster>(std::move(block)));
    DataRecieveEvent(this);
  }
}

// The telegram stays at the head of the queue for a possible repeat until DropHeadTelegram removes
// it.
bool TKorvProtokollCom::SendHeadTelegram() {
  if (SendQueue_.empty()) return false;
  // A copy: the write may complete at once and run handlers that queue more.
  const std::span<const std::uint8_t> head = SendQueue_.front()->Bytes();
  WriteRaw(TBlock(head.begin(), head.end()));
  return true;
}

void TKorvProtokollCom::DropHeadTelegram() {
  if (!SendQueue_.empty()) SendQueue_.pop_front();
  // The next telegram gets its own allowance of quick repeats.
  ForgetQuickRepeat();
}

TKorvProtokollCom::TBlock TKorvProtokollCom::Unpack(TBlock Block, std::size_t EndingSize) {
  // Bounded by the block's size: cutting 3 bytes from a block of 2 leaves 0 instead of wrapping
  // round.
  Block.resize(Block.size() - std::min(EndingSize, Block.size()));
  if (!UndoubleDle(Block)) SendControl(kNak);
  return Block;
}

void TKorvProtokollCom::QueueReceived(TBlock Data) {
  if (!Data.empty()) RxQueue_.push_back(std::make_unique<TKorvProtokollCluster>(std::move(Data)));
}

bool TKorvProtokollCom::IdleStepStartsTransmission() const {
  return !SendQueue_.empty() && SendTries_ < kMaxSendTries;
}

void TKorvProtokollCom::StartTransmission() {
  // The quick pause is used up; left set, it would shorten a later idle wait.
  QuickRepeatDue_ = false;
  // Lets FinishIdleStep announce success once the queue has run empty.
  ReadyPending_ = true;
  SendRequestStx(false);
  StartAnswerTimer();
}

void TKorvProtokollCom::SendRequestStx(bool Repeated) {
  // Counts the STX sent for one request: 1 for the first, then 2, 3 and so on for repeats.
  RequestStx_ = Repeated ? RequestStx_ + 1 : 1;
  SendControl(kStx);
}

void TKorvProtokollCom::CountFailedTransmission() {
  ++SendTries_;
  // A failure counts as a repeat only if another try follows: were the limit 3, the first two
  // would count and the third would not.
  if (SendTries_ < kMaxSendTries) ++TelegramsRepeated_;
}

void TKorvProtokollCom::ArmQuickRepeat() {
  // Applies after the first failure only, so CountFailedTransmission has to run before this.
  if (SendTries_ == 1 && !SendQueue_.empty()) QuickRepeatDue_ = true;
}

void TKorvProtokollCom::ArmQuickRequest() {
  // The count is not reset by a new transmission, only by ForgetQuickRepeat, which limits the
  // quick requests in a row.
  if (QuickRequests_ >= kMaxQuickRequests || SendQueue_.empty()) return;
  ++QuickRequests_;
  QuickRepeatDue_ = true;
}

bool TKorvProtokollCom::QuickRepeatWaits() const {
  if (!QuickRepeatDue_) return false;
  // Only the selected procedure's state is looked at; the other machine's may be out of date.
  return Protokoll_ == TProtokoll::p3964RPlus ? PlusState_ == TPlusState::Idle
                                              : LinkState_ == TLinkState::Idle;
}

void TKorvProtokollCom::ForgetQuickRepeat() {
  QuickRepeatDue_ = false;
  QuickRequests_ = 0;
}

void TKorvProtokollCom::DropAmbiguousStxAck() {
  CountFailedTransmission();
  // The device is there; only its answer came late.
  ConnectTries_ = 0;
  RequestStx_ = 0;
}

void TKorvProtokollCom::FinishIdleStep(std::uint32_t SendFailedPlace) {
  if (SendTries_ >= kMaxSendTries) {
    ReadyPending_ = false;
    ReportError(SendFailedPlace, static_cast<std::uint32_t>(SendTries_), "Senden nicht erfolgreich !", 0);
  }
  if (SendQueue_.empty() && ReadyPending_) {
    // Cleared before the event: a handler that calls SendData may start a transmission that sets
    // the flag again, and clearing it afterwards would lose that queue's own success event.
    ReadyPending_ = false;
    SuccessfulReadyEvent(this);
  }
}

}  // namespace quorlix
