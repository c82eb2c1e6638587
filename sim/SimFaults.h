// Fault draws for the simulator. Each fault kind has its own stream derived
// from the seed, so switching one fault on does not shift the draws of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "SimOptions.h"
#include "SimRandom.h"

namespace quorlix::sim {

struct TBitFlip {
  std::size_t Index;
  int Bit;
};

struct TStrayByte {
  std::size_t Position;  // inserted before this index; the size means "at the end"
  std::uint8_t Value;
};

class TSimFaults {
 public:
  TSimFaults(const TSimFaultSettings& settings, std::uint64_t seed);

  bool DrawNak();
  bool DrawNoAck();
  bool DrawConflict();
  bool DrawStall();
  // For an output of `size` bytes (size above 0).
  std::optional<TBitFlip> DrawCorrupt(std::size_t size);
  std::optional<TStrayByte> DrawNoise(std::size_t size);

  const TSimFaultSettings& Settings() const { return Settings_; }

 private:
  TSimFaultSettings Settings_;
  TSimRandom Nak_;
  TSimRandom NoAck_;
  TSimRandom Corrupt_;
  TSimRandom Noise_;
  TSimRandom Conflict_;
  TSimRandom Stall_;
};

}  // namespace quorlix::sim
