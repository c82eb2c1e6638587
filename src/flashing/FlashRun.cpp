// The flash run itself: the components wired together and the exchange with
// the gateway from the flash mode request to the end answer. Every way a run
// ends is in FlashEnding.cpp, the dial through a modem in FlashDial.cpp.
#include "FlashRun.h"

#include <utility>

#include "FlashRecord.h"
#include "KorvText.h"

namespace quorlix {

namespace {

std::string_view AsText(const TPayload& payload) {
  return {reinterpret_cast<const char*>(payload.data()), payload.size()};
}

std::string HexBytes(const TPayload& payload) {
  std::string text;
  for (const std::uint8_t b : payload) text += Printf(" %2.2X", static_cast<unsigned>(b));
  return text.empty() ? text : text.substr(1);
}

}  // namespace

int FlashProgress(std::uint32_t Count, std::uint32_t SendQueueCount) {
  if (Count == 0) return 0;
  const std::int64_t sent = static_cast<std::int64_t>(Count) - static_cast<std::int64_t>(SendQueueCount);
  if (sent <= 0) return 0;
  return static_cast<int>(sent * 100 / Count);
}

std::string ConfirmationText(std::int32_t DeviceVersion, std::int32_t VersionM16CNA,
                             std::int32_t VersionM16CN4) {
  // The versions keep their padded form in both languages.
  return Fill(Tr("FlashRun", "The version%1 of your gateway is current.\rWrite the version%2anyway ?"),
              Printf(" %2d.%2d ", DeviceVersion / 100, DeviceVersion % 100),
              Printf(" %1d.%2d / %2d.%2d ", VersionM16CNA / 100, VersionM16CNA % 100, VersionM16CN4 / 100,
                     VersionM16CN4 % 100));
}

TFlashRun::TFlashRun(TFlashView& View, TFirmwareImages Images, const std::string& ComPort)
    : View_(View),
      KorvSerialCom1_(this),
      KorvModemCom1_(this),
      KorvProtokollCom1_(this),
      Timer1_(this),
      EndWaitTimer_(this),
      AbortTimer_(this),
      DialTimer_(this),
      ConnectedTimer_(this),
      Images_(std::move(Images)),
      StringGrid1_(1) {
  KorvSerialCom1_.SetComPort(ComPort);
  KorvSerialCom1_.SetRTOExtraDelayTime(2);
  KorvSerialCom1_.SetWTOExtraDelayTime(2);
  KorvSerialCom1_.SetXTOAuto(false);
  KorvSerialCom1_.SetErrorNoise(255);

  KorvModemCom1_.SetKorvSerialCom(&KorvSerialCom1_);
  KorvModemCom1_.SetRxDCharTime(0);
  KorvModemCom1_.SetHearForConnect(false);
  KorvModemCom1_.SetResetModem(false);
  KorvModemCom1_.SetMaxProtokollAnzahl(0);

  KorvProtokollCom1_.SetKorvModemCom(&KorvModemCom1_);
  KorvProtokollCom1_.SetProtokoll(TProtokoll::p3964R);
  KorvProtokollCom1_.SetWaitForAnswer3964R(2000);
  KorvProtokollCom1_.SetP3964RPExtryDelayTime(0);
  KorvProtokollCom1_.OnComWriteDone = [this](TObject* Sender) { KorvProtokollCom1ComWriteDone(Sender); };
  KorvProtokollCom1_.OnSuccessfulReadyEvent = [this](TObject* Sender) {
    KorvProtokollCom1SuccessfulReadyEvent(Sender);
  };
  KorvProtokollCom1_.OnDataRecieveEvent = [this](TObject* Sender) {
    KorvProtokollCom1DataRecieveEvent(Sender);
  };
  KorvProtokollCom1_.OnErrorAbortEvent = [this](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                                const std::string& Msg, std::uint8_t Noise) {
    KorvProtokollCom1ErrorAbortEvent(Sender, Place, Code, Msg, Noise);
  };

  Timer1_.SetInterval(kGuardIntervalMs);
  Timer1_.OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
  EndWaitTimer_.SetInterval(kEndWaitMs);
  EndWaitTimer_.OnTimer = [this](TObject*) { EndWaitTimerTick(); };
  AbortTimer_.SetInterval(1);
  AbortTimer_.OnTimer = [this](TObject*) { AbortTimerTick(); };
  WireDial();
}

TFlashRun::~TFlashRun() {
  Running_ = false;
  KorvProtokollCom1_.OnComWriteDone = nullptr;
  KorvProtokollCom1_.OnSuccessfulReadyEvent = nullptr;
  KorvProtokollCom1_.OnDataRecieveEvent = nullptr;
  KorvProtokollCom1_.OnErrorAbortEvent = nullptr;
  StopRunTimers();
  SwitchComponentsOff();
}

void TFlashRun::FlashClick(TObject*) {
  if (Running_) return;
  AbortArmed_ = 1;
  Running_ = true;
  ++RunId_;
  AbortPending_ = false;
  NetworkFault_ = 0;
  DeviceResult_.reset();
  WriteCommandSent_ = false;
  LeaveReason_ = TFlashReason::frNone;
  BlocksQueued_ = false;
  ToSendCountTag_ = 0;
  Result_ = TFlashResult{};
  const TPortAddress port = View_.PortAddress();
  Result_.Port = port.Name;
  Result_.PortDevice = port.DeviceNode();
  Result_.Start = std::chrono::steady_clock::now();
  Result_.StartedUtc = UtcNowText();
  Result_.RecordId = NewRecordId();

  View_.SetPortEnabled(false);
  View_.SetFlashEnabled(false);
  ResultText_.clear();
  ImageSelect_ = 0;
  const std::string fileName = View_.DateinameText();
  if (fileName != kNoImageFileName) {
    if (const auto error = LoadImageFile(fileName, Images_)) {
      Conclude(TFlashOutcome::foFailed, TFlashReason::frImageFile, error->Text());
      ResetToIdle(TResetOrder::roA);
      View_.ShowFileError(error->Text());
      Finish();
      return;
    }
  }
  if (OnStarting) OnStarting(Result_);
  KorvSerialCom1_.SetPort(port);
  // A network server is reached off the main thread, so a slow one holds up
  // neither the window nor the other ports of the run.
  Connecting_ = KorvSerialCom1_.PreparePort([this, runId = RunId_] {
    if (!Running_ || RunId_ != runId || !Connecting_) return;
    Connecting_ = false;
    StartLink();
  });
  if (!Connecting_) StartLink();
}

void TFlashRun::StartLink() {
  if (Dial_) {
    StartDial();
    return;
  }
  // A port that does not open reports while it is being switched on; the run
  // then ends on the next turn of the event loop and goes no further here.
  KorvModemCom1_.SetActive(true);
  if (AbortPending_) return;
  StartExchange();
}

void TFlashRun::StartExchange() {
  KorvProtokollCom1_.SetActive(true);
  if (AbortPending_) return;
  Timer1_.SetEnabled(true);
  ToSendCountTag_ = 0;
  FlashState_ = TFlashState::WaitAnswer;
  KorvProtokollCom1_.SendString(AsText(FlashModeRequest()));
}

void TFlashRun::KorvProtokollCom1DataRecieveEvent(TObject*) {
  if (!Running_ || Confirming_) return;
  const std::uint64_t runId = RunId_;
  while (Running_ && RunId_ == runId && KorvProtokollCom1_.RxClusterSize() > 0) {
    const TPayload telegram = KorvProtokollCom1_.TakeRxCluster();
    if (!FlashStep(TFlashInput::fiTelegram, &telegram)) return;
  }
}

bool TFlashRun::FlashStep(TFlashInput Input, const TPayload* Telegram) {
  switch (FlashState_) {
    case TFlashState::WaitAnswer:
      switch (Input) {
        case TFlashInput::fiTelegram:
          return TreatAnswer(*Telegram);
        case TFlashInput::fiSuccessfulReady:
          // The end of the request's own transmission.
          return true;
        case TFlashInput::fiWriteDone:
          View_.SetProgress(0);
          return true;
      }
      break;
    case TFlashState::SendingBlocks:
      switch (Input) {
        case TFlashInput::fiTelegram:
          return true;
        case TFlashInput::fiSuccessfulReady:
          KorvProtokollCom1_.SetP3964RPBlockModeSendRequest(false);
          KorvProtokollCom1_.SendString(AsText(LeaveFlashMode(kLeaveAndWrite)));
          WriteCommandSent_ = true;
          Result_.BlocksSent = ToSendCountTag_;
          FlashState_ = TFlashState::Finishing;
          // Every block is acknowledged now. The last write seen while sending
          // still counted the last block (or the write command) as queued.
          View_.SetProgress(100);
          return true;
        case TFlashInput::fiWriteDone:
          View_.SetProgress(FlashProgress(ToSendCountTag_, KorvProtokollCom1_.SendQueueCount()));
          return true;
      }
      break;
    case TFlashState::Finishing:
      switch (Input) {
        case TFlashInput::fiTelegram:
          return TreatEndAnswer(*Telegram);
        case TFlashInput::fiSuccessfulReady:
          if (EndWaitTimer_.Enabled()) return true;
          // The wait runs on a timer so that the device's EndAnswer can still
          // end the run with its own result meanwhile.
          if (ResultText_.empty()) {
            EndWaitTimer_.SetEnabled(true);
          } else {
            EndWaitTimerTick();
          }
          return true;
        case TFlashInput::fiWriteDone:
          return true;
      }
      break;
  }
  return false;
}

bool TFlashRun::TreatEndAnswer(const TPayload& Telegram) {
  const auto result = RecogniseEndAnswer(Telegram);
  if (!result) return true;
  DeviceResult_ = *result;
  // A device that leaves without writing as it was asked to keeps the run's
  // own reason; one that leaves although asked to write has its own.
  const bool asked = LeaveReason_ != TFlashReason::frNone;
  const std::string text = EndAnswerText(*result);
  if (*result == kEndWritten) {
    Conclude(TFlashOutcome::foWritten, TFlashReason::frWritten, text);
  } else if (*result == kEndLeftWithoutWriting) {
    Conclude(LeaveReason_ == TFlashReason::frAlreadyCurrent ? TFlashOutcome::foAlreadyCurrent
                                                            : TFlashOutcome::foNotWritten,
             asked ? LeaveReason_ : TFlashReason::frDeviceLeft, text);
  } else {
    Conclude(TFlashOutcome::foDeviceError, TFlashReason::frDeviceError, text);
  }
  ResetToIdle(TResetOrder::roA);
  if (!text.empty()) View_.ShowMessage(text);
  Finish();
  return false;
}

bool TFlashRun::TreatAnswer(const TPayload& Telegram) {
  // A device whose end answer went unacknowledged repeats it into the next
  // run; read as a flash answer it would name variant 0xF0.
  if (RecogniseEndAnswer(Telegram)) {
    KorvModemCom1_.AddNote("Endantwort eines früheren Laufs verworfen: " + HexBytes(Telegram));
    return true;
  }
  if (const auto answer = RecogniseFlashAnswer(Telegram)) {
    Result_.Answer = *answer;
    if (OnAnswer) OnAnswer(*answer);
    if (answer->HasVersion) DeviceVersion_ = answer->Version();
    if (!answer->HasVersion) {
      ImageSelect_ = 0;
    } else if (answer->Variant < 2) {
      ImageSelect_ = answer->Variant;
    } else {
      // Without a text of its own the wait would end in the success message
      // although nothing was written.
      LeaveWithoutWriting(TFlashReason::frUnknownVariant, UnknownVariantText(answer->Variant));
      return false;
    }
    BuildTelegramList();
    View_.SetToSendCountCaption(std::to_string(ToSendCountTag_));
  }

  if (DeviceVersion_ >= ImageVersion()) {
    Result_.Version.Needed = true;
    bool write = Policy_ == TVersionPolicy::vpYes;
    TFlashReason declined =
        Policy_ == TVersionPolicy::vpIfOlder ? TFlashReason::frAlreadyCurrent : TFlashReason::frNotNewer;
    if (Policy_ == TVersionPolicy::vpAsk && View_.CanConfirm()) {
      const std::uint64_t runId = RunId_;
      Confirming_ = true;
      Result_.Version.Asked = true;
      write = View_.Confirm(ConfirmationText(DeviceVersion_, VersionM16CNA(), VersionM16CN4()));
      Confirming_ = false;
      // The guard timer may have ended the run while the question was open.
      if (!Running_ || RunId_ != runId) return false;
      declined = TFlashReason::frCancelled;
    }
    Result_.Version.Write = write;
    if (!write) {
      LeaveWithoutWriting(declined, kCancelText);
      return false;
    }
  }
  QueueTelegramList();
  return true;
}

void TFlashRun::LeaveWithoutWriting(TFlashReason Why, const std::string& Text) {
  KorvProtokollCom1_.SendString(AsText(LeaveFlashMode(kLeaveWithoutWriting)));
  FlashState_ = TFlashState::Finishing;
  LeaveReason_ = Why;
  ResultText_ = Text;
}

std::int32_t TFlashRun::ImageVersion() const {
  return ImageSelect_ == 0 ? VersionM16CNA() : VersionM16CN4();
}

void TFlashRun::BuildTelegramList() {
  for (TPayload& telegram : Images_.Select(ImageSelect_).BlockTelegrams()) {
    StringGrid1_.push_back(std::move(telegram));
    ++ToSendCountTag_;
  }
}

void TFlashRun::QueueTelegramList() {
  BlocksQueued_ = true;
  GridRow_ = 0;
  while (GridRow_ + 1 < StringGrid1_.size()) {
    ++GridRow_;
    KorvProtokollCom1_.SendString(AsText(StringGrid1_[GridRow_]));
    FlashState_ = TFlashState::SendingBlocks;
  }
}

void TFlashRun::KorvProtokollCom1SuccessfulReadyEvent(TObject*) {
  if (Running_) FlashStep(TFlashInput::fiSuccessfulReady, nullptr);
}

void TFlashRun::KorvProtokollCom1ComWriteDone(TObject*) {
  if (Running_) FlashStep(TFlashInput::fiWriteDone, nullptr);
}

void TFlashRun::ResetToIdle(TResetOrder Order) {
  // Events that the switching off raises belong to no run any more.
  Running_ = false;
  AbortPending_ = false;
  Dialling_ = false;
  Connecting_ = false;
  // A tick still queued finds the run over.
  StopRunTimers();
  switch (Order) {
    case TResetOrder::roA:
      View_.SetFlashEnabled(true);
      View_.SetProgress(0);
      View_.SetPortEnabled(true);
      SwitchComponentsOff();
      ClearStringGrid1();
      break;
    case TResetOrder::roB:
      SwitchComponentsOff();
      ClearStringGrid1();
      View_.SetFlashEnabled(true);
      View_.SetPortEnabled(true);
      View_.SetProgress(0);
      break;
  }
}

void TFlashRun::StopRunTimers() {
  for (TKorvTimer* timer : {&Timer1_, &EndWaitTimer_, &AbortTimer_, &DialTimer_, &ConnectedTimer_})
    timer->SetEnabled(false);
}

void TFlashRun::SwitchComponentsOff() {
  KorvProtokollCom1_.SetActive(false);
  // A modem hears its escape and hang-up only while the port is still open.
  if (Dial_) KorvModemCom1_.SetActive(false);
  KorvSerialCom1_.SetActive(false);
  KorvModemCom1_.SetActive(false);
}

void TFlashRun::ClearStringGrid1() {
  StringGrid1_.assign(1, TPayload{});
  GridRow_ = 0;
}

}  // namespace quorlix
