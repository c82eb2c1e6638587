// One flash run's owner: the three communication components wired one on top
// of the other, the run's fields and its handlers. The window, the command line
// and the tests each own one per port and reach dialogs and controls through a
// TFlashView, so they all drive the same run. The object lives as long as its
// owner and serves any number of runs one after the other; DeviceVersion and
// the images carry over from run to run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "FlashResult.h"
#include "FlashView.h"
#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvSerialCom.h"
#include "KorvText.h"
#include "KorvTimer.h"
#include "KorvTypes.h"
#include "RunAdvice.h"

namespace quorlix {

enum class TFlashState : std::uint8_t { WaitAnswer = 0, SendingBlocks = 1, Finishing = 2 };

enum class TResetOrder { roA, roB };

// A run through a Hayes modem: the number, an initialisation command, pulse
// instead of tone dialling, and how long the dial may take to connect.
struct TDialSettings {
  std::string Number;
  std::string IniString;
  bool Pulse = false;
  std::uint32_t TimeoutMs = 60000;
};

// Why a number cannot be dialled (empty, or characters a modem would take for
// commands); nothing when it can. Blanks, '-', '(' and ')' are allowed and
// dropped by DialableNumber.
std::optional<std::string> DialNumberProblem(const std::string& Number);
std::string DialableNumber(const std::string& Number);
// Why an initialisation command cannot be sent; nothing when it can.
std::optional<std::string> IniStringProblem(const std::string& IniString);

inline constexpr const char* kNoImageFileName = ".\\LON.bin";
// The run's messages, in the chosen language (German: the texts the gateway's
// users know, byte for byte).
inline constexpr TText kCancelText{
    "FlashRun",
    QT_TRANSLATE_NOOP("FlashRun", "Flashing the gateway cancelled, please restart the gateway !!!")};
inline constexpr TText kSuccessText{"FlashRun",
                                    QT_TRANSLATE_NOOP("FlashRun", "Gateway flashed successfully !!!")};
inline constexpr TText kEndLeftText{"FlashRun",
                                    QT_TRANSLATE_NOOP("FlashRun", "Flash mode left without writing")};
inline constexpr TText kEndWrittenText{"FlashRun",
                                       QT_TRANSLATE_NOOP("FlashRun", "Flasher flashed successfully !!!")};
inline constexpr TText kEndErrorText{"FlashRun",
                                     QT_TRANSLATE_NOOP("FlashRun", "An error occurred, not flashed !!!")};
inline constexpr TText kTimeOutText{
    "FlashRun", QT_TRANSLATE_NOOP(
                    "FlashRun", "TimeOut Error!\rFlashing has failed\rA time-out occurred while flashing !")};

inline constexpr std::uint32_t kGuardIntervalMs = 300000;
inline constexpr std::uint32_t kEndWaitMs = 8000;

// Gauge value while the blocks go out: the share of the list already taken
// from the send queue, in whole percent (truncated). Count is at least 1.
int FlashProgress(std::uint32_t Count, std::uint32_t SendQueueCount);
// The question asked when the device's version is not older than the image's.
std::string ConfirmationText(std::int32_t DeviceVersion, std::int32_t VersionM16CNA,
                             std::int32_t VersionM16CN4);
// The message that ends a run whose link gave up.
std::string ErrorAbortText(std::uint32_t Place, std::uint32_t Code, std::uint8_t Noise);
// The message for a device whose variant names no image we carry.
std::string UnknownVariantText(std::uint8_t Variant);
// The message for an EndAnswer result; empty for a result that has no text.
std::string EndAnswerText(std::uint8_t Result);
// Link failures and an unopenable port, which end a run at once.
bool EndsRunAtOnce(std::uint32_t Place, std::uint32_t Code, std::uint8_t Noise);

class TFlashRun : public TObject {
 public:
  // ComPort is the configured port name (the window preselects it).
  TFlashRun(TFlashView& View, TFirmwareImages Images, const std::string& ComPort = "COM1");
  // Switches the components off, so no port stays open.
  ~TFlashRun() override;

