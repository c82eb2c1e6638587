// TKorvProtokollCom: the top of the communication stack. It frames telegrams
// for the selected link procedure, keeps a send and a receive queue, drives
// retries and time-outs with one answer timer and re-publishes the events of
// the connection component below it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KorvPlaces.h"
#include "KorvProtokollCluster.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollLink.h"
#include "KorvTimer.h"
#include "KorvTypes.h"

namespace quorlix {

class TKorvModemCom;

enum class TProtokoll { pNone, p3964R, p3964RPlus, p3964RStream, pHDLCNRM };

enum class TVerbindungsTyp { vbtModem };

// States of the plain 3964R machine.
enum class TLinkState {
  Offline,
  Idle,
  AckingStx,
  Receiving,
  AwaitingStxAck,
  AwaitingTelegramAck,
  ConflictReceiving,
};

// States of the block-mode machine.
enum class TPlusState {
  Offline,
  Idle,
  AckingStx,
  Receiving,
  BlockReceiving,
  AwaitingStxAck,
  AwaitingTelegramAck,
  AwaitingToggleAck,
  BlockSending,
  ConflictReceiving,
};

class TKorvProtokollCom : public TObject {
 public:
  explicit TKorvProtokollCom(TComponent* Owner = nullptr);
  ~TKorvProtokollCom() override;

  // --- properties ---
  TVerbindungsTyp Verbindung() const { return Verbindung_; }
  void SetVerbindung(TVerbindungsTyp Value);
  TKorvModemCom* KorvModemCom() const { return KorvModemCom_; }
  // Deactivates, stores and connects this component to 19 events of the
  // connection component.
  void SetKorvModemCom(TKorvModemCom* Value);
  TProtokoll Protokoll() const { return Protokoll_; }
  void SetProtokoll(TProtokoll Value);
  bool Active() const { return Active_; }
  void SetActive(bool Value);
  bool P3964RPBlockModeRecieveEnd() const { return BlockModeRecieveEnd_; }
  void SetP3964RPBlockModeRecieveEnd(bool Value);
  bool P3964RPBlockModeSendRequest() const { return BlockModeSendRequest_; }
  void SetP3964RPBlockModeSendRequest(bool Value);
  bool P3964RPBlockModeSendLock() const { return BlockModeSendLock_; }
  void SetP3964RPBlockModeSendLock(bool Value);
  bool P3964RPBlockModeRecieveLock() const { return BlockModeRecieveLock_; }
  void SetP3964RPBlockModeRecieveLock(bool Value);
  std::int32_t WaitForAnswer3964R() const { return WaitForAnswer3964RMs_; }
  // Stops the answer timer; the next step that needs it starts it again.
  void SetWaitForAnswer3964R(std::int32_t ValueMs);
  std::uint32_t P3964RPExtryDelayTime() const { return ExtryDelayTimeMs_; }
  void SetP3964RPExtryDelayTime(std::uint32_t ValueMs) { ExtryDelayTimeMs_ = ValueMs; }

  // --- operations for the application ---
  // Hands one telegram to the link; the bytes are copied, any value allowed.
  void SendData(const std::uint8_t* Data, std::uint32_t Count);
  void SendData(std::span<const std::uint8_t> Data);
  // Every character is one byte, NUL included.
  void SendString(std::string_view Text);
  // Telegrams in the send queue, the one in transmission included.
  std::uint32_t SendQueueCount() const { return static_cast<std::uint32_t>(SendQueue_.size()); }
  // Size of the oldest received telegram, 0 when none waits.
  std::uint32_t RxClusterSize() const;
  // Removes the oldest received telegram and hands its bytes to the caller;
  // with nothing queued: empty, Size 0.
  std::vector<std::uint8_t> TakeRxCluster(std::uint32_t& Size);
  std::vector<std::uint8_t> TakeRxCluster();

