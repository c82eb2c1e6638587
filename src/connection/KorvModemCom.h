// The connection component: makes the serial line look like a connection to a
// peer. It opens and closes the port, decides when the peer counts as connected
// (at once on a direct line; on "CONNECT" or carrier on a modem line), writes
// blocks one at a time, queues received blocks for the layer above, turns line
// status and serial reports into its error event, dials and hangs up a Hayes
// modem, and keeps a bounded, time-stamped communication log.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "KorvTypes.h"

class QDeadlineTimer;
class QEventLoop;

namespace quorlix {

class TKorvSerialCom;

enum class TPCSchnittstellenTyp : std::uint8_t { pcstSeriell };
enum class TAnschlussTyp : std::uint8_t { astDirekt, astModem };
enum class TWahlverfahren : std::uint8_t { wvfTon, wvfImpuls };

// One byte block. The cluster owns its buffer; Data() is null when Count() is 0.
class TKorvModemCluster : public TObject {
 public:
  // Takes over the buffer; it is not copied.
  TKorvModemCluster(std::unique_ptr<std::uint8_t[]> Data, std::uint32_t Count);
  // Copies Count bytes from Data (used for blocks that stay the caller's).
  static std::unique_ptr<TKorvModemCluster> CopyOf(const std::uint8_t* Data, std::uint32_t Count);

  std::uint32_t Count() const { return Count_; }
  const std::uint8_t* Data() const { return Data_.get(); }
  // Copies Count() bytes into Dest; a null Dest is ignored.
  void CopyTo(std::uint8_t* Dest) const;
  // The bytes as characters, one per byte, zero bytes included.
  std::string AsString() const;
  // "02,10,03;" style rendering for the communication log; empty for no bytes.
  std::string HexText() const;

 private:
  std::unique_ptr<std::uint8_t[]> Data_;
  std::uint32_t Count_ = 0;
};

class TKorvModemCom : public TObject {
 public:
  explicit TKorvModemCom(TComponent* Owner = nullptr);
  // Does not switch off; the serial component closes its own port. Events the
  // serial component still holds become no-ops.
  ~TKorvModemCom() override;

  // --- Settings -------------------------------------------------------------
  TPCSchnittstellenTyp PCSchnittstelle() const { return PCSchnittstelle_; }
  // Switches off first, even when the value does not change.
  void SetPCSchnittstelle(TPCSchnittstellenTyp Value);

  TKorvSerialCom* KorvSerialCom() const { return KorvSerialCom_; }
  // Stores the serial component and installs this component's handlers in its
  // fourteen events, replacing whatever was there.
  void SetKorvSerialCom(TKorvSerialCom* Value);

  TAnschlussTyp AnschlussTyp() const { return AnschlussTyp_; }
  void SetAnschlussTyp(TAnschlussTyp Value);  // switches off first
  TWahlverfahren Wahlverfahren() const { return Wahlverfahren_; }
  void SetWahlverfahren(TWahlverfahren Value);  // switches off first

  const std::string& IniString() const { return IniString_; }
  void SetIniString(const std::string& Value) { IniString_ = Value; }
  const std::string& TeleNummer() const { return TeleNummer_; }
  void SetTeleNummer(const std::string& Value) { TeleNummer_ = Value; }

  // Stored only; has no effect on when or how received data is delivered.
  std::int32_t RxDCharTime() const { return RxDCharTimeMs_; }
  void SetRxDCharTime(std::int32_t ValueMs) { RxDCharTimeMs_ = ValueMs; }

  bool Active() const { return Active_; }
  void SetActive(bool Value);
  bool Connected() const { return Connected_; }
  // True only while the serial port is open: raises ConnectEvent the first
  // time. False: always clears Connected and raises DisconnectEvent.
  void SetConnected(bool Value);

  bool HearForConnect() const { return HearForConnect_; }
  void SetHearForConnect(bool Value) { HearForConnect_ = Value; }
  bool AutoConnect() const { return AutoConnect_; }
  void SetAutoConnect(bool Value) { AutoConnect_ = Value; }
  bool ResetModem() const { return ResetModem_; }
  void SetResetModem(bool Value) { ResetModem_ = Value; }

  // Entries that may remain before a new one is appended; negative values are
  // taken as 0.
  std::int32_t MaxProtokollAnzahl() const { return MaxProtokollAnzahl_; }
  void SetMaxProtokollAnzahl(std::int32_t Value);
  // Pause before each write; 0 or less means none. Blocks the main thread.
  std::int32_t TxDWaitSendTime() const { return TxDWaitSendTimeMs_; }
  void SetTxDWaitSendTime(std::int32_t ValueMs) { TxDWaitSendTimeMs_ = ValueMs; }

  // --- Data -----------------------------------------------------------------
  // Sends a block; Data is only read during the call. Failures become reports.
  void SendData(const std::uint8_t* Data, std::uint32_t Count);
  // Count of the oldest received block, 0 when none waits.
  std::uint32_t RxClusterSize() const;
  // Removes the oldest received block and returns a copy that the caller owns;
  // null and Size 0 when none waits.
  std::unique_ptr<std::uint8_t[]> TakeRxCluster(std::uint32_t& Size);
  // Input that the line marked as damaged is logged and dropped, not queued;
  // these tell where it was: true when some came before the oldest waiting
  // block (or, with none waiting, since the last block was queued), so a
  // receiver can refuse the telegram it belonged to. TakeRxDamage clears
  // that mark.
  bool RxDamageWaiting() const;
  void TakeRxDamage();

