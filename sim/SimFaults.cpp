// Seeded fault draws, one independent random stream per fault kind.
#include "SimFaults.h"

namespace quorlix::sim {

namespace {
// Derives a separate seed for each stream number, so that turning one fault on or changing its
// probability leaves the draws of the others as they were.
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t stream) {
  TSimRandom mix(seed ^ (stream * 0xD1B54A32D192ED03ull));
  return mix.Next();
}
}  // namespace

// The stream numbers must stay distinct and fixed: changing one gives that fault other draws for
// the same seed.
TSimFaults::TSimFaults(const TSimFaultSettings& settings, std::uint64_t seed)
    : Settings_(settings),
      Nak_(StreamSeed(seed, 1)),
      NoAck_(StreamSeed(seed, 2)),
      Corrupt_(StreamSeed(seed, 3)),
      Noise_(StreamSeed(seed, 4)),
      Conflict_(StreamSeed(seed, 5)),
      Stall_(StreamSeed(seed, 6)) {}

bool TSimFaults::DrawNak() {
  return Nak_.Chance(Settings_.NakProbability);
}

bool TSimFaults::DrawNoAck() {
  return NoAck_.Chance(Settings_.NoAckProbability);
}

bool TSimFaults::DrawConflict() {
  return Conflict_.Chance(Settings_.ConflictProbability);
}

bool TSimFaults::DrawStall() {
  return Stall_.Chance(Settings_.StallProbability);
}

// Empty output has no byte to flip and makes no draw. The index is drawn before the bit; swapping
// them would change what a seed yields.
std::optional<TBitFlip> TSimFaults::DrawCorrupt(std::size_t size) {
  if (size == 0 || !Corrupt_.Chance(Settings_.CorruptProbability)) return std::nullopt;
  const auto index = static_cast<std::size_t>(Corrupt_.Below(size));
  const auto bit = static_cast<int>(Corrupt_.Below(8));
  return TBitFlip{index, bit};
}

std::optional<TStrayByte> TSimFaults::DrawNoise(std::size_t size) {
  if (!Noise_.Chance(Settings_.NoiseProbability)) return std::nullopt;
  // Three bytes have four places for a stray one, 0 to 3, where 3 means after the last.
  const auto position = static_cast<std::size_t>(Noise_.Below(size + 1));
  const auto value = static_cast<std::uint8_t>(Noise_.Below(256));
  return TStrayByte{position, value};
}

}  // namespace quorlix::sim
