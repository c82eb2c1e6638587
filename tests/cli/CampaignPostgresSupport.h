// What the campaign suites that run under pg_virtualenv share: the store of
// the throw-away cluster it made, and the environment of a host of the test.
#pragma once

#include <cstdlib>
#include <string>

#include "ProgramRun.h"
#include "SimSupport.h"

namespace quorlix::test {

inline std::string EnvOr(const char* Name, const std::string& Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

// The cluster's database as --records takes it.
inline std::string PostgresStore() {
  return "postgresql://" + EnvOr("PGUSER", "postgres") + "@" + EnvOr("PGHOST", "localhost") + ":" +
         EnvOr("PGPORT", "5432") + "/" + EnvOr("PGDATABASE", EnvOr("PGUSER", "postgres"));
}

// A host of its own name, with its own data folder (spool and journal).
inline TEnvironmentChanges CampaignHost(const TSimTempDir& Dir, const std::string& Host) {
  return {"XDG_DATA_HOME=" + Dir.File("data-" + Host), "QUORLIX_CAMPAIGN_HOST=" + Host, "LANG=C.UTF-8",
          "LANGUAGE"};
}

}  // namespace quorlix::test
