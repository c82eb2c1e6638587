// The words of a run's result that scripts and the records rely on, and the
// exit statuses: none of them changes with the language.
#include "FlashResult.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlix {

// Maps a run's outcome and reason to fixed words, derives an exit status from the outcome, merges
// the statuses of two runs and formats a duration. The functions share no state and can be called
// in any order. The words are string literals, so callers get a pointer that is never null and
// needs no freeing.
const char* OutcomeName(TFlashOutcome Outcome) {
  switch (Outcome) {
    case TFlashOutcome::foNone:
      return "none";
    case TFlashOutcome::foWritten:
      return "written";
    case TFlashOutcome::foAlreadyCurrent:
      return "already-current";
    case TFlashOutcome::foDeviceError:
      return "device-error";
    case TFlashOutcome::foNotWritten:
      return "not-written";
    case TFlashOutcome::foTimeOut:
      return "time-out";
    case TFlashOutcome::foFailed:
      return "failed";
    case TFlashOutcome::foUnknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new outcome has no case.
  return "none";
}

// Some words, such as "written" and "device-error", are also outcome words, so a reader must know
// which of the two it holds. Unlike foNone, frNone gives an empty string.
const char* ReasonName(TFlashReason Reason) {
  switch (Reason) {
    case TFlashReason::frNone:
      return "";
    case TFlashReason::frWritten:
      return "written";
    case TFlashReason::frUnconfirmed:
      return "unconfirmed";
    case TFlashReason::frAlreadyCurrent:
      return "already-current";
    case TFlashReason::frNotNewer:
      return "not-newer";
    case TFlashReason::frCancelled:
      return "cancelled";
    case TFlashReason::frUnknownVariant:
      return "unknown-variant";
    case TFlashReason::frDeviceLeft:
      return "device-left";
    case TFlashReason::frDeviceError:
      return "device-error";
    case TFlashReason::frGuardTimeOut:
      return "guard-time-out";
    case TFlashReason::frPortMissing:
      return "port-missing";
    case TFlashReason::frPermission:
      return "permission";
    case TFlashReason::frPortBusy:
      return "port-busy";
    case TFlashReason::frNotAPort:
      return "not-a-port";
    case TFlashReason::frPortError:
      return "port-error";
    case TFlashReason::frNoAnswer:
      return "no-answer";
    case TFlashReason::frSilentDuringBlocks:
      return "silent-during-blocks";
    case TFlashReason::frRepeatsExhausted:
      return "repeats-exhausted";
    case TFlashReason::frLinkFailed:
      return "link-failed";
    case TFlashReason::frNetwork:
      return "network";
    case TFlashReason::frDialFailed:
      return "dial-failed";
    case TFlashReason::frImageFile:
      return "image-file";
    case TFlashReason::frInterrupted:
      return "interrupted";
    case TFlashReason::frWindowClosed:
      return "window-closed";
    case TFlashReason::frNotStarted:
      return "not-started";
    case TFlashReason::frInterruptedAfterWrite:
      return "interrupted-after-write";
    case TFlashReason::frNotTransparent:
      return "not-transparent";
    case TFlashReason::frConnectionClosed:
      return "connection-closed";
    case TFlashReason::frCarrierLost:
      return "carrier-lost";
    case TFlashReason::frRemovedMidRun:
      return "removed-mid-run";
  }
  return "";
}

int ExitStatusFor(TFlashOutcome Outcome) {
  switch (Outcome) {
    case TFlashOutcome::foWritten:
    // A gateway left alone because it is current counts as success, so repeating an --if-older run
    // still exits 0.
    case TFlashOutcome::foAlreadyCurrent:
      return kExitWritten;
    case TFlashOutcome::foTimeOut:
      return kExitTimeOut;
    case TFlashOutcome::foNotWritten:
      return kExitNotWritten;
    // A run without an outcome, or with an unknown one, must not pass for a success.
    case TFlashOutcome::foNone:
    case TFlashOutcome::foDeviceError:
    case TFlashOutcome::foFailed:
    case TFlashOutcome::foUnknown:
      return kExitFailed;
  }
  return kExitFailed;
}

// Compares ranks because the numbers don't follow severity: for 3 and 2 the ranks are 1 and 2, so
// 2 is returned.
int WorseExitStatus(int A, int B) {
  const auto rank = [](int Status) {
    if (Status >= 128) return 4;
    switch (Status) {
      case kExitFailed:
        return 3;
      case kExitTimeOut:
        return 2;
      case kExitNotWritten:
        return 1;
      default:
        return 0;
    }
  };
  // On equal rank A stays, so of 130 and 143 the one passed first is kept.
  return rank(B) > rank(A) ? B : A;
}

std::string MinutesSeconds(double Seconds) {
  // Rounding comes before the split, so 59.6 gives 1:00 and never 0:60. Negative input becomes
  // 0:00.
  const long total = std::lround(std::max(0.0, Seconds));
  char text[32];
  // Minutes are not carried into hours: 3600 gives 60:00.
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace quorlix
