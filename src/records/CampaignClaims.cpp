// Claims, their leases and the end of an attempt: how hosts share a
// campaign's gateways through the store alone. Claims serialise on the
// campaign's row: a claimer that finds it locked by another claim skips it
// and tries again shortly (SKIP LOCKED) instead of queueing behind it, while
// the end of an attempt waits its turn, since it must be kept.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <set>

#include "CampaignRows.h"
#include "CampaignStore.h"

namespace quorlix {

std::variant<TClaim, TCampaignProblem> TCampaignStore::Claim(const std::string& Name, const std::string& Host,
                                                             const std::vector<std::string>& BusyModemPorts,
                                                             int Count) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  if (auto problem = Begin(query)) return *problem;
  auto lockedOrProblem = LockCampaign(query, Name, true);
  if (auto* problem = std::get_if<TCampaignProblem>(&lockedOrProblem)) return *problem;
  const TLocked& locked = std::get<TLocked>(lockedOrProblem);
  TClaim claim;
  if (!locked.Found || locked.Skipped || locked.Campaign.Halted) {
    Rollback();
    if (!locked.Found) return NotFound(Name);
    claim.State = locked.Skipped ? TClaimState::csWait : TClaimState::csHalted;
    return claim;
  }
  auto nowOrProblem = Now();
  if (auto* problem = std::get_if<TCampaignProblem>(&nowOrProblem)) return *problem;
  const std::int64_t now = std::get<std::int64_t>(nowOrProblem);
  query.setForwardOnly(true);
  query.prepare(QString("SELECT %1 FROM campaign_gateways WHERE campaign = ? AND state IN (?, ?) "
                        "ORDER BY group_index, seq")
                    .arg(kGatewayColumns));
  query.addBindValue(Q(Name));
  query.addBindValue(QString(kGatewayPending));
  query.addBindValue(QString(kGatewayClaimed));
  if (!query.exec()) return Failed(query);
  std::set<std::string> busy(BusyModemPorts.begin(), BusyModemPorts.end());
  std::optional<int> group;
  bool mayDoLater = false;
  std::vector<TCampaignGateway> chosen;
  while (query.next()) {
    TCampaignGateway g = GatewayOfRow(query);
    const bool ours = g.Host.empty() || g.Host == Host;
    mayDoLater = mayDoLater || ours;
    // Rows come group by group: the first one not done is the open group.
    if (!group) group = g.GroupIndex;
    if (static_cast<int>(chosen.size()) >= Count || g.GroupIndex != *group || !ours) continue;
    const bool free = g.State == kGatewayPending ? !g.RetryAtMs || *g.RetryAtMs <= now
                                                 : g.LeaseUntilMs && *g.LeaseUntilMs < now;
    if (!free) {
      const std::optional<std::int64_t> freeAt = g.State == kGatewayPending ? g.RetryAtMs
                                                 : g.LeaseUntilMs
                                                     ? std::optional<std::int64_t>(*g.LeaseUntilMs + 1)
                                                     : std::nullopt;
      if (freeAt && (!claim.FreeInMs || *freeAt - now < *claim.FreeInMs)) claim.FreeInMs = *freeAt - now;
      continue;
    }
    if (!g.Dial.empty() && busy.count(g.Port) != 0) continue;
    // One call at a time per modem port, within this claim too.
    if (!g.Dial.empty()) busy.insert(g.Port);
    chosen.push_back(std::move(g));
  }
  query.finish();
  if (chosen.empty()) {
    Rollback();
    claim.State = mayDoLater ? TClaimState::csWait : TClaimState::csDone;
    return claim;
  }
  claim.FreeInMs.reset();
  query.prepare(
      "UPDATE campaign_gateways SET state = ?, claimed_by = ?, lease_until_ms = ?, retry_at_ms = NULL, "
      "attempts = attempts + 1, updated_ms = ? WHERE campaign = ? AND name = ?");
  std::vector<TClaimedGateway> claimed;
  for (TCampaignGateway& g : chosen) {
    query.addBindValue(QString(kGatewayClaimed));
    query.addBindValue(Q(Host));
    query.addBindValue(static_cast<qlonglong>(now + locked.Campaign.Settings.LeaseMs));
    query.addBindValue(static_cast<qlonglong>(now));
    query.addBindValue(Q(Name));
    query.addBindValue(Q(g.Name));
    if (!query.exec()) return Failed(query);
    TClaimedGateway c;
    if (g.State == kGatewayClaimed) c.TakenFrom = g.ClaimedBy;
    c.Gateway = std::move(g);
    c.Gateway.State = kGatewayClaimed;
    c.Gateway.ClaimedBy = Host;
    c.Gateway.Attempts += 1;
    claimed.push_back(std::move(c));
  }
  if (auto problem = Commit(query)) return *problem;
  claim.State = TClaimState::csClaimed;
  claim.Gateway = std::move(claimed.front().Gateway);
  claim.TakenFrom = std::move(claimed.front().TakenFrom);
  claim.Further.assign(std::make_move_iterator(claimed.begin() + 1), std::make_move_iterator(claimed.end()));
  return claim;
}

