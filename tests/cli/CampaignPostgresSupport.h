// What the campaign suites that run under pg_virtualenv share: the store of
// the throw-away cluster it made, a campaign name of the test's own in it,
// and the environment of a host of the test.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "FlashRecord.h"
#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix::test {

inline std::string EnvOr(const char* Name, const std::string& Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

// Why the case cannot run here; empty when it can. CtestName is the CTest
// test that runs it under pg_virtualenv; OwnCluster: the case stops and
// starts the cluster, so it must be the one pg_virtualenv made.
inline std::string WhyNoPostgresCampaign(const std::string& CtestName, bool OwnCluster = false) {
  if (std::getenv("PGHOST") == nullptr || (OwnCluster && std::getenv("PGVERSION") == nullptr))
    return "no PostgreSQL cluster of our own here: this case runs under pg_virtualenv as the CTest test " +
           CtestName;
  if (QuorlixProgram().empty() || GatewaySimProgram().empty()) return "programs not built";
  return "";
}

// A campaign of the test's own in the cluster's database, the image it
// flashes, and the scratch folder for the simulators' dumps and the hosts'
// data folders.
struct TPostgresCampaign {
  TSimTempDir Dir;
  std::vector<unsigned char> Image = WriteSmallImage(Dir.File("image.bin"));
  std::string Store = "postgresql://" + EnvOr("PGUSER", "postgres") + "@" + EnvOr("PGHOST", "localhost") +
                      ":" + EnvOr("PGPORT", "5432") + "/" + EnvOr("PGDATABASE", EnvOr("PGUSER", "postgres"));
  std::string Name = "fleet-" + NewRecordId().substr(0, 8);

  // A host of its own name, with its own data folder (spool and journal).
  TEnvironmentChanges Host(const std::string& Host) const {
    return {"XDG_DATA_HOME=" + Dir.File("data-" + Host), "QUORLIX_CAMPAIGN_HOST=" + Host, "LANG=C.UTF-8",
            "LANGUAGE"};
  }
  // quorlix on the store, as a host that works no gateway.
  TProgramResult Quorlix(std::vector<std::string> Args) const {
    Args.insert(Args.end(), {"--records", Store});
    return RunProgram(QuorlixProgram(), Args, std::chrono::minutes(4), Host("observer"));
  }
};

}  // namespace quorlix::test
