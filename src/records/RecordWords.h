// The stable words a record's outcome and reason are stored as, and the
// words a person reads for them. Scripts (CSV, JSON) see the stable words in
// every language; the table and the summary show them in the user's language.
#pragma once

#include <string>
#include <vector>

namespace quorlix {

// Every outcome a record may hold, in the order a summary counts them.
const std::vector<std::string>& RecordOutcomes();
// Every reason a run may give.
const std::vector<std::string>& RecordReasons();

// Word in the user's language; a word this program does not know (written by
// a newer one) is shown as it is stored.
std::string OutcomeShown(const std::string& Word);
std::string ReasonShown(const std::string& Word);

}  // namespace quorlix
