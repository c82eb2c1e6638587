// `quorlix campaign`: a fleet of gateways brought to one image, stored in the
// records store so that any number of hosts can work it.
#pragma once

#include <string>
#include <vector>

#include "CliFlashView.h"

namespace quorlix {

// Args are those after `campaign`: the sub-command and its arguments.
int RunCampaignCommand(const std::vector<std::string>& Args, TCliStreams Streams);

}  // namespace quorlix
