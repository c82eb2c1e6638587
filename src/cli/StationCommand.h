// `quorlix station`: flashes gateway after gateway on every named port, each
// port on its own, until an interrupt ends it; records every gateway met.
#pragma once

#include "CliFlashView.h"
#include "StationOptions.h"

namespace quorlix {

// Runs inside the Qt event loop of the caller's application object until an
// interrupt (or TERM) and returns the exit status.
int RunStationCommand(const TStationOptions& Options, TCliStreams Streams);

}  // namespace quorlix
