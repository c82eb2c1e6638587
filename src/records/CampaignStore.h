// Campaigns in the records store: a fleet of gateways brought to one image.
// The campaign row holds the image itself and the settings; one row per
// gateway holds its state and, while a host flashes it, that host's claim
// (a lease in the store's own clock). Nothing but these rows coordinates the
// hosts that work one campaign, so every change of state is one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "RecordStore.h"

namespace quorlix {

struct TCampaignSettings {
  // A failed gateway is tried again up to Retries times, the first after
  // RetryAfterMs, each further one after twice the wait before.
  int Retries = 2;
  std::int64_t RetryAfterMs = 60000;
  // "" (never halt), "N" (more than N failed gateways in a group) or "P%"
  // (more than P percent of a group's gateways failed).
  std::string MaxFailures;
  // "" (any time) or "HH:MM-HH:MM" in each host's local time; a window that
  // ends before it starts spans midnight.
  std::string Window;
  // How long a claim holds without being renewed: the run's guard time plus a margin.
  std::int64_t LeaseMs = 360000;
};

struct TCampaign {
  std::string Name;
  std::string CreatedUtc;
  std::vector<std::uint8_t> Image;
  std::string ImageSha256;
  std::string ImageVersion;
  std::string ImageFile;
  TCampaignSettings Settings;
  bool Halted = false;
  // The group whose failures halted the campaign.
  std::string HaltGroup;
};

// Every state a gateway of a campaign is in: pending (also while it waits
// for a retry), claimed (a host works on it), and the three that are done.
inline constexpr const char* kGatewayPending = "pending";
inline constexpr const char* kGatewayClaimed = "claimed";
inline constexpr const char* kGatewayWritten = "written";
inline constexpr const char* kGatewayCurrent = "current";
inline constexpr const char* kGatewayFailed = "failed";

struct TCampaignGateway {
  std::string Name;
  std::string Port;
  std::string Dial;
  std::string Group;
  // Only the host of this name takes the gateway; empty: any host.
  std::string Host;
  int Seq = 0;
  int GroupIndex = 0;
  std::string State = kGatewayPending;
  int Attempts = 0;
  int Failures = 0;
  // Failed before the campaign was resumed: no longer counted against the threshold.
  bool Forgiven = false;
  std::string ClaimedBy;
  std::optional<std::int64_t> LeaseUntilMs;
  std::optional<std::int64_t> RetryAtMs;
  std::string LastOutcome;
  std::string LastReason;
  std::string LastHint;
  std::string VersionBefore;
  std::string VersionAfter;
  // The ids of the attempts' records, oldest first, separated by blanks.
  std::string RecordIds;
  // When its state last changed, in the store's clock.
  std::optional<std::int64_t> UpdatedMs;

  bool Done() const;
};

enum class TCampaignProblemKind { cpStore, cpNotFound, cpExists, cpBusy };

struct TCampaignProblem {
  TCampaignProblemKind Kind = TCampaignProblemKind::cpStore;
  std::string Text;
};

// What a claim found.
enum class TClaimState {
  csClaimed,  // Gateway is this host's now
  csWait,     // nothing this host may take now, but there will be (retries, other hosts' claims, a group)
  csDone,     // nothing is left that this host may ever do
  csHalted,   // the campaign is halted
};

struct TClaimedGateway {
  TCampaignGateway Gateway;
  // The gateway was claimed by a host whose lease ran out.
  std::string TakenFrom;
};

struct TClaim {
  TClaimState State = TClaimState::csDone;
  // The first gateway claimed, and the others claimed with it.
  TCampaignGateway Gateway;
  std::string TakenFrom;
  std::vector<TClaimedGateway> Further;
  // With csWait: how long until a claim or retry that holds this host back
  // runs out, when time alone frees one; nothing when only another host's
  // end can.
  std::optional<std::int64_t> FreeInMs;
};

// How one attempt ended, as the claiming host reports it.
enum class TAttemptEnd {
  aeWritten,
  aeCurrent,
  aeFailed,
  aeReleased,  // stopped before it could end (an interrupt): the gateway is pending again, no failure counted
};

struct TAttempt {
  TAttemptEnd End = TAttemptEnd::aeFailed;
  std::string Outcome;
  std::string Reason;
  std::string Hint;
  std::string VersionBefore;
  std::string VersionAfter;
  std::string RecordId;
};

// The campaign's threshold for a group of Size gateways: how many may fail
// before the campaign halts; nothing when it never halts.
std::optional<int> AllowedFailures(const std::string& MaxFailures, int Size);
// Why a --max-failures value cannot be used; nothing when it can.
std::optional<std::string> MaxFailuresProblem(const std::string& Value);

class TCampaignStore {
 public:
  explicit TCampaignStore(TRecordsTarget Target);

