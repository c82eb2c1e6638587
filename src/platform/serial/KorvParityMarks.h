// Input read with PARMRK set carries the driver's marks: 0xFF 0xFF stands for
// a 0xFF byte, 0xFF 0x00 X for a byte X received with a parity or framing
// error, and 0xFF 0x00 0x00 for a break. The decoder is apart from the device
// so that every mark, also one cut between two reads, can be checked without
// a driver that produces them.
#pragma once

#include <cstdint>

namespace quorlix {

enum class TMarkState { msPlain, msAfterMark, msAfterMarkNul };

// How a decoded byte came off the line.
enum class TMarkedError { meNone, meDamaged, meBreak };

struct TMarkStep {
  TMarkState Next = TMarkState::msPlain;
  bool Emits = false;  // false while a mark is still being read
  std::uint8_t Byte = 0;
  TMarkedError Error = TMarkedError::meNone;
};

// What one input byte read in state yields, and the state after it.
TMarkStep StepParityMarks(TMarkState state, std::uint8_t in);

}  // namespace quorlix
