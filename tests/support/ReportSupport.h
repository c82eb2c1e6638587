// One report of a component's error event (Place, Code, Msg, Noise), as the
// suites record them.
#pragma once

#include <cstdint>
#include <string>

#include "KorvTypes.h"

namespace quorlix::test {

struct TReport {
  TObject* Sender;
  std::uint32_t Place;
  std::uint32_t Code;
  std::string Msg;
  std::uint8_t Noise;
};

}  // namespace quorlix::test
