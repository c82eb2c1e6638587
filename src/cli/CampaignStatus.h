// `quorlix campaign status` and `report`: what the store says of a campaign,
// counted per group, and one row per gateway.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CampaignStore.h"
#include "CliFlashView.h"

namespace quorlix {

struct TGatewayCounts {
  int Total = 0;
  int Pending = 0;
  // Pending, waiting for a retry.
  int Retrying = 0;
  std::optional<std::int64_t> NextRetryMs;
  // By the host holding the claim; a claim whose lease ran out counts as pending.
  std::map<std::string, int> Claimed;
  int Written = 0;
  int Current = 0;
  int Failed = 0;
  // Failed and counted against the threshold (not forgiven by a resume).
  int FailedCounting = 0;
};

// NowMs is the store's clock; without it no claim counts as run out.
TGatewayCounts CountGateways(const std::vector<TCampaignGateway>& Gateways,
                             std::int64_t NowMs = std::numeric_limits<std::int64_t>::min());
QJsonObject CountsJson(const TGatewayCounts& Counts);
std::string CountsText(const TGatewayCounts& Counts);

int CampaignStatus(const std::string& Name, bool Json, bool Watch, TCampaignStore& Store,
                   TCliStreams Streams);
// Xlsx: a spreadsheet file instead of the output.
int CampaignReport(const std::string& Name, bool Csv, bool Json, const std::optional<std::string>& Xlsx,
                   TCampaignStore& Store, TCliStreams Streams);

}  // namespace quorlix
