// The connection component: switching a direct or modem line on and off, the
// Hayes dial and hang-up, sending and receiving blocks, line reports turned
// into its error event. Its communication log is in KorvModemLog.cpp.
#include "KorvModemCom.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <utility>

#include "KorvEvents.h"
#include "KorvModemLog.h"
#include "KorvPlaces.h"
#include "KorvSerialCom.h"
#include "KorvSystem.h"

namespace quorlix {

namespace {

// Longest wait for outstanding writes at each step of a hang-up. WaitForHangUp also uses it as the
// full pause between "ATH0" and closing the port.
constexpr std::uint32_t HangUpPauseMs = 1000;
// The silence a Hayes modem needs before and after "+++" to take it as the
// escape (register S12, 50 fiftieths of a second).
constexpr std::int64_t EscapeGuardMs = 1000;

// What a Hayes modem says when it is no longer in a call's data mode: the
// loss of the carrier, or the answers of command mode (after an escape in
// the data, to what it now takes for commands).
constexpr const char* kCallLostWords[] = {"NO CARRIER"};
constexpr const char* kCommandModeLines[] = {"\r\nOK\r\n", "\r\nERROR\r\n"};
constexpr std::size_t kModemTailLength = 12;

struct TLineStatusText {
  TComStateFlag Flag;
  const char* Text;
};

// KorvSerialComComStat walks this table from top to bottom, so the row order is the order of the
// sentences in a report. A flag without a row is not reported.
constexpr TLineStatusText LineStatusTexts[] = {
    {TComStateFlag::fCtlHold, "Übertragung wartet auf CTS-Signal (clear-to-send) "},
    {TComStateFlag::fDsrHold, "Übertragung wartet auf DSR-Signal (data-set-ready) "},
    {TComStateFlag::fRlsHold, "Übertragung wartet auf RLS-Signal (receive-line-signal detect) "},
    {TComStateFlag::fXoffHold, "Übertragung wartet da XOff-Zeichen empfangen wurde "},
    {TComStateFlag::fXOffSent, "Übertragung wartet da XOff-Zeichen gesendet wurde "},
    {TComStateFlag::fEof, "Ein EOF-Zeichen (end-of-file) wurde empfangen "},
    {TComStateFlag::fTxim,
     "Es wurde mittels der TransmitComChar-Funktion ein Zeichen in die Sende-Queue gestellt. "},
};

// Clears a flag when the scope ends, however it ends.
class TFlagScope {
 public:
  // The destructor writes false, not the earlier value, so two scopes on the same flag must not
  // nest. SetActive keeps to this by returning while Switching_ is set.
  explicit TFlagScope(bool& flag) : Flag_(flag) { Flag_ = true; }
  ~TFlagScope() { Flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& Flag_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TKorvModemCluster

TKorvModemCluster::TKorvModemCluster(std::unique_ptr<std::uint8_t[]> Data, std::uint32_t Count)
    : Data_(Count == 0 ? nullptr : std::move(Data)), Count_(Data_ ? Count : 0) {}

// Null or empty input gives a cluster with no bytes, not a null pointer, so StartNextPending can
// use a queued entry without testing it.
std::unique_ptr<TKorvModemCluster> TKorvModemCluster::CopyOf(const std::uint8_t* Data, std::uint32_t Count) {
  if (Data == nullptr || Count == 0) return std::make_unique<TKorvModemCluster>(nullptr, 0);
  auto buffer = std::make_unique<std::uint8_t[]>(Count);
  std::memcpy(buffer.get(), Data, Count);
  return std::make_unique<TKorvModemCluster>(std::move(buffer), Count);
}

// Dest must have room for Count() bytes; the size is not passed and cannot be checked here.
void TKorvModemCluster::CopyTo(std::uint8_t* Dest) const {
  if (Dest == nullptr || Count_ == 0) return;
  std::memcpy(Dest, Data_.get(), Count_);
}

std::string TKorvModemCluster::AsString() const {
  if (Count_ == 0) return {};
  return std::string(reinterpret_cast<const char*>(Data_.get()), Count_);
}

std::string TKorvModemCluster::HexText() const {
  // The qualified name picks the free function; a plain HexText would find this member, which
  // takes no arguments.
  return quorlix::HexText(Data_.get(), Count_);
}

// ---------------------------------------------------------------------------
// TKorvModemCom: settings

TKorvModemCom::TKorvModemCom(TComponent* Owner)
    : Owner_(Owner), Self_(std::make_shared<TKorvModemCom*>(this)) {}

TKorvModemCom::~TKorvModemCom() = default;

void TKorvModemCom::SetPCSchnittstelle(TPCSchnittstellenTyp Value) {
  SetActive(false);
  PCSchnittstelle_ = Value;
}

void TKorvModemCom::SetAnschlussTyp(TAnschlussTyp Value) {
  // Must run before the new type is stored: SetActive chooses the way to switch off from
  // AnschlussTyp_, and a modem connection has to be ended by the modem sequence.
  SetActive(false);
  AnschlussTyp_ = Value;
}

void TKorvModemCom::SetWahlverfahren(TWahlverfahren Value) {
  SetActive(false);
  Wahlverfahren_ = Value;
}

void TKorvModemCom::SetMaxProtokollAnzahl(std::int32_t Value) {
  MaxProtokollAnzahl_ = Value < 0 ? 0 : Value;
}

void TKorvModemCom::SetKorvSerialCom(TKorvSerialCom* Value) {
  KorvSerialCom_ = Value;
  if (Value == nullptr) return;
  // The handlers hold this weak reference and not the component itself. Locking it fails once the
  // component is gone, and the event then does nothing.
  std::weak_ptr<TKorvModemCom*> self = Self_;
  // The events this component acts on go to its handlers.
  const THandledEvent<TKorvSerialCom, TKorvModemCom> handled[] = {
      {&TKorvSerialCom::OnComStat, &TKorvModemCom::KorvSerialComComStat},
      {&TKorvSerialCom::OnWriteDone, &TKorvModemCom::KorvSerialComWriteDone},
      {&TKorvSerialCom::OnRxClusterEvent, &TKorvModemCom::KorvSerialComRxClusterEvent},
      {&TKorvSerialCom::OnRLSDEvent, &TKorvModemCom::KorvSerialComRLSDEvent},
  };
  // The others it only re-publishes under its own names.
  const TRelayedEvent<TKorvSerialCom, TKorvModemCom> relayed[] = {
      {&TKorvSerialCom::OnComEvent, &TKorvModemCom::OnComComEvent},
      {&TKorvSerialCom::OnRxCharEvent, &TKorvModemCom::OnComRxCharEvent},
      {&TKorvSerialCom::OnTxQueueEmptyEvent, &TKorvModemCom::OnComTxQueueEmptyEvent},
      {&TKorvSerialCom::OnBreakEvent, &TKorvModemCom::OnComBreakEvent},
      {&TKorvSerialCom::OnCTSEvent, &TKorvModemCom::OnComCTSEvent},
      {&TKorvSerialCom::OnDSREvent, &TKorvModemCom::OnComDSREvent},
      {&TKorvSerialCom::OnLineErrorEvent, &TKorvModemCom::OnComLineErrorEvent},
      {&TKorvSerialCom::OnRingEvent, &TKorvModemCom::OnComRingEvent},
      {&TKorvSerialCom::OnRxEventCharEvent, &TKorvModemCom::OnComRxEventCharEvent},
  };
  WireEvents(*Value, self, handled, relayed);
  // Wired by hand because it carries the report's details as well as the sender.
  Value->OnProcessError = [self](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                 const std::string& Msg, std::uint8_t Noise) {
    if (auto me = self.lock()) (*me)->KorvSerialComProcessError(Sender, Place, Code, Msg, Noise);
  };
}

// A missing serial component counts as a closed port. TransmitData relies on this when it uses
// KorvSerialCom_ without a test of its own.
bool TKorvModemCom::SerialActive() const {
  return KorvSerialCom_ != nullptr && KorvSerialCom_->Active();
}

// ---------------------------------------------------------------------------
// Switching and the connection state

void TKorvModemCom::SetActive(bool Value) {
  // A handler that switches while a switch is under way (an error report
  // during the open, a disconnect handler) must not start a second sequence.
  if (Value == Active_ || Switching_) return;
  TFlagScope switching(Switching_);
  CarrierLost_ = false;
  ModemTail_.clear();
  if (Value) {
    TxPending_.clear();
    RxQueue_.clear();
    RxDamage_.assign(1, false);
    // A write lost by an earlier session must not hold back this one's blocks.
    WriteInProgress_ = 0;
    WriteOutstanding_ = false;
  }
  switch (AnschlussTyp_) {
    case TAnschlussTyp::astDirekt:
      SwitchDirect(Value);
      break;
    case TAnschlussTyp::astModem:
      if (Value)
        SwitchModemOn();
      else
        SwitchModemOff();
      break;
  }
}

// On a direct line the connection follows the port. The state is read back after switching, so a
// port that did not open leaves Active_ false and raises DisconnectEvent. SetConnected runs before
// Active_ is stored, so its handlers still see the old Active().
void TKorvModemCom::SwitchDirect(bool Value) {
  if (KorvSerialCom_ != nullptr) KorvSerialCom_->SetActive(Value);
  const bool open = SerialActive();
  SetConnected(open);
  Active_ = open;
}

// Sends the set-up and dial commands but does not connect. Connected_ follows later, from
// "CONNECT" in the received data or from the carrier. Commands given while a write is in progress
// wait in TxPending_ and leave in this order.
void TKorvModemCom::SwitchModemOn() {
  if (KorvSerialCom_ != nullptr) KorvSerialCom_->SetActive(true);
  // The reset to factory settings has to come before IniString_, whose settings it would otherwise
  // undo.
  if (ResetModem_) TransmitText("AT&F\r\n");
  if (!IniString_.empty()) TransmitText(IniString_ + "\r\n");
  switch (Wahlverfahren_) {
    case TWahlverfahren::wvfTon:
      // ATDT dials with tones, ATDP below with pulses. With TeleNummer_ "123" the line sent is
      // "ATDT123".
      TransmitText("ATDT" + TeleNummer_ + "\r\n");
      break;
    case TWahlverfahren::wvfImpuls:
      TransmitText("ATDP" + TeleNummer_ + "\r\n");
      break;
  }
  Active_ = true;
}

// While connected the modem treats what it gets as data, so it must be escaped to command mode
// before "ATH0" works. Without a connection the escape is skipped and "ATH0" goes out directly.
void TKorvModemCom::SwitchModemOff() {
  if (Connected_) {
    // The escape counts only with the modem's guard time of silence on
    // either side; without it "+++" and the hang-up command are just data.
    LetWritesComplete(QDeadlineTimer(HangUpPauseMs, Qt::PreciseTimer));
    KeepSilence();
    // Sent without a line end, since further characters would break the silence that must follow.
    // The wait after it lets the escape leave first, so that KeepSilence measures from its end.
    TransmitText("+++");
    LetWritesComplete(QDeadlineTimer(HangUpPauseMs, Qt::PreciseTimer));
    KeepSilence();
  }
  TransmitText("ATH0\r\n");
  // Comes before the port is closed, so disconnect handlers run with the port still open and
  // Active() still true. Clearing Connected_ also keeps the completion of "ATH0" from raising
  // DataSendEvent.
  SetConnected(false);
  WaitForHangUp();
  if (KorvSerialCom_ != nullptr) KorvSerialCom_->SetActive(false);
  Active_ = false;
}

// Waits the whole pause however soon the writes finish. If "ATH0" is out after 200 ms, the
// remaining 800 ms are slept, which gives the modem time to act before the port closes.
void TKorvModemCom::WaitForHangUp() {
  const QDeadlineTimer pause(HangUpPauseMs, Qt::PreciseTimer);
  LetWritesComplete(pause);
  const auto restMs = pause.remainingTime();
  if (restMs > 0) Sleep(static_cast<std::uint32_t>(restMs));
}

// Lets the write completions in, so that what was sent actually leaves before
// the next step; nothing else may reconnect meanwhile.
void TKorvModemCom::LetWritesComplete(const QDeadlineTimer& deadline) {
  // With nothing outstanding or the port closed, no completion would come to end the loop, and the
  // wait would last until the deadline for nothing.
  if (SendPathIdle() || !SerialActive() || deadline.hasExpired()) return;
  // The loop also delivers received data and carrier events; SetConnected(true) ignores them while
  // this flag is set.
  TFlagScope hangingUp(HangingUp_);
  QEventLoop loop;
  // Lets KorvSerialComWriteDone and TransmitData end the wait early once the send path is idle. It
  // points to a local object, so it must be cleared before this method returns.
  HangUpLoop_ = &loop;
  // Ends the wait at the deadline if the writes do not finish. The loop is the receiver, so a
  // timer still running when the loop is destroyed calls nothing.
  QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  HangUpLoop_ = nullptr;
}

// Counts from the completion of the last write, not from its hand-over. If that was 300 ms ago,
// 700 ms are slept; after 1000 ms or more there is no pause.
void TKorvModemCom::KeepSilence() {
  const auto quietMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - LastWriteEnd_)
          .count();
  if (quietMs < EscapeGuardMs) Sleep(static_cast<std::uint32_t>(EscapeGuardMs - quietMs));
}

void TKorvModemCom::SetConnected(bool Value) {
  // A request to connect while the port is closed falls through to the lower part and is handled
  // as a disconnect.
  if (Value && SerialActive()) {
    // "CONNECT" and the carrier may both report the same connection; only the first raises
    // ConnectEvent.
    if (Connected_ || HangingUp_) return;
    Connected_ = true;
    ConnectEvent(this);
    return;
  }
  Connected_ = false;
  DisconnectEvent(this);
}

// ---------------------------------------------------------------------------
// Sending

void TKorvModemCom::SendData(const std::uint8_t* Data, std::uint32_t Count) {
  static constexpr std::uint8_t NoBytes = 0;
  if (Data == nullptr) {
    // A null block goes on as an empty one with a valid pointer.
    Data = &NoBytes;
    Count = 0;
  }
  if (!Connected_) {
    if (!AutoConnect_) {
      ReportMessage(nullptr, kPlaceNotConnected, 16,
                    "Kann Daten nicht senden, da keine Verbindung mit Endgerät besteht !", 0);
      return;
    }
    // On a direct line this connects before it returns if the port opens, so the block below can
    // go out at once.
    SetActive(true);
  }
  TransmitData(Data, Count);
}

void TKorvModemCom::TransmitText(const std::string& Text) {
  TransmitData(reinterpret_cast<const std::uint8_t*>(Text.data()), static_cast<std::uint32_t>(Text.size()));
}

void TKorvModemCom::TransmitData(const std::uint8_t* Data, std::uint32_t Count) {
  if (!SerialActive()) return;
  if (WriteInProgress_ != 0) {
    // A copy is needed because the caller's bytes are only valid during the call, and this block
    // is sent later.
    TxPending_.push_back(TKorvModemCluster::CopyOf(Data, Count));
    return;
  }
  // Has to be set before WriteData, since the completion can run inside that call and compares the
  // written count with this value. It also makes a block sent by a log handler below wait its
  // turn.
  WriteInProgress_ = Count;
  if (TxDWaitSendTimeMs_ > 0) Sleep(static_cast<std::uint32_t>(TxDWaitSendTimeMs_));
  // Logged before the hand-over so that the entry stands ahead of any report about this write.
  AppendLog(LogStamp(TLogMarker::lmSent) + HexText(Data, Count));

  // Tells this write from later ones. If write 7 completes inside WriteData and starts the next
  // block, WriteTicket_ is 8 on return, and the shared write fields no longer belong to write 7.
  const std::uint64_t ticket = ++WriteTicket_;
  WriteOutstanding_ = true;
  switch (KorvSerialCom_->WriteData(Data, Count)) {
    case TWriteResult::wrDone:
      // Its completion has run already, and may have started the next block.
    case TWriteResult::wrPending:
      // Its completion follows, however the write ends.
      return;
    case TWriteResult::wrRefused:
    case TWriteResult::wrFailed:
      break;
  }
  // No completion will ever come for it, so free the path (unless a handler of
  // the report has switched meanwhile).
  if (ticket != WriteTicket_ || !WriteOutstanding_) return;
  // Both fields must be cleared before the next block is started; with WriteInProgress_ still set,
  // TransmitData would put that block at the back of the queue again.
  WriteOutstanding_ = false;
  WriteInProgress_ = 0;
  StartNextPending();
  // No completion comes for this block to end a hang-up wait, so it is ended here.
  if (HangUpLoop_ != nullptr && SendPathIdle()) HangUpLoop_->quit();
}

void TKorvModemCom::StartNextPending() {
  if (TxPending_.empty()) return;
  std::unique_ptr<TKorvModemCluster> next = std::move(TxPending_.front());
  // Taken off the queue before sending, because TransmitData can finish at once and start the
  // following block from within this call. The local pointer keeps the bytes alive until it
  // returns.
  TxPending_.pop_front();
  TransmitData(next->Data(), next->Count());
}

void TKorvModemCom::KorvSerialComWriteDone(TObject* Sender) {
  const std::uint32_t written = KorvSerialCom_ != nullptr ? KorvSerialCom_->WrittenBytes() : 0;
  // Taken before any handler runs, so that time spent in handlers counts towards the guard time.
  LastWriteEnd_ = std::chrono::steady_clock::now();
  // A short write is reported but not repeated. With 10 bytes handed over and 8 written, the
  // report goes out and the queue moves on. The path still counts as busy during the report, so a
  // block sent by its handler queues behind the others.
  if (written != WriteInProgress_)
    KorvSerialComProcessError(this, kPlaceShortWrite, 0, "Nicht alles gesendet", 0);
  WriteInProgress_ = 0;
  WriteOutstanding_ = false;
  // DataSendEvent waits until the queue is empty: three blocks sent in a row raise it once, after
  // the last.
  if (!TxPending_.empty())
    StartNextPending();
  else if (Connected_)
    DataSendEvent(this);
  if (HangUpLoop_ != nullptr && SendPathIdle()) HangUpLoop_->quit();
  if (OnComWriteDone) OnComWriteDone(Sender);
}

// ---------------------------------------------------------------------------
// Receiving

std::uint32_t TKorvModemCom::RxClusterSize() const {
  return RxQueue_.empty() ? 0 : RxQueue_.front()->Count();
}

std::unique_ptr<std::uint8_t[]> TKorvModemCom::TakeRxCluster(std::uint32_t& Size) {
  Size = 0;
  if (RxQueue_.empty()) return nullptr;
  std::unique_ptr<TKorvModemCluster> oldest = std::move(RxQueue_.front());
  RxQueue_.pop_front();
  // Removed together with the block to keep both queues aligned. The block's own mark goes with
  // it, so a receiver has to ask RxDamageWaiting before it takes the block.
  RxDamage_.pop_front();
  Size = oldest->Count();
  if (Size == 0) return nullptr;
  auto copy = std::make_unique<std::uint8_t[]>(Size);
  oldest->CopyTo(copy.get());
  return copy;
}

bool TKorvModemCom::RxDamageWaiting() const {
  // There is an entry even when no block waits, so front() is valid.
  return RxDamage_.front();
}

void TKorvModemCom::TakeRxDamage() {
  // Cleared, not removed; removing it would shift the marks of the later blocks.
  RxDamage_.front() = false;
}

void TKorvModemCom::KorvSerialComRxClusterEvent(TObject* Sender) {
  while (KorvSerialCom_ != nullptr && KorvSerialCom_->PeekRxClusterSize() > 0) {
    std::uint32_t count = 0;
    std::uint32_t errors = 0;
    std::unique_ptr<std::uint8_t[]> bytes = KorvSerialCom_->ReadRxCluster(count, errors);
    if (bytes == nullptr) break;
    auto cluster = std::make_unique<TKorvModemCluster>(std::move(bytes), count);
    if (Connected_ && AnschlussTyp_ == TAnschlussTyp::astModem && ModemSaysCallLost(*cluster)) {
      // The modem's words are no data, and whatever else came with them is
      // of a call that is gone.
      AppendLog(LogStamp(TLogMarker::lmReceived) + cluster->HexText());
      CallLost("Fehler: Modem meldet Verbindungsverlust (NO CARRIER)");
      break;
    }
    if (HearForConnect_) {
      const std::string text = cluster->AsString();
      if (text.find("CONNECT") != std::string::npos) {
        AppendLog(LogStamp(TLogMarker::lmConnect) + text);
        SetConnected(true);
      }
    }
    const std::string hex = cluster->HexText();
    if (errors == 0) {
      RxQueue_.push_back(std::move(cluster));
      RxDamage_.push_back(false);
      AppendLog(LogStamp(TLogMarker::lmReceived) + hex);
    } else {
      RxDamage_.back() = true;
      AppendLog(LogStamp(TLogMarker::lmReceivedBad) + hex);
    }
  }
  if (OnComRxClusterEvent) OnComRxClusterEvent(Sender);
  if (Connected_) DataRecieveEvent(this);
}

// ---------------------------------------------------------------------------
// Line status, reports and carrier

void TKorvModemCom::KorvSerialComComStat(TObject* Sender) {
  std::string message;
  if (KorvSerialCom_ != nullptr) {
    const TComStateFlags flags = KorvSerialCom_->ComStateFlags();
    for (const auto& entry : LineStatusTexts) {
      if (!flags.Contains(entry.Flag)) continue;
      message += entry.Text;
      // Ends each sentence, so that several set flags share one report.
      message += '\r';
    }
  }
  if (!message.empty()) KorvSerialComProcessError(this, kPlaceLineStatus, 0, message, 0);
  if (OnComComStat) OnComComStat(Sender);
}

void TKorvModemCom::KorvSerialComProcessError(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                              const std::string& Msg, std::uint8_t Noise) {
  // The prefix names the serial interface in the log in place of the connection type. Only Noise 0
  // goes on to the error event, while OnComProcessError below is raised for every severity.
  ReportMessage(kSerialLogPrefix, Place, Code, Msg, Noise);
  if (OnComProcessError) OnComProcessError(Sender);
}

void TKorvModemCom::KorvSerialComRLSDEvent(TObject* Sender) {
  if (KorvSerialCom_ != nullptr && KorvSerialCom_->RLSDState()) {
    SetConnected(true);
  } else if (Connected_ && AnschlussTyp_ == TAnschlussTyp::astModem && !CarrierLost_) {
    // The hang-up waits for its writes to complete, which the serial worker
    // reports; the worker waits for this handler, so hang up after it.
    CarrierLost_ = true;
    ReportMessage(nullptr, kPlaceCarrierLost, 0, "Fehler: Trägersignal (DCD) verloren", 0);
    ScheduleSwitchOff();
  }
  if (OnComRLSDEvent) OnComRLSDEvent(Sender);
}

void TKorvModemCom::ScheduleSwitchOff() {
  std::weak_ptr<TKorvModemCom*> self = Self_;
  QTimer::singleShot(0, QCoreApplication::instance(), [self] {
    auto me = self.lock();
    if (!me || !(*me)->CarrierLost_) return;
    (*me)->CarrierLost_ = false;
    (*me)->SetActive(false);
  });
}

bool TKorvModemCom::ModemSaysCallLost(const TKorvModemCluster& Cluster) {
  const std::string text = ModemTail_ + Cluster.AsString();
  ModemTail_ = text.size() > kModemTailLength ? text.substr(text.size() - kModemTailLength) : text;
  for (const char* word : kCallLostWords)
    if (text.find(word) != std::string::npos) return true;
  for (const char* line : kCommandModeLines)
    if (text.find(line) != std::string::npos) return true;
  return false;
}

// The modem is in command mode already: the switch-off sends the hang-up
// command alone, and what waits to be sent would reach the modem as commands.
void TKorvModemCom::CallLost(const char* Why) {
  if (CarrierLost_) return;
  CarrierLost_ = true;
  TxPending_.clear();
  ReportMessage(nullptr, kPlaceCarrierLost, 0, Why, 0);
  SetConnected(false);
  ScheduleSwitchOff();
}

// ---------------------------------------------------------------------------
// Raising methods

void TKorvModemCom::ConnectEvent(TObject* Sender) {
  // Severity 2 is only logged; ReportMessage raises the error event for 0 alone.
  ReportMessage(nullptr, kPlaceConnected, 0, "Verbindung Hergestellt", 2);
  if (OnConnectEvent) OnConnectEvent(Sender);
}

void TKorvModemCom::DisconnectEvent(TObject* Sender) {
  ReportMessage(nullptr, kPlaceDisconnected, 0, "Verbindung Abgebaut", 2);
  if (OnDisconnectEvent) OnDisconnectEvent(Sender);
}

void TKorvModemCom::DataSendEvent(TObject* Sender) {
  if (OnDataSendEvent) OnDataSendEvent(Sender);
}

void TKorvModemCom::DataRecieveEvent(TObject* Sender) {
  if (OnDataRecieveEvent) OnDataRecieveEvent(Sender);
}

void TKorvModemCom::ErrorTransmitEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                       const std::string& Msg, std::uint8_t Noise) {
  if (OnErrorTransmitEvent) OnErrorTransmitEvent(Sender, Place, Code, Msg, Noise);
}

}  // namespace quorlix