  // Opens the store, creating or migrating its schema; what went wrong.
  std::optional<TProblem> Open();
  const TRecordsTarget& Target() const { return Store_.Target(); }

  std::optional<TCampaignProblem> Create(const TCampaign& Campaign,
                                         const std::vector<TCampaignGateway>& Gateways);
  // Campaigns by name, without their images.
  std::variant<std::vector<TCampaign>, TCampaignProblem> List();
  std::variant<TCampaign, TCampaignProblem> Load(const std::string& Name, bool WithImage);
  std::variant<std::vector<TCampaignGateway>, TCampaignProblem> Gateways(const std::string& Name);
  // Refused (cpBusy) while a claim on one of its gateways holds.
  std::optional<TCampaignProblem> Delete(const std::string& Name);
  std::optional<TCampaignProblem> SetSettings(const std::string& Name, const TCampaignSettings& Settings);
  // Lifts a halt; the failures that caused it no longer count.
  std::optional<TCampaignProblem> Resume(const std::string& Name);

  // Claims the next gateway Host may take: of the first group not yet done,
  // in inventory order, not pinned to another host, not waiting for a retry,
  // not claimed (or claimed with a lease run out), and not dialled through
  // one of BusyModemPorts; up to Count of them in one transaction, so a host
  // starting many flashes takes the store's write lock once.
  std::variant<TClaim, TCampaignProblem> Claim(const std::string& Name, const std::string& Host,
                                               const std::vector<std::string>& BusyModemPorts, int Count = 1);
  // Extends Host's claim; false when it is no longer Host's.
  std::variant<bool, TCampaignProblem> Renew(const std::string& Name, const std::string& Gateway,
                                             const std::string& Host);
  // Ends Host's attempt on Gateway; a failure past the retries may halt the
  // campaign. An attempt whose claim another host has taken since only adds
  // its record id.
  // The gateway's state after it, with the time of its retry when it waits for one.
  struct TFinished {
    std::string State;
    std::optional<std::int64_t> RetryAtMs;
  };
  std::variant<TFinished, TCampaignProblem> Finish(const std::string& Name, const std::string& Gateway,
                                                   const std::string& Host, const TAttempt& Attempt);

  // The store's clock, in milliseconds since 1970; a failure rolls back the
  // transaction it was read in.
  std::variant<std::int64_t, TCampaignProblem> Now();

 private:
  bool Postgres() const;
  TCampaignProblem Failed(const QSqlQuery& Query);
  TCampaignProblem Failed(const QString& Detail);
  std::optional<TCampaignProblem> Begin(QSqlQuery& Query);
  struct TLocked {
    bool Found = false;
    // Another claim holds the row (only with SkipLocked).
    bool Skipped = false;
    TCampaign Campaign;  // without its image
  };
  // In a transaction: reads the campaign's settings and locks its row
  // (PostgreSQL; SQLite's transaction holds the whole file already), so
  // changes of state of one campaign happen one after the other.
  std::variant<TLocked, TCampaignProblem> LockCampaign(QSqlQuery& Query, const std::string& Name,
                                                       bool SkipLocked);
  // Begins a transaction on the campaign named Name, its row locked; the
  // campaign as stored, or why not (none of that name).
  std::variant<TCampaign, TCampaignProblem> BeginOnCampaign(QSqlQuery& Query, const std::string& Name);
  static TCampaignProblem NotFound(const std::string& Name);
  std::optional<TCampaignProblem> Commit(QSqlQuery& Query);
  void Rollback();

  TRecordStore Store_;
};

}  // namespace quorlix
