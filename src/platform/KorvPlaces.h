// Every place a component reports from (the Place of a TNotifyErrorEvent)
// with its number, and what a place means to the layers above. The numbers
// are part of what a person reads ("Ort:1138") and of the stored log.
#pragma once

#include <cstdint>

namespace quorlix {

// The serial port component.
inline constexpr std::uint32_t kPlaceXonLimit = 0x1011;   // XONLimDiv above 100 (warning)
inline constexpr std::uint32_t kPlaceXoffLimit = 0x1021;  // XOFFLimDiv above 100 (warning)
inline constexpr std::uint32_t kPlaceRxQueueSize = 0x1031;
inline constexpr std::uint32_t kPlaceTxQueueSize = 0x1041;
inline constexpr std::uint32_t kPlaceRtsSet = 0x1051;
inline constexpr std::uint32_t kPlaceRtsClear = 0x1052;
inline constexpr std::uint32_t kPlaceDtrSet = 0x1061;
inline constexpr std::uint32_t kPlaceDtrClear = 0x1062;
inline constexpr std::uint32_t kPlaceBreakSet = 0x1071;
inline constexpr std::uint32_t kPlaceBreakClear = 0x1072;
inline constexpr std::uint32_t kPlaceGetState = 0x1121;
inline constexpr std::uint32_t kPlaceSetTimeouts = 0x1122;
inline constexpr std::uint32_t kPlaceSetState = 0x1123;
inline constexpr std::uint32_t kPlaceClosing = 0x1131;  // message
inline constexpr std::uint32_t kPlaceEventsOff = 0x1132;
inline constexpr std::uint32_t kPlaceThreadRunning = 0x1133;  // warning: the close did not wait it out
inline constexpr std::uint32_t kPlacePurge = 0x1134;
inline constexpr std::uint32_t kPlaceClose = 0x1135;
inline constexpr std::uint32_t kPlaceOpening = 0x1136;  // message
inline constexpr std::uint32_t kPlaceQueueSize = 0x1137;
inline constexpr std::uint32_t kPlaceOpen = 0x1138;  // the port would not open
inline constexpr std::uint32_t kPlaceEventMask = 0x1141;
inline constexpr std::uint32_t kPlaceSendBusy = 0x1151;  // message: a send is still pending
inline constexpr std::uint32_t kPlaceSendTimeouts = 0x1152;
inline constexpr std::uint32_t kPlaceWrite = 0x1153;
inline constexpr std::uint32_t kPlaceWriteTimeout = 0x0011;
inline constexpr std::uint32_t kPlaceWriteResult = 0x25E6;
// Its work thread.
inline constexpr std::uint32_t kPlaceWaitEvent = 0x0031;
inline constexpr std::uint32_t kPlaceModemStatus = 0x0051;
inline constexpr std::uint32_t kPlaceClearError = 0x0052;
inline constexpr std::uint32_t kPlaceRead = 0x0211;

// The connection component; it passes the serial component's reports on
// with their own places.
inline constexpr std::uint32_t kPlaceNotConnected = 0x0011;  // data to send without a connection
inline constexpr std::uint32_t kPlaceConnected = 0x2011;     // message
inline constexpr std::uint32_t kPlaceDisconnected = 0x2021;  // message
inline constexpr std::uint32_t kPlaceLineStatus = 0x2031;    // parity, framing or overrun marks
inline constexpr std::uint32_t kPlaceShortWrite = 0x2041;    // a send went out short
// The modem lost the call while connected: its carrier line dropped, or it
// said so in text ("NO CARRIER"). Nothing more is sent but the hang-up.
inline constexpr std::uint32_t kPlaceCarrierLost = 0x2051;

// The protocol component; Code counts the tries that were made.
inline constexpr std::uint32_t kPlaceSendFailed3964R = 0x3030;
inline constexpr std::uint32_t kPlaceNoStxAnswer3964R = 0x3031;
inline constexpr std::uint32_t kPlaceSendFailedPlus = 0x3040;
inline constexpr std::uint32_t kPlaceNoStxAnswerPlus = 0x3041;
inline constexpr std::uint32_t kPlaceNoToggleAnswer = 0x3042;
inline constexpr std::uint32_t kPlaceNoBlockAnswer = 0x3043;
// A telegram longer than the HDLC-NRM length field can announce; Code is
// its length. Nothing of it is sent.
inline constexpr std::uint32_t kPlaceHdlcNrmTooLong = 0x3050;

enum class TPlaceMeaning {
  pmNote,         // a message, a warning, a change of state
  pmPortFailure,  // the port would not open; Code is the system's error
  pmPortError,    // a call on the port failed; Code is the system's error
  pmLinkFailure,  // the line procedure gave up; Code counts the tries
  pmRefused,      // a telegram was refused before it was sent
  pmLineLost,     // the connection to the peer is gone
};

constexpr TPlaceMeaning PlaceMeaning(std::uint32_t Place) {
  switch (Place) {
    case kPlaceOpen:
      return TPlaceMeaning::pmPortFailure;
    case kPlaceSendFailed3964R:
    case kPlaceNoStxAnswer3964R:
    case kPlaceSendFailedPlus:
    case kPlaceNoStxAnswerPlus:
    case kPlaceNoToggleAnswer:
    case kPlaceNoBlockAnswer:
      return TPlaceMeaning::pmLinkFailure;
    case kPlaceHdlcNrmTooLong:
      return TPlaceMeaning::pmRefused;
    case kPlaceCarrierLost:
      return TPlaceMeaning::pmLineLost;
    case kPlaceRxQueueSize:
    case kPlaceTxQueueSize:
    case kPlaceRtsSet:
    case kPlaceRtsClear:
    case kPlaceDtrSet:
    case kPlaceDtrClear:
    case kPlaceBreakSet:
    case kPlaceBreakClear:
    case kPlaceGetState:
    case kPlaceSetTimeouts:
    case kPlaceSetState:
    case kPlaceEventsOff:
    case kPlacePurge:
    case kPlaceClose:
    case kPlaceQueueSize:
    case kPlaceEventMask:
    case kPlaceSendTimeouts:
    case kPlaceWrite:
    case kPlaceWriteTimeout:  // and kPlaceNotConnected, the same number
    case kPlaceWriteResult:
    case kPlaceWaitEvent:
    case kPlaceModemStatus:
    case kPlaceClearError:
    case kPlaceRead:
    case kPlaceLineStatus:
    case kPlaceShortWrite:
      return TPlaceMeaning::pmPortError;
    default:
      return TPlaceMeaning::pmNote;
  }
}

// Whether a report's Code is the system's error number (the layers below the
// protocol), not a count of tries or a length.
constexpr bool CodeIsSystemError(std::uint32_t Place) {
  const TPlaceMeaning meaning = PlaceMeaning(Place);
  return meaning == TPlaceMeaning::pmPortFailure || meaning == TPlaceMeaning::pmPortError;
}

}  // namespace quorlix
