// What to tell the user about a port that cannot be used, in plain words and
// one line: the command line prints it, the window shows it under the
// message it must show.
#pragma once

#include <string>

namespace quorlix {

// Port as given, the path it resolves to (empty when it maps to no device),
// and the errno of the failure (ENOTTY: not a terminal).
std::string PortProblemText(const std::string& Port, const std::string& Path, int Errno);

}  // namespace quorlix
