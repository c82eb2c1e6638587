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
  // How long past its arrival a gateway may wait for the station to meet it
  // (its answer to the request): the gap between devices is bounded by the
  // time the next one is away plus this.
  double MeetWithinMs = 1000;
  int Ports = 4;
  int Devices = 5;
  int StayMs = 5000;
  int AwayMs = 3000;
};

// Runs the station once and prints its lines; returns the failures counted.
// Folder holds the simulators' logs and dumps and the station's records.
int StationRow(const TStationSetting& Setting, const std::string& Folder);

// `quorlix station` on Ports silent pseudo-terminals (open ports, no gateway):
// wake-ups per second (every thread's voluntary context switches) and CPU,
// per port, the median of Runs, beside the target of 15 wake-ups; returns
// the failures counted.
int StationIdleRow(const char* Name, int Ports, int Runs);

}  // namespace quorlix::bench
