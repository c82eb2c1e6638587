// `quorlix flash` from start to end: checks the image and the ports before
// anything starts, runs one flash run per port at once in one event loop,
// prints each port's result and the summary, and maps the results to the
// exit status.
#pragma once

#include "CliFlashView.h"
#include "CommandLine.h"

namespace quorlix {

// Runs to the end inside the Qt event loop of the caller's application
// object and returns the exit status.
int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams);

}  // namespace quorlix