std::variant<bool, TCampaignProblem> TCampaignStore::Renew(const std::string& Name,
                                                           const std::string& Gateway,
                                                           const std::string& Host) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  if (auto problem = Begin(query)) return *problem;
  auto lockedOrProblem = LockCampaign(query, Name, false);
  if (auto* problem = std::get_if<TCampaignProblem>(&lockedOrProblem)) return *problem;
  const TLocked& locked = std::get<TLocked>(lockedOrProblem);
  auto now = Now();
  if (auto* problem = std::get_if<TCampaignProblem>(&now)) return *problem;
  query.prepare(
      "UPDATE campaign_gateways SET lease_until_ms = ?, updated_ms = ? "
      "WHERE campaign = ? AND name = ? AND claimed_by = ? AND state = ?");
  query.addBindValue(static_cast<qlonglong>(std::get<std::int64_t>(now) + locked.Campaign.Settings.LeaseMs));
  query.addBindValue(static_cast<qlonglong>(std::get<std::int64_t>(now)));
  query.addBindValue(Q(Name));
  query.addBindValue(Q(Gateway));
  query.addBindValue(Q(Host));
  query.addBindValue(QString(kGatewayClaimed));
  if (!query.exec()) return Failed(query);
  const bool ours = query.numRowsAffected() > 0;
  if (auto problem = Commit(query)) return *problem;
  return ours;
}

