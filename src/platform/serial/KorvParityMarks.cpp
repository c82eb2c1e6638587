// The decoder of the driver's parity marks; see the header for the format.
#include "KorvParityMarks.h"

namespace quorlix {

TMarkStep StepParityMarks(TMarkState state, std::uint8_t in) {
  switch (state) {
    case TMarkState::msPlain:
      if (in == 0xFF) return {TMarkState::msAfterMark, false, 0, TMarkedError::meNone};
      return {TMarkState::msPlain, true, in, TMarkedError::meNone};
    case TMarkState::msAfterMark:
      if (in == 0x00) return {TMarkState::msAfterMarkNul, false, 0, TMarkedError::meNone};
      // 0xFF 0xFF; the driver sends no other pair, a stray mark is dropped.
      return {TMarkState::msPlain, true, in, TMarkedError::meNone};
    case TMarkState::msAfterMarkNul:
      return {TMarkState::msPlain, true, in, in == 0 ? TMarkedError::meBreak : TMarkedError::meDamaged};
  }
  return {};
}

}  // namespace quorlix
