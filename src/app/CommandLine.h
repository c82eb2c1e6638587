// The headless side of the program: `quorlix flash` runs the same flash run as
// the window on one or more ports at once, for production benches and scripts.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FlashRun.h"

namespace quorlix {

// Exit statuses of `quorlix flash`.
inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitTimeOut = 2;
inline constexpr int kExitNotWritten = 3;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoImage = 66;

enum class TConfirmAnswer { caAsk, caYes, caNo };

struct TFlashOptions {
  std::vector<std::string> Ports;
  std::optional<std::string> ImageFile;
  TConfirmAnswer Answer = TConfirmAnswer::caAsk;
  std::optional<std::string> TraceFile;
  bool Quiet = false;
  bool Help = false;
};

struct TUsageError {
  std::string Text;
};

// Parses the arguments that follow `flash`.
std::variant<TFlashOptions, TUsageError> ParseFlashOptions(const std::vector<std::string>& Args);

std::string FlashHelpText();

int ExitStatusFor(TFlashOutcome Outcome);
// The worse of two ports' statuses: a failure outranks a time-out, which
// outranks a run that ended without writing.
int WorseExitStatus(int A, int B);

struct TCliStreams {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
  // Out and In are a terminal: live progress bars and the confirmation prompt.
  bool Interactive = false;
};

// Runs `quorlix flash` to its end inside the Qt event loop of the caller's
// application object and returns the exit status.
int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams);

}  // namespace quorlix
