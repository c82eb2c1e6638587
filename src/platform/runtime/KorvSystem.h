// The tick count and sleep of the components: a steady millisecond clock that
// wraps at 32 bits like the one the timing rules were written for.
#pragma once

#include <cstdint>

namespace quorlix {

// Milliseconds of a steady clock, modulo 2^32; compare ticks by unsigned
// subtraction so that the wrap does no harm.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);

// Lets the process open as many descriptors as the system allows it (the
// hard limit), not the usual soft 1024: hundreds of ports at once each take
// several. Nothing here waits on descriptors with select(), which that would
// break.
void RaiseDescriptorLimit();

// How far the local zone is ahead of UTC at a moment (seconds since the
// epoch), daylight saving included. The zone's file is looked at again at most
// once a minute, not on every call as the usual local-time conversions do: a
// log entry per block on hundreds of ports would pay for that each time.
long LocalOffsetSeconds(std::int64_t EpochSeconds);

}  // namespace quorlix
