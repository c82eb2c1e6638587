// A small generator of our own (splitmix64), so that a seed gives the same
// fault sequence on every machine and library version.
#pragma once

#include <cstdint>

namespace quorlix::sim {

class TSimRandom {
 public:
  explicit TSimRandom(std::uint64_t seed = 0) : State_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (State_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // True with the given probability; 0 never, 1 always.
  bool Chance(double probability) {
    if (probability <= 0.0) return false;
    if (probability >= 1.0) return true;
    return static_cast<double>(Next() >> 11) * 0x1.0p-53 < probability;
  }

  // Uniform in [0, bound); bound must be above 0.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

 private:
  std::uint64_t State_;
};

}  // namespace quorlix::sim
