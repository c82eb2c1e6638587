// The options of `quorlix station`: the ports it serves, the image, the
// version policy and where the records go.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "RecordStore.h"

namespace quorlix {

struct TStationOptions {
  std::vector<std::string> Ports;
  std::optional<std::string> ImageFile;
  // Write every gateway met, not only those older than the image.
  bool Always = false;
  bool Json = false;
  TRecordsTarget Records;
  bool Help = false;
};

std::variant<TStationOptions, TProblem> ParseStationOptions(const std::vector<std::string>& Args);

std::string StationHelpText();

}  // namespace quorlix
