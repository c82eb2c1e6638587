// What to tell the user about a port that cannot be used or a gateway that
// does not answer, in plain words and one line, with what to do about it.
// The command line prints it; the window shows it under the message that it
// must show.
#pragma once

#include <string>

#include "FlashResult.h"

namespace quorlix {

// The cause of a port's failure and the remedy, without the port's name:
// Path is what the name resolves to (empty when it maps to no device), Errno
// the system's cause behind the failure (the platform sorts it into kinds).
std::string PortHint(const std::string& Path, int Errno);

// The reason a run that could not open the port ends with.
TFlashReason PortReason(const std::string& Path, int Errno);

}  // namespace quorlix
