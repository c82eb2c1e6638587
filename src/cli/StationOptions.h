// The options of `quorlix station`: the ports it serves, the image, the
// version policy and where the records go.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "RecordStore.h"

namespace quorlix {

// How the station learns that a gateway is on the socket between runs.
enum class TPresenceMode { pmPing, pmDsr, pmCts, pmDcd, pmRi, pmEnter };

struct TStationOptions {
  std::vector<TPortAddress> Ports;
  std::optional<std::string> ImageFile;
  // Write every gateway met, not only those older than the image.
  bool Always = false;
  bool Json = false;
  // Ring the terminal's bell on a failed gateway.
  bool Bell = false;
  TPresenceMode Presence = TPresenceMode::pmPing;
  // Silence after a write that is the gateway restarting, not its removal.
  std::chrono::milliseconds RestartMs{5000};
  // Silence that is a gateway's removal.
  std::chrono::milliseconds AwayMs{1000};
  TRecordsTarget Records;
  bool Help = false;
};

std::variant<TStationOptions, TProblem> ParseStationOptions(const std::vector<std::string>& Args);

std::string StationHelpText();

}  // namespace quorlix