  // --- Handlers ---
  void FlashClick(TObject* Sender);
  void KorvProtokollCom1DataRecieveEvent(TObject* Sender);
  void KorvProtokollCom1SuccessfulReadyEvent(TObject* Sender);
  void KorvProtokollCom1ComWriteDone(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void KorvProtokollCom1ErrorAbortEvent(TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                        const std::string& Msg, std::uint8_t Noise);
  // Switches the components off; the port closes once the line has taken
  // what was written. A run that is aborted (guard timer, link failure,
  // Abandon) discards its output first.
  void ResetToIdle(TResetOrder Order);
  // Ends a run without any message (its window is closing, or its owner
  // stops offering): components off, timers off, output discarded; the
  // result carries Reason. Nothing happens when no run is going on.
  void Abandon(TFlashReason Reason = TFlashReason::frWindowClosed);
  // A signal stops the run as Abandon does; its result says how far it got.
  void Interrupt(int Signal);

  // --- The run's fields ---
  bool Running() const { return Running_; }
  // The run is still reaching the port's network server (an abandoned run:
  // was, when it was abandoned).
  bool Connecting() const { return Connecting_; }
  TFlashState FlashState() const { return FlashState_; }
  const TFirmwareImages& Images() const { return Images_; }
  std::uint8_t AbortArmed() const { return AbortArmed_; }
  std::uint8_t ImageSelect() const { return ImageSelect_; }
  std::int32_t DeviceVersion() const { return DeviceVersion_; }
  std::int32_t VersionM16CNA() const { return Images_.VersionM16CNA; }
  std::int32_t VersionM16CN4() const { return Images_.VersionM16CN4; }
  const std::string& ResultText() const { return ResultText_; }
  // Rows of the telegram list; row 0 is never written nor sent.
  const std::vector<TPayload>& StringGrid1() const { return StringGrid1_; }
  // The number of block telegrams of the current run.
  std::uint32_t ToSendCountTag() const { return ToSendCountTag_; }

  // While the gateway has not answered: which offer of the flash-mode
  // request is out, from 1 to MaxConnectTries().
  int RequestOffered() const {
    return std::min(KorvProtokollCom1_.ConnectTries() + 1, TKorvProtokollCom::MaxConnectTries());
  }

  // Block telegrams of the current run the device has acknowledged.
  std::uint32_t BlocksSent() const;

  // What happens when the device is not older than the image (the window
  // asks; the command line follows its options).
  void SetVersionPolicy(TVersionPolicy Policy) { Policy_ = Policy; }
  TVersionPolicy VersionPolicy() const { return Policy_; }
  // A success the device did not confirm with its end answer exits failed.
  void SetRequireConfirmation(bool Value) { RequireConfirmation_ = Value; }

  // The last run's result, complete once OnFinished is called (and already
  // while its closing message is shown).
  const TFlashResult& Result() const { return Result_; }
  TFlashOutcome Outcome() const { return Result_.Outcome; }
  // The device of the current (or last) run has answered the flash-mode request.
  bool Answered() const { return Result_.Answer.has_value(); }
  // The result byte of the device's EndAnswer, when one ended the last run.
  std::optional<std::uint8_t> DeviceResult() const { return DeviceResult_; }
  // The command to write the blocks and leave flash mode has been queued in
  // this run: from then on the device may write the image even if the run
  // is abandoned.
  bool WriteCommandSent() const { return WriteCommandSent_; }

  // --- Parts, for the window and for tests ---
  TKorvSerialCom& KorvSerialCom1() { return KorvSerialCom1_; }
  TKorvModemCom& KorvModemCom1() { return KorvModemCom1_; }
  TKorvProtokollCom& KorvProtokollCom1() { return KorvProtokollCom1_; }
  TKorvTimer& Timer1() { return Timer1_; }
  // Runs the wait before the success text; a test fires it instead of waiting.
  TKorvTimer& EndWaitTimer() { return EndWaitTimer_; }

  // Called when the device's answer to the flash-mode request is recognised,
  // before any question.
  std::function<void(const TFlashAnswer&)> OnAnswer;

  // With settings, every following run dials first and starts the exchange
  // only once the modem has connected; it hangs up at the end.
  void SetDial(std::optional<TDialSettings> Dial) { Dial_ = std::move(Dial); }
  TKorvTimer& DialTimer() { return DialTimer_; }

  // Called when a run starts, before anything is sent: the result holds its
  // record id, port and start.
  std::function<void(const TFlashResult&)> OnStarting;

  // Called once at the end of every run, after its closing message.
  std::function<void(const TFlashResult&)> OnFinished;

 private:
  enum class TFlashInput { fiTelegram, fiSuccessfulReady, fiWriteDone };
  // The run's transition function: what an input does in the current
  // FlashState. Telegram is set for fiTelegram only. False when the receive
  // handler must stop taking telegrams.
  bool FlashStep(TFlashInput Input, const TPayload* Telegram);
  bool TreatAnswer(const TPayload& Telegram);
  bool TreatEndAnswer(const TPayload& Telegram);
  void QueueTelegramList();
  void BuildTelegramList();
  void EndWaitTimerTick();
  void AbortTimerTick();
  // Fills the result while the run's counts and state are still those of
  // the run; called before the components switch off.
  void Conclude(TFlashOutcome Outcome, TFlashReason Reason, const std::string& Text);
  void Finish();
  TRunEnding Ending(TFlashReason Reason) const;
  std::int32_t ImageVersion() const;
  // Leaves flash mode without writing, for Why.
  void LeaveWithoutWriting(TFlashReason Why, const std::string& Text);
  // The guard, the end wait, the abort hand-over and the two dial timers.
  void StopRunTimers();
  void SwitchComponentsOff();
  // The modem path: dial, watch the modem's answers, start once connected.
  void WireDial();
  bool StartDial();
  void DialConnected();
  void DialAnswerSeen();
  void DialEnded(const std::string& Text);
  void StartLink();
  void StartExchange();
  void ClearStringGrid1();

  TFlashView& View_;

  // Declared bottom-up, so the protocol component goes first when destroyed.
  TKorvSerialCom KorvSerialCom1_;
  TKorvModemCom KorvModemCom1_;
  TKorvProtokollCom KorvProtokollCom1_;
  TKorvTimer Timer1_;
  TKorvTimer EndWaitTimer_;
  // Defers the end of a run on a link failure to the next turn of the event
  // loop, out of the component that is reporting it.
  TKorvTimer AbortTimer_;
  // Bounds the dial; the start after the connect runs on the next turn of
  // the event loop, once the modem's CONNECT text has been delivered.
  TKorvTimer DialTimer_;
  TKorvTimer ConnectedTimer_;
  std::optional<TDialSettings> Dial_;
  bool Dialling_ = false;
  bool Connecting_ = false;
  std::string DialText_;

  TFlashState FlashState_ = TFlashState::WaitAnswer;
  TFirmwareImages Images_;
  std::uint8_t AbortArmed_ = 0;
  std::uint8_t ImageSelect_ = 0;
  std::int32_t DeviceVersion_ = 0;
  std::string ResultText_;
  std::vector<TPayload> StringGrid1_;
  std::uint32_t GridRow_ = 0;
  std::uint32_t ToSendCountTag_ = 0;

  bool Running_ = false;
  // Counts runs, so a dialog that returns after its run ended changes nothing.
  std::uint64_t RunId_ = 0;
  // A data event that arrives while the confirmation is open leaves its
  // telegrams queued for the handler that asked.
  bool Confirming_ = false;
  bool AbortPending_ = false;
  std::uint32_t AbortPlace_ = 0;
  std::uint32_t AbortCode_ = 0;
  std::uint8_t AbortNoise_ = 0;
  int AbortErrno_ = 0;
  std::uint32_t NetworkFault_ = 0;
  TVersionPolicy Policy_ = TVersionPolicy::vpAsk;
  bool RequireConfirmation_ = false;
  // Why the run asked to leave flash mode without writing.
  TFlashReason LeaveReason_ = TFlashReason::frNone;
  bool BlocksQueued_ = false;
  TFlashResult Result_;
  std::optional<std::uint8_t> DeviceResult_;
  bool WriteCommandSent_ = false;
};

}  // namespace quorlix
