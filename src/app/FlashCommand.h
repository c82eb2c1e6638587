// `quorlix flash` from start to end: checks the image and the ports before
// anything starts, runs one flash run per port at once in one event loop,
// prints each port's result and the summary, and maps the outcomes to the
// exit status.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "CliFlashView.h"
#include "CommandLine.h"
#include "FlashRecording.h"

namespace quorlix {

// Runs to the end inside the Qt event loop of the caller's application
// object and returns the exit status.
int RunFlashCommand(const TFlashOptions& Options, TCliStreams Streams);

// The result of a run that has just ended (Signal: the interrupt that ended
// it, or 0), as flash and station report it.
TPortResult RunResult(const TCliFlashView& View, const TFlashRun& Run, TFlashOutcome Outcome,
                      const std::optional<TFlashAnswer>& Answer, int Signal, bool RequireConfirmation,
                      double Seconds);
// What the run's record holds beside what the run itself knows.
TRunFacts RunFactsOf(const std::string& Port, const std::string& StartedUtc,
                     const std::optional<TFlashAnswer>& Answer, const std::optional<std::string>& ImageFile,
                     const TPortResult& Result);
// The shipped images, with ImageFile's in their place when one is given;
// nothing, after telling Err why and setting ExitStatus, when they cannot be had.
std::optional<TFirmwareImages> ImagesForRuns(const std::optional<std::string>& ImageFile, std::ostream& Err,
                                             int& ExitStatus);
// Why a port cannot be used, checked before anything starts (the check its
// open makes); nothing when it can.
std::optional<std::string> PortProblem(const std::string& Port);

}  // namespace quorlix
