// `quorlix campaign run`: works one campaign from this host until nothing is
// left that it may do, claiming gateways from the store one at a time.
#pragma once

#include <chrono>
#include <string>

#include "CliFlashView.h"
#include "RecordStore.h"

namespace quorlix {

struct TCampaignRunOptions {
  std::string Name;
  int Jobs = 16;
  bool Json = false;
  TRecordsTarget Records;
  // This host's name in claims, records and inventory pins.
  std::string Host;
  // How often a host with nothing to claim looks again, unless a claim or
  // retry it waits for runs out sooner. Short, since a host that waits for
  // another's last gateways ends only once it has seen them done.
  std::chrono::milliseconds PollEvery{250};
};

// The name the run goes by: $QUORLIX_CAMPAIGN_HOST when set (for tests that
// play several hosts on one machine), else the machine's host name.
std::string CampaignHostName();

// Exit status: 0 when this host's share is done and none of the gateways it
// ended failed, 1 when one failed or the campaign is halted, 75 when the
// window is closed, 128 + the signal when interrupted.
int RunCampaign(const TCampaignRunOptions& Options, TCliStreams Streams);

inline constexpr int kExitOutsideWindow = 75;

// Whether Now (minutes since midnight, local) lies in the window "HH:MM-HH:MM";
// an empty window is always open. Nothing when the window cannot be read.
std::optional<bool> InsideWindow(const std::string& Window, int MinutesOfDay);

}  // namespace quorlix
