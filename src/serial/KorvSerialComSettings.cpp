// The serial port component's line settings: its properties and how they
// reach the device (the DCB, the event mask, the character delay times).
#include "KorvSerialCom.h"

#include <array>

#include "KorvPlaces.h"
#include "KorvSerialDevice.h"

namespace quorlix {

namespace {

struct TCharDelay {
  std::uint32_t Baud;
  std::uint32_t DelayUs;
};

constexpr std::array<TCharDelay, 17> kCharDelays{{
    {75, 150000},
    {110, 100000},
    {134, 82000},
    {300, 37000},
    {600, 18000},
    {1200, 9000},
    {2400, 4500},
    {4800, 2300},
    {9600, 1100},
    {14400, 760},
    {19200, 570},
    {38400, 290},
    {56000, 200},
    {57600, 190},
    {115200, 95},
    {128000, 85},
    {256000, 43},
}};

template <typename T>
bool Store(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

void TKorvSerialCom::ApplyPortSettings() {
  TKorvDcb dcb;
  const std::uint32_t getCode = Device_->GetState(dcb);
  if (getCode != ERROR_SUCCESS) {
    ReportError(kPlaceGetState, getCode, "Fehler: auslesen DCB von CommState", 0);
    return;
  }
  dcb.BaudRate = BaudRate_;
  dcb.Flags = DCB_fBinary;
  if (ParityType_ != 0) dcb.Flags |= DCB_fParity;
  if (ParityErrorReplacement_) dcb.Flags |= DCB_fErrorChar;
  dcb.Flags |= static_cast<std::uint32_t>(FlowControl_);
  if (StripNullChars_) dcb.Flags |= DCB_fNull;
  dcb.Parity = ParityType_;
  dcb.ErrorChar = ParityErrorChar_;
  dcb.EvtChar = EventChar_;
  dcb.StopBits = StopBits_;
  dcb.ByteSize = DataBits_;
  dcb.XonChar = XONChar_;
  dcb.XoffChar = XOFFChar_;
  dcb.XonLim = static_cast<std::uint16_t>(static_cast<std::uint32_t>(XONLimDiv_) * RxQueueSize_ / 100);
  dcb.XoffLim = static_cast<std::uint16_t>(static_cast<std::uint32_t>(XOFFLimDiv_) * RxQueueSize_ / 100);
  dcb.EofChar = 0;
  // Reads return at once with what is queued; no write deadline until a write sets one.
  const std::uint32_t timeoutCode = Device_->SetWriteTimeout(0);
  if (timeoutCode != ERROR_SUCCESS)
    ReportError(kPlaceSetTimeouts, timeoutCode, "Fehler: setzen von CommTimeout", 0);
  const std::uint32_t setCode = Device_->SetState(dcb);
  if (setCode != ERROR_SUCCESS)
    ReportError(kPlaceSetState, setCode, "Fehler: beim setzen der DCB-Struktur", 0);
}

void TKorvSerialCom::ApplyEventMask() {
  const std::uint32_t code = Device_->SetEventMask(EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_CTS | EV_DSR |
                                                   EV_RLSD | EV_BREAK | EV_ERR | EV_RING);
  if (code != ERROR_SUCCESS) ReportError(kPlaceEventMask, code, "Fehler: setzen CommEventMask", 0);
}

void TKorvSerialCom::ApplyAutoCharDelay() {
  std::uint32_t delayUs = 1100;
  for (const auto& row : kCharDelays) {
    if (row.Baud <= BaudRate_) delayUs = row.DelayUs;
  }
  SetRTOCharDelayTime(delayUs);
  SetWTOCharDelayTime(delayUs);
}

void TKorvSerialCom::ReApply() {
  if (Active_) ApplyPortSettings();
}

void TKorvSerialCom::SetBaudRate(std::uint32_t value) {
  if (value == BaudRate_) return;
  BaudRate_ = value;
  if (XTOAuto_) ApplyAutoCharDelay();
  ReApply();
}

void TKorvSerialCom::SetParityType(std::uint8_t value) {
  if (Store(ParityType_, value)) ReApply();
}
void TKorvSerialCom::SetParityErrorChar(char value) {
  if (Store(ParityErrorChar_, value)) ReApply();
}
void TKorvSerialCom::SetParityErrorReplacement(bool value) {
  if (Store(ParityErrorReplacement_, value)) ReApply();
}
void TKorvSerialCom::SetStopBits(std::uint8_t value) {
  if (Store(StopBits_, value)) ReApply();
}
void TKorvSerialCom::SetDataBits(std::uint8_t value) {
  if (Store(DataBits_, value)) ReApply();
}
void TKorvSerialCom::SetXONChar(char value) {
  if (Store(XONChar_, value)) ReApply();
}
void TKorvSerialCom::SetXOFFChar(char value) {
  if (Store(XOFFChar_, value)) ReApply();
}
void TKorvSerialCom::SetFlowControl(std::int32_t value) {
  if (Store(FlowControl_, value)) ReApply();
}
void TKorvSerialCom::SetStripNullChars(bool value) {
  if (Store(StripNullChars_, value)) ReApply();
}
void TKorvSerialCom::SetEventChar(char value) {
  if (Store(EventChar_, value)) ReApply();
}
void TKorvSerialCom::SetWTOCharDelayTime(std::uint32_t value) {
  if (Store(WTOCharDelayTime_, value)) ReApply();
}

void TKorvSerialCom::SetLimDiv(std::uint8_t value, std::uint8_t& field, std::uint32_t place,
                               const char* msg) {
  if (value == field) return;
  if (value > 100) {
    ReportError(place, value, msg, 1);
    value = 100;
  }
  field = value;
  ReApply();
}

void TKorvSerialCom::SetXONLimDiv(std::uint8_t value) {
  SetLimDiv(value, XONLimDiv_, kPlaceXonLimit, "Warnung XONLimDiv wird auf 100 gesetzt");
}
void TKorvSerialCom::SetXOFFLimDiv(std::uint8_t value) {
  SetLimDiv(value, XOFFLimDiv_, kPlaceXoffLimit, "Warnung XOFFLimDiv wird auf 100 gesetzt");
}

void TKorvSerialCom::SetXTOAuto(bool value) {
  if (!Store(XTOAuto_, value)) return;
  if (XTOAuto_) ApplyAutoCharDelay();
}

void TKorvSerialCom::SetRTOCharDelayTime(std::uint32_t value) {
  RTOCharDelayTime_ = value;
}
void TKorvSerialCom::SetRTOExtraDelayTime(std::uint32_t value) {
  RTOExtraDelayTime_ = value;
}
void TKorvSerialCom::SetWTOExtraDelayTime(std::uint32_t value) {
  WTOExtraDelayTime_ = value;
}
void TKorvSerialCom::SetClusterSize(std::uint32_t value) {
  ClusterSize_ = value;
}
void TKorvSerialCom::SetErrorNoise(std::uint8_t value) {
  ErrorNoise_ = value;
}

void TKorvSerialCom::SetReadRequest(bool value) {
  ReadRequest_ = value;
  // The worker reads on its next pass; make that pass now.
  if (value && Active_) Device_->Wake();
}

void TKorvSerialCom::SetQueueSize(std::uint32_t value, std::uint32_t& field, std::uint32_t place) {
  if (!Store(field, value)) return;
  const std::uint32_t code = Device_->Setup(RxQueueSize_, TxQueueSize_);
  if (code != ERROR_SUCCESS) ReportError(place, code, "Fehler: Kann nicht Queuesize setzen", 0);
}

void TKorvSerialCom::SetRxQueueSize(std::uint32_t value) {
  SetQueueSize(value, RxQueueSize_, kPlaceRxQueueSize);
}
void TKorvSerialCom::SetTxQueueSize(std::uint32_t value) {
  SetQueueSize(value, TxQueueSize_, kPlaceTxQueueSize);
}

void TKorvSerialCom::SetLine(bool on, bool& state, std::uint32_t setPlace, const char* setMsg,
                             std::uint32_t clearPlace, const char* clearMsg, int which) {
  if (!Active_) return;
  std::uint32_t code = ERROR_SUCCESS;
  switch (which) {
    case 0:
      code = Device_->SetLine(TKorvLine::Rts, on);
      break;
    case 1:
      code = Device_->SetLine(TKorvLine::Dtr, on);
      break;
    default:
      code = Device_->SetBreak(on);
      break;
  }
  if (code != ERROR_SUCCESS) ReportError(on ? setPlace : clearPlace, code, on ? setMsg : clearMsg, 0);
  state = on;
}

void TKorvSerialCom::SetRTSState(bool value) {
  SetLine(value, RTSState_, kPlaceRtsSet, "Fehler: RTS setzen", kPlaceRtsClear, "Fehler: RTS löschen", 0);
}
void TKorvSerialCom::SetDTRState(bool value) {
  SetLine(value, DTRState_, kPlaceDtrSet, "Fehler: DTR setzen", kPlaceDtrClear, "Fehler: DTR löschen", 1);
}
void TKorvSerialCom::SetBREAKState(bool value) {
  SetLine(value, BREAKState_, kPlaceBreakSet, "Fehler: BREAK setzen", kPlaceBreakClear,
          "Fehler: BREAK löschen", 2);
}

}  // namespace quorlix
