// What every front end checks before a run starts: the images it flashes and
// whether a port can be used at all.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "FirmwareImage.h"
#include "FlashResult.h"
#include "KorvPortAddress.h"
#include "KorvProblem.h"

namespace quorlix {

// The shipped images, with ImageFile's in their place when one is given.
std::variant<TFirmwareImages, TProblem> ImagesForRuns(const std::optional<std::string>& ImageFile);
// The exit status for a problem found before any run started.
int ExitStatusFor(const TProblem& Problem);
// The end of a run on a port that cannot be used, found before anything
// starts by the check its open makes: the outcome, reason and hint the run
// itself would have ended with. Nothing when the port can be used.
std::optional<TFlashResult> RefusedPort(const TPortAddress& Port);
// The result of a port left alone because another port named was refused.
TFlashResult NotStarted(const TPortAddress& Port);
// The result of a port on which nothing started because the image is unusable.
TFlashResult UnusableImage(const TPortAddress& Port, const TProblem& Problem);

}  // namespace quorlix
