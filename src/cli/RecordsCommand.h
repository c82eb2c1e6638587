// `quorlix records`: the store's records, newest first, as a table for people
// or as CSV or JSON lines for scripts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quorlix {

int RunRecordsCommand(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace quorlix
