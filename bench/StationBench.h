// The flash bench's production station row: `quorlix station` on several
// gateway-sim benches of gateways at once.
#pragma once

#include <string>

namespace quorlix::bench {

struct TStationSetting {
  const char* Name = "";
  // One flash's floor; a gateway's flash is timed from its answer to the
  // request (sent as soon as it is in place) to its result.
  double FlashFloorMs = 0;
  // How often the station offers the request.
  double RequestIntervalMs = 0;
  int Ports = 4;
  int Devices = 5;
  int StayMs = 5000;
  int AwayMs = 3000;
};

// Runs the station once and prints its lines; returns the failures counted.
// Folder holds the simulators' logs and dumps and the station's records.
int StationRow(const TStationSetting& Setting, const std::string& Folder);

}  // namespace quorlix::bench
