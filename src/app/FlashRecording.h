// What a finished flash run leaves in the records: the facts the run knows,
// gathered once per port by the command line and the window alike.
#pragma once

#include <optional>
#include <string>

#include "FlashRecord.h"
#include "FlashRun.h"

namespace quorlix {

struct TRunFacts {
  std::string Port;
  std::string StartedUtc;
  // The device's answer, when it gave one.
  std::optional<TFlashAnswer> Answer;
  // The file given for every variant; unset for the built-in images.
  std::optional<std::string> ImageFile;
  std::string Outcome;  // OutcomeName, or "already-current"
  int ExitStatus = 0;
  bool Confirmed = false;
  double Seconds = 0.0;
  std::string Hint;
};

// The record of Run, which has just ended; the port's identity is read now.
TFlashRecord MakeFlashRecord(TFlashRun& Run, const TRunFacts& Facts);

}  // namespace quorlix
