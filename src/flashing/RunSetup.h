// What every front end checks before a run starts: the images it flashes and
// whether a port can be used at all.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "FirmwareImage.h"
#include "KorvProblem.h"

namespace quorlix {

// The shipped images, with ImageFile's in their place when one is given.
std::variant<TFirmwareImages, TProblem> ImagesForRuns(const std::optional<std::string>& ImageFile);
// The exit status for a problem found before any run started.
int ExitStatusFor(const TProblem& Problem);
// Why a port cannot be used, checked before anything starts (the check its
// open makes); nothing when it can.
std::optional<TProblem> PortProblem(const std::string& Port);

}  // namespace quorlix
