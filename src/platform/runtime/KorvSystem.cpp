// The components' millisecond tick count and sleep, on the steady clock.
#include "KorvSystem.h"

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

namespace quorlix {

std::uint32_t GetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

void Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

long LocalOffsetSeconds(std::int64_t EpochSeconds) {
  thread_local std::int64_t minute = std::numeric_limits<std::int64_t>::min();
  if (EpochSeconds / 60 != minute) {
    minute = EpochSeconds / 60;
    // Takes in a zone that was changed meanwhile; localtime_r alone keeps
    // the one it has.
    ::tzset();
  }
  const std::time_t t = static_cast<std::time_t>(EpochSeconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace quorlix