  // --- handlers installed in the connection component (its other events are
  // re-published as this component's OnCom... and OnModemDataSendEvent) ---
  void KorvModemComConnectEvent(TObject* Sender);
  void KorvModemComDisconnectEvent(TObject* Sender);
  void KorvModemComDataRecieveEvent(TObject* Sender);
  void KorvModemComErrorTransmitEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                      const std::string& Msg, std::uint8_t Noise);

  // --- raisers of this component's own events ---
  void SuccessfulReadyEvent(TObject* Sender);
  void DataRecieveEvent(TObject* Sender);
  void ErrorAbortEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                       std::uint8_t Noise);

  // --- events ---
  TNotifyEvent OnComTxQueueEmptyEvent;
  TNotifyEvent OnComComEvent;
  TNotifyEvent OnComComStat;
  TNotifyEvent OnComBreakEvent;
  TNotifyEvent OnComCTSEvent;
  TNotifyEvent OnComDSREvent;
  TNotifyEvent OnComLineErrorEvent;
  TNotifyEvent OnComRingEvent;
  TNotifyEvent OnComRLSDEvent;
  TNotifyEvent OnComRxClusterEvent;
  TNotifyEvent OnComRxCharEvent;
  TNotifyEvent OnComRxEventCharEvent;
  TNotifyEvent OnComWriteDone;
  TNotifyEvent OnComProcessError;
  TNotifyEvent OnModemConnectEvent;
  TNotifyEvent OnModemDisconnectEvent;
  TNotifyEvent OnModemDataSendEvent;
  TNotifyEvent OnModemDataRecieveEvent;
  TNotifyEvent OnModemErrorTransmitEvent;
  TNotifyEvent OnSuccessfulReadyEvent;
  TNotifyEvent OnDataRecieveEvent;
  TNotifyErrorEvent OnErrorAbortEvent;

  // --- test seam ---
  // Puts a line of the caller's in place of a connection component (not
  // owned; nullptr detaches). Deactivates first, like SetKorvModemCom. The
  // caller then plays the connection component: it raises the connect,
  // disconnect and receive notifications through the handlers above.
  void SetLink(TKorvProtokollLink* Link);
  // The answer timer; Fire() runs one tick of an enabled timer at once.
  TKorvTimer& AnswerTimer() { return AnswerTimer_; }
  // Runs while the start of a split telegram waits for its rest; its tick
  // judges what arrived.
  TKorvTimer& CharDelayTimer() { return CharDelayTimer_; }
  TLinkState LinkState() const { return LinkState_; }
  TPlusState PlusState() const { return PlusState_; }
  std::int32_t ConnectTries() const { return ConnectTries_; }
  static constexpr std::int32_t MaxConnectTries() { return kMaxConnectTries; }
  // The quiet line before a quick repeat.
  static constexpr std::uint32_t QuickRepeatMs() { return kQuickRepeatMs; }
  std::int32_t SendTries() const { return SendTries_; }
  // Since the last switch-on: telegram transmissions that failed and went
  // out again, and the NAKs the partner answered our telegrams with.
  std::uint32_t TelegramsRepeated() const { return TelegramsRepeated_; }
  std::uint32_t NaksSeen() const { return NaksSeen_; }
  bool ReadyPending() const { return ReadyPending_; }
  // The start of a split telegram that waits for its rest.
  std::size_t HeldSize() const { return Held_ ? Held_->size() : 0; }
  // Far above any telegram of the device (67 data bytes, doubled, plus the
  // ending): a start that grows past it is noise and is judged at once,
  // so a chattering line can neither grow the buffer nor hold the reply.
  static constexpr std::size_t kMaxHeldBytes = 4096;

 private:
  using TClusterQueue = std::deque<std::unique_ptr<TKorvProtokollCluster>>;
  static constexpr std::int32_t kMaxConnectTries = 3;
  static constexpr std::int32_t kMaxSendTries = 6;
  // The character delay time of the published procedure.
  static constexpr std::uint32_t kCharDelayMs = 220;
  // The quiet line before a quick repeat: longer than a USB adapter's
  // default latency timer (16 ms) plus a few characters at 9600 baud, so the
  // next chunk of an answer in flight, or the partner's own STX behind its
  // NAK, arrives first and restarts it; short against the answer interval,
  // so a repeat costs little more than its line time.
  static constexpr std::uint32_t kQuickRepeatMs = 25;
  static constexpr std::int32_t kMaxQuickRequests = 2;
  using TBlock = std::vector<std::uint8_t>;

  // Shared by the procedures (KorvProtokollCom.cpp).
  void WriteRaw(const std::uint8_t* Data, std::uint32_t Count);
  void WriteRaw(std::span<const std::uint8_t> Data) {
    WriteRaw(Data.data(), static_cast<std::uint32_t>(Data.size()));
  }
  void SendControl(std::uint8_t Byte) { WriteRaw(&Byte, 1); }
  void ReportError(std::uint32_t Place, std::uint32_t Code, const std::string& Msg, std::uint8_t Noise);
  void AnswerTimerTick();
  // A full interval, or the quick pause while a quick repeat waits in Idle.
  void StartAnswerTimer();
  void StopAnswerTimer() { AnswerTimer_.SetEnabled(false); }
  void ReceiveTransparent();
  // Takes a mark of damaged input waiting at the head of the received
  // blocks; false when the head is a block.
  bool TakeDamageMark();
  // Sends the head telegram as stored (BCC ending). False without one.
  bool SendHeadTelegram();
  void DropHeadTelegram();
  // Unpacks a received telegram whose ending of EndingSize bytes was
  // recognised; sends NAK for a spoiled one. Returns the data that remains.
  TBlock Unpack(TBlock Block, std::size_t EndingSize);
  void QueueReceived(TBlock Data);
  // The idle step shared by both machines: whether it starts a transmission,
  // the start itself (after the caller set its machine's state), and the
  // failure report and end-of-queue event that follow.
  bool IdleStepStartsTransmission() const;
  void StartTransmission();
  void FinishIdleStep(std::uint32_t SendFailedPlace);
  // A connection request: its first STX, or one more after an unanswered
  // interval. Counts the STX of the request under way.
  void SendRequestStx(bool Repeated);
  // A DLE after a repeated STX may answer an earlier one while the device,
  // late or stalled, still holds the later ones and takes them as the start
  // of the telegram. One stale STX spoils the block check: the device
  // answers NAK and the telegram is repeated, so the DLE after the second STX
  // is served at once. Two stale STX cancel out in the check and the device
  // would acknowledge a telegram it cannot use: the DLE after the third STX
  // is not trusted. The telegram stays back, the device's character delay
  // time runs out (it rejects what it holds) and the next idle tick asks anew
  // with a single STX. It counts as a failed transmission, so a device that
  // is always late ends with the send limit.
  bool StxAckIsAmbiguous() const { return RequestStx_ > 2; }
  void DropAmbiguousStxAck();
  // One more failed transmission of the head telegram; it goes out again
  // unless that was the last try.
  void CountFailedTransmission();
  // After the first failed transmission of the head telegram (NAK or no
  // acknowledgement) the request starts again once the line has been quiet
  // for the quick pause instead of at the next tick. The later repetitions
  // wait for the tick: a gateway that refuses while it is busy still gets
  // their intervals.
  void ArmQuickRepeat();
  // The same after an answer to our STX that is no DLE, twice per telegram:
  // the first quick STX may fall into the device's own reception (it
  // answered with a DLE we could not read and waits for the telegram), which
  // ends with its NAK after the character delay; the second finds it ready.
  void ArmQuickRequest();
  bool QuickRepeatWaits() const;
  // Clears both for the next head telegram.
  void ForgetQuickRepeat();

  // How both machines receive (KorvProtokollReceive.cpp): blocks joined
  // while a telegram is awaited and its start is held, damaged input
  // refused, each block then judged by the selected machine's Step.
  void ReceiveFramed();
  void CharDelayTick();
  bool AwaitsTelegram() const;
  bool MachineOffline() const;
  void Step(const TBlock* Block, bool RestMayFollow);
  void RefuseDamaged();
  bool HoldsForRest(const TBlock& Block) const;
  // Holds Block as the start of a telegram when HoldsForRest says so.
  bool HoldForRest(const TBlock& Block);
  void DropHeld();

  // The states both machines share (KorvProtokollStates.h).
  template <typename TState>
  void GiveUpWithNak(TState& State);
  inline void StepOffline(const TBlock* Block);
  template <typename TState>
  void StepIdle(TState& State, const TBlock* Block, void (TKorvProtokollCom::*IdleStep)());
  template <typename TState>
  void StepAckingStx(TState& State, const TBlock* Block);
  template <typename TState, typename TOnDle>
  void StepAwaitingStxAck(TState& State, const TBlock* Block, std::uint32_t NoAnswerPlace, TOnDle OnDle);
  template <typename TState>
  bool SendHeadTelegramIn(TState& State, TState Next);
  template <typename TState>
  bool TicksOrHolds(TState& State, const TBlock* Block, bool RestMayFollow);
  template <typename TState>
  void SendOnLateStxAck(TState& State, const TBlock& Block);
  template <typename TState>
  void AcceptTelegram(TState& State, const TBlock& Block, std::size_t EndingSize);
  template <typename TState>
  void StepAwaitingTelegramAck(TState& State, const TBlock* Block);

  // The 3964R machine (KorvProtokoll3964R.cpp). Step3964R is its transition
  // table, every state listed, the shared ones handed to the handlers above:
  // Block is the received block, nullptr a timer tick; RestMayFollow lets a
  // receiving state hold an incomplete telegram for the character delay time
  // instead of judging it.
  void Step3964R(const TBlock* Block, bool RestMayFollow);
  void IdleStep3964R();

  // Block mode (KorvProtokollPlus.cpp), built the same way.
  void StepPlus(const TBlock* Block, bool RestMayFollow);
  void IdleStepPlus();
  void ApplyBlockDelay();
  void SendToggleBlock();
  bool SendHeadWithCrc32();
  void SendHdlcNrm(std::span<const std::uint8_t> Data);

  TVerbindungsTyp Verbindung_ = TVerbindungsTyp::vbtModem;
  TKorvModemCom* KorvModemCom_ = nullptr;
  std::unique_ptr<TKorvProtokollLink> ModemLink_;
  TKorvProtokollLink* Link_ = nullptr;
  TProtokoll Protokoll_ = TProtokoll::pNone;
  bool Active_ = false;
  bool BlockModeRecieveEnd_ = false;
  bool BlockModeSendRequest_ = false;
  bool BlockModeSendLock_ = false;
  bool BlockModeRecieveLock_ = false;
  std::int32_t WaitForAnswer3964RMs_ = 1000;
  std::uint32_t ExtryDelayTimeMs_ = 250;

  TClusterQueue SendQueue_;
  TClusterQueue RxQueue_;
  TKorvTimer AnswerTimer_;
  TKorvTimer CharDelayTimer_;
  // The start of a telegram that the transport split, waiting for its rest.
  std::optional<TBlock> Held_;
  TLinkState LinkState_ = TLinkState::Offline;
  TPlusState PlusState_ = TPlusState::Offline;
  std::int32_t ConnectTries_ = 0;
  std::int32_t SendTries_ = 0;
  std::int32_t RequestStx_ = 0;
  // The next request goes out after the quick pause; quick requests after
  // answers to our STX for the head telegram.
  bool QuickRepeatDue_ = false;
  std::int32_t QuickRequests_ = 0;
  std::uint32_t TelegramsRepeated_ = 0;
  std::uint32_t NaksSeen_ = 0;
  bool ReadyPending_ = false;
  // The handlers installed below hold this weakly; it is cleared on
  // destruction.
  std::shared_ptr<TKorvProtokollCom*> Self_;
};

}  // namespace quorlix
