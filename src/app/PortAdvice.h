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

// What is known about a run that ended on a failure.
struct TRunFailure {
  std::string Port;
  std::uint32_t Place = 0;
  int OpenErrno = 0;               // behind a port that did not open
  std::uint32_t NetworkFault = 0;  // see NetworkErrorText
  std::string PeerText;            // what the server said before
  bool Answered = false;           // the gateway answered the flash-mode request
  bool InBlocks = false;           // the blocks were being sent
  std::uint32_t BlocksAcknowledged = 0;
  std::uint32_t Blocks = 0;
};

// The line under a run's failure message, in plain words: for a network port
// that failed, which failure it was and what the server said; for a port
// that did not open, its hint; for a gateway that never took the
// request, what to check; for one that went silent during the blocks, how
// far it got and what to do now; otherwise empty.
std::string RunFailureHint(const TRunFailure& Failure);

}  // namespace quorlix
