// The options of `quorlix flash`: what a production bench or a script relies on.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "FlashResult.h"
#include "FlashRun.h"
#include "KorvPortAddress.h"
#include "KorvProblem.h"
#include "RecordStore.h"

namespace quorlix {

struct TFlashOptions {
  std::vector<TPortAddress> Ports;
  std::optional<std::string> ImageFile;
  // --yes, --no, --if-older; asked on a terminal without any of them.
  TVersionPolicy Policy = TVersionPolicy::vpAsk;
  std::optional<std::string> TraceFile;
  bool Quiet = false;
  bool Json = false;
  // A success that the device did not confirm with its end answer fails.
  bool RequireConfirmation = false;
  bool Help = false;
  // Reach the gateway through a Hayes modem on the (one) port.
  std::optional<TDialSettings> Dial;
  // Where each port's record goes (the default store unless told otherwise).
  TRecordsTarget Records;
};

// A usage error: the options or arguments cannot be used as given.
inline TProblem UsageProblem(std::string Text) {
  return {TProblemKind::pkUsage, std::move(Text), {}};
}

// The ports of --port, each once; a port named twice (also as a link and the
// device it leads to) is a usage error. For flash and station alike.
std::variant<std::vector<TPortAddress>, TProblem> DistinctPorts(const QStringList& Ports);
// The names as the terminal and scripts see them: control characters escaped.
std::vector<std::string> ShownNames(const std::vector<TPortAddress>& Ports);

// Parses the arguments that follow `flash`.
std::variant<TFlashOptions, TProblem> ParseFlashOptions(const std::vector<std::string>& Args);

std::string FlashHelpText();

}  // namespace quorlix