std::variant<TCampaignStore::TFinished, TCampaignProblem> TCampaignStore::Finish(const std::string& Name,
                                                                                 const std::string& Gateway,
                                                                                 const std::string& Host,
                                                                                 const TAttempt& Attempt) {
  QSqlQuery query(QSqlDatabase::database(Store_.ConnectionName(), false));
  auto begun = BeginOnCampaign(query, Name);
  if (auto* problem = std::get_if<TCampaignProblem>(&begun)) return *problem;
  const TCampaign& campaign = std::get<TCampaign>(begun);
  auto nowOrProblem = Now();
  if (auto* problem = std::get_if<TCampaignProblem>(&nowOrProblem)) return *problem;
  const std::int64_t now = std::get<std::int64_t>(nowOrProblem);
  query.prepare(
      QString("SELECT %1 FROM campaign_gateways WHERE campaign = ? AND name = ?").arg(kGatewayColumns));
  query.addBindValue(Q(Name));
  query.addBindValue(Q(Gateway));
  if (!query.exec()) return Failed(query);
  if (!query.next()) {
    Rollback();
    return TFinished{};
  }
  TCampaignGateway g = GatewayOfRow(query);
  query.finish();
  if (!Attempt.RecordId.empty()) g.RecordIds += (g.RecordIds.empty() ? "" : " ") + Attempt.RecordId;
  const bool ours = g.State == kGatewayClaimed && g.ClaimedBy == Host;
  if (ours) {
    g.ClaimedBy.clear();
    g.LeaseUntilMs.reset();
    g.RetryAtMs.reset();
    if (Attempt.End != TAttemptEnd::aeReleased) {
      g.LastOutcome = Attempt.Outcome;
      g.LastReason = Attempt.Reason;
      g.LastHint = Attempt.Hint;
      if (g.VersionBefore.empty()) g.VersionBefore = Attempt.VersionBefore;
      if (!Attempt.VersionAfter.empty()) g.VersionAfter = Attempt.VersionAfter;
    }
    switch (Attempt.End) {
      case TAttemptEnd::aeWritten:
        g.State = kGatewayWritten;
        break;
      case TAttemptEnd::aeCurrent:
        g.State = kGatewayCurrent;
        break;
      case TAttemptEnd::aeReleased:
        g.State = kGatewayPending;
        break;
      case TAttemptEnd::aeFailed:
        g.Failures += 1;
        if (g.Failures <= campaign.Settings.Retries) {
          g.State = kGatewayPending;
          const double wait =
              static_cast<double>(campaign.Settings.RetryAfterMs) * std::pow(2.0, g.Failures - 1);
          g.RetryAtMs = now + static_cast<std::int64_t>(std::min(wait, 7 * 24 * 3600e3));
        } else {
          g.State = kGatewayFailed;
        }
        break;
    }
  }
  query.prepare(
      "UPDATE campaign_gateways SET state = ?, failures = ?, claimed_by = ?, lease_until_ms = ?, retry_at_ms "
      "= ?, "
      "last_outcome = ?, last_reason = ?, last_hint = ?, version_before = ?, version_after = ?, record_ids = "
      "?, "
      "updated_ms = ? WHERE campaign = ? AND name = ?");
  query.addBindValue(Q(g.State));
  query.addBindValue(g.Failures);
  query.addBindValue(TextOrNull(g.ClaimedBy));
  query.addBindValue(MsOrNull(g.LeaseUntilMs));
  query.addBindValue(MsOrNull(g.RetryAtMs));
  query.addBindValue(TextOrNull(g.LastOutcome));
  query.addBindValue(TextOrNull(g.LastReason));
  query.addBindValue(TextOrNull(g.LastHint));
  query.addBindValue(TextOrNull(g.VersionBefore));
  query.addBindValue(TextOrNull(g.VersionAfter));
  query.addBindValue(TextOrNull(g.RecordIds));
  query.addBindValue(static_cast<qlonglong>(now));
  query.addBindValue(Q(Name));
  query.addBindValue(Q(Gateway));
  if (!query.exec()) return Failed(query);
  if (ours && g.State == kGatewayFailed && !campaign.Halted) {
    query.prepare(
        "SELECT count(*), SUM(CASE WHEN state = ? AND forgiven = 0 THEN 1 ELSE 0 END) FROM campaign_gateways "
        "WHERE campaign = ? AND group_index = ?");
    query.addBindValue(QString(kGatewayFailed));
    query.addBindValue(Q(Name));
    query.addBindValue(g.GroupIndex);
    if (!query.exec() || !query.next()) return Failed(query);
    const int size = query.value(0).toInt();
    const int failed = query.value(1).toInt();
    query.finish();
    const auto allowed = AllowedFailures(campaign.Settings.MaxFailures, size);
    if (allowed && failed > *allowed) {
      query.prepare("UPDATE campaigns SET halted = 1, halt_reason = ? WHERE name = ?");
      query.addBindValue(Q(g.Group));
      query.addBindValue(Q(Name));
      if (!query.exec()) return Failed(query);
    }
  }
  if (auto problem = Commit(query)) return *problem;
  return TFinished{g.State, g.RetryAtMs};
}

}  // namespace quorlix
