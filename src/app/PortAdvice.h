// What to tell the user about a port that cannot be used or a gateway that
// does not answer, in plain words and one line, with what to do about it.
// The command line prints it; the window shows it under the message that it
// must show.
#pragma once

#include <cstdint>
#include <string>

namespace quorlix {

// The cause of a port's failure and the remedy, without the port's name:
// Path is what the name resolves to (empty when it maps to no device), Errno
// the cause behind the failure (ENOTTY: not a terminal).
std::string PortHint(const std::string& Path, int Errno);

// "PORT: hint", naming the path too where it differs from the name.
std::string PortProblemText(const std::string& Port, const std::string& Path, int Errno);

// The line under a run's failure message: for a network port that failed,
// which failure it was (NetworkFault, see NetworkErrorText) and what the
// server said before (PeerText); for a port that
// did not open (0x1138), its hint; for a gateway that never took the request (0x3031
// before any answer), what to check; otherwise empty.
std::string RunFailureHint(const std::string& Port, std::uint32_t Place, int OpenErrno,
                           std::uint32_t NetworkFault, const std::string& PeerText, bool Answered);

}  // namespace quorlix
