// Opening a file for reading with the cause of a failure, which a standard
// stream keeps to itself and only errno tells.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quorlix {

// Opens FileName into In for binary reading. On failure, why: the system's
// cause, or io_error when it gives none.
std::optional<std::errc> OpenForReading(std::ifstream& In, const std::string& FileName);

}  // namespace quorlix
