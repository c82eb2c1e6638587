// The options of `quorlix flash` and the exit statuses of the program: what
// a production bench or a script relies on.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FlashRun.h"
#include "RecordStore.h"

namespace quorlix {

// Exit statuses of `quorlix flash`.
inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitTimeOut = 2;
inline constexpr int kExitNotWritten = 3;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoImage = 66;
// The window was asked for where there is no display to show it on.
inline constexpr int kExitNoDisplay = 69;

enum class TConfirmAnswer { caAsk, caYes, caNo };

struct TFlashOptions {
  std::vector<std::string> Ports;
  std::optional<std::string> ImageFile;
  TConfirmAnswer Answer = TConfirmAnswer::caAsk;
  std::optional<std::string> TraceFile;
  bool Quiet = false;
  bool Json = false;
  // A success that the device did not confirm with its end answer fails.
  bool RequireConfirmation = false;
  bool Help = false;
  // Reach the gateway through a Hayes modem on the (one) port.
  std::optional<TDialSettings> Dial;
  // Write only a gateway older than the image; leave any other as it is.
  bool IfOlder = false;
  // Where each port's record goes (the default store unless told otherwise).
  TRecordsTarget Records;
};

struct TUsageError {
  std::string Text;
};

// The ports of --port, each once; a port named twice (also as a link and the
// device it leads to) is a usage error. For flash and station alike.
std::variant<std::vector<std::string>, TUsageError> DistinctPorts(const QStringList& Ports);

// Parses the arguments that follow `flash`.
std::variant<TFlashOptions, TUsageError> ParseFlashOptions(const std::vector<std::string>& Args);

std::string FlashHelpText();

int ExitStatusFor(TFlashOutcome Outcome);
// The worse of two ports' statuses: a failure outranks a time-out, which
// outranks a run that ended without writing.
int WorseExitStatus(int A, int B);

}  // namespace quorlix
