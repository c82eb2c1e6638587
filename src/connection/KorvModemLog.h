// The communication log's building blocks: the time-stamped markers and the
// hex rendering of a block. The log itself is kept by the connection
// component (KorvModemCom.h).
#pragma once

#include <cstdint>
#include <string>

namespace quorlix {

// Where a report of the serial component came from, in front of its entry.
inline constexpr const char* kSerialLogPrefix = "Serielle Schnittstelle:";

enum class TLogMarker { lmSent, lmReceived, lmReceivedBad, lmConnect, lmMessage, lmNote };

// The marker with the local time, e.g. "Gesendet -16.12.26 10:11:12 :".
std::string LogStamp(TLogMarker Marker);

// Two upper-case hex digits: 0x0A -> "0A".
std::string ByteToHex(std::uint8_t B);

// Renders a block for the log: each byte as two upper-case hex digits, ","
// between bytes, ";" after the last; nothing for an empty block.
std::string HexText(const std::uint8_t* Data, std::uint32_t Count);

}  // namespace quorlix