  // Byte count of the write handed to the serial component and not yet
  // completed (0: none), and the blocks waiting behind it.
  std::uint32_t WriteInProgress() const { return WriteInProgress_; }
  std::size_t TxPendingCount() const { return TxPending_.size(); }

  // --- Communication log ----------------------------------------------------
  const std::deque<std::string>& ProtokollLines() const { return ProtokollLines_; }
  // Sees every entry as it is appended, whatever the bound (for a trace file).
  std::function<void(const std::string& Entry)> OnProtokollEntry;
  // An entry of the application's own ("Hinweis   -", time stamp, " :",
  // Text), so that what it decided stands in the log between the blocks.
  void AddNote(const std::string& Text);

  // --- Raising methods (each calls its event when assigned) -----------------
  void ConnectEvent(TObject* Sender);     // logs "Verbindung Hergestellt" first
  void DisconnectEvent(TObject* Sender);  // logs "Verbindung Abgebaut" first
  void DataSendEvent(TObject* Sender);
  void DataRecieveEvent(TObject* Sender);
  void ErrorTransmitEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                          std::uint8_t Noise);

  // --- Handlers of the serial component's events ----------------------------
  // (The events it only re-publishes are relayed without a handler.)
  void KorvSerialComComStat(TObject* Sender);
  void KorvSerialComWriteDone(TObject* Sender);
  void KorvSerialComProcessError(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                 const std::string& Msg, std::uint8_t Noise);
  void KorvSerialComRxClusterEvent(TObject* Sender);
  void KorvSerialComRLSDEvent(TObject* Sender);

  // --- Events ---------------------------------------------------------------
  // The serial component's events, re-published with the sender it gave.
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
  // Carries the sender only; the details travel through OnErrorTransmitEvent.
  TNotifyEvent OnComProcessError;

  TNotifyEvent OnConnectEvent;
  TNotifyEvent OnDisconnectEvent;
  // A write completed, nothing waits behind it, and the component is connected.
  TNotifyEvent OnDataSendEvent;
  // A receive notification was handled while connected; take the data with
  // RxClusterSize/TakeRxCluster.
  TNotifyEvent OnDataRecieveEvent;
  // Reports of severity 0 (errors), own and forwarded.
  TNotifyErrorEvent OnErrorTransmitEvent;

 private:
  void TransmitData(const std::uint8_t* Data, std::uint32_t Count);
  void TransmitText(const std::string& Text);
  void StartNextPending();
  bool SendPathIdle() const { return WriteInProgress_ == 0 && !WriteOutstanding_ && TxPending_.empty(); }
  void SwitchDirect(bool Value);
  void SwitchModemOn();
  void SwitchModemOff();
  void WaitForHangUp();
  void LetWritesComplete(const QDeadlineTimer& Deadline);
  // Waits until the line has been quiet for the modem's escape guard time.
  void KeepSilence();
  bool SerialActive() const;
  void ReportMessage(const char* Prefix, std::uint32_t Place, std::uint32_t Code, const std::string& Msg,
                     std::uint8_t Noise);
  // Drops the oldest entries beyond MaxProtokollAnzahl first.
  void AppendLog(std::string Entry);

  TComponent* Owner_;
  TPCSchnittstellenTyp PCSchnittstelle_ = TPCSchnittstellenTyp::pcstSeriell;
  TKorvSerialCom* KorvSerialCom_ = nullptr;
  TAnschlussTyp AnschlussTyp_ = TAnschlussTyp::astDirekt;
  TWahlverfahren Wahlverfahren_ = TWahlverfahren::wvfTon;
  std::string IniString_;
  std::string TeleNummer_;
  std::int32_t RxDCharTimeMs_ = 250;
  bool Active_ = false;
  bool Connected_ = false;
  bool HearForConnect_ = true;
  bool AutoConnect_ = false;
  bool ResetModem_ = true;
  std::int32_t MaxProtokollAnzahl_ = 10000;
  std::int32_t TxDWaitSendTimeMs_ = 0;

  std::uint32_t WriteInProgress_ = 0;
  // Set from the hand-over of a block to the serial component until its
  // completion arrives; unlike WriteInProgress it also covers empty blocks.
  bool WriteOutstanding_ = false;
  std::uint64_t WriteTicket_ = 0;
  std::deque<std::unique_ptr<TKorvModemCluster>> TxPending_;
  std::deque<std::unique_ptr<TKorvModemCluster>> RxQueue_;
  // Damaged input came before the block of the same index in RxQueue_ (one
  // more entry: since the newest one).
  std::deque<bool> RxDamage_{false};
  std::deque<std::string> ProtokollLines_;
  std::size_t ProtokollBytes_ = 0;
  static constexpr std::size_t kMaxProtokollBytes = 4 << 20;

  // When the last write completed, for the guard time around the escape.
  std::chrono::steady_clock::time_point LastWriteEnd_{};
  bool Switching_ = false;
  bool HangingUp_ = false;
  // The carrier went while connected; the switch-off follows the event.
  bool CarrierLost_ = false;
  // The end of the text received while connected, so that a modem's answer
  // split across two blocks is still recognised.
  std::string ModemTail_;
  // Ends a connected modem call the modem has lost: reported, disconnected
  // at once (so nothing more is sent), hung up after the current event.
  void CallLost(const char* Why);
  bool ModemSaysCallLost(const TKorvModemCluster& Cluster);
  void ScheduleSwitchOff();
  QEventLoop* HangUpLoop_ = nullptr;
  // Handlers installed in the serial component hold this weakly, so a serial
  // component that outlives this one calls nothing.
  std::shared_ptr<TKorvModemCom*> Self_;
};

}  // namespace quorlix
