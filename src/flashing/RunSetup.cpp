// The checks before any run: images and ports.
#include "RunSetup.h"

#include <algorithm>
#include <chrono>

#include "FlashRecord.h"
#include "FlashResult.h"
#include "KorvErrors.h"
#include "KorvNetworkPortName.h"
#include "KorvPortPath.h"
#include "KorvText.h"
#include "PortAdvice.h"
#include "RunAdvice.h"

namespace quorlix {

std::variant<TFirmwareImages, TProblem> ImagesForRuns(const std::optional<std::string>& ImageFile) {
  auto images = LoadShippedImages();
  if (!images)
    return TProblem{TProblemKind::pkImage,
                    Tr("CommandLine", "the shipped firmware images are missing from the program"),
                    {}};
  if (ImageFile) {
    if (const auto error = LoadImageFile(*ImageFile, *images)) {
      // One line: the message breaks its lines with 0x0D for the window.
      std::string text = error->Text();
      std::replace(text.begin(), text.end(), '\r', ' ');
      return TProblem{TProblemKind::pkImage, text, *ImageFile};
    }
  }
  return *images;
}

int ExitStatusFor(const TProblem& Problem) {
  switch (Problem.Kind) {
    case TProblemKind::pkUsage:
      return kExitUsage;
    case TProblemKind::pkImage:
      // A file names itself; the shipped images missing is the program's fault.
      return Problem.Detail.empty() ? kExitFailed : kExitNoImage;
    case TProblemKind::pkStore:
    case TProblemKind::pkPort:
      return kExitFailed;
  }
  return kExitFailed;
}

namespace {

// The end of a port on which no run started; a refused name is shown, and
// kept, with its control characters escaped.
TFlashResult NoRun(const TPortAddress& Port, TFlashReason Reason, std::string Text, std::string Hint,
                   int ExitStatus = kExitFailed) {
  TFlashResult result;
  result.RecordId = NewRecordId();
  result.Port = Port.Shown();
  result.PortDevice = Port.DeviceNode();
  result.Outcome = TFlashOutcome::foFailed;
  result.Reason = Reason;
  result.ExitStatus = ExitStatus;
  result.Text = std::move(Text);
  result.Hint = std::move(Hint);
  result.Start = result.End = std::chrono::steady_clock::now();
  result.StartedUtc = result.EndedUtc = UtcNowText();
  return result;
}

std::string HintFor(const TPortAddress& Port, TFlashReason Reason) {
  TRunEnding ending;
  ending.Port = Port;
  ending.Reason = Reason;
  return RunHint(ending);
}

}  // namespace

std::optional<TFlashResult> RefusedPort(const TPortAddress& Port) {
  const std::string cannot = Tr("RunAdvice", "the port cannot be used");
  // A network port shows what it is only when it is opened.
  if (Port.IsNetwork()) {
    if (Port.Problem.empty()) return std::nullopt;
    return NoRun(Port, TFlashReason::frNetwork, cannot, Port.Problem);
  }
  const TPortCheck check = CheckPortPath(Port.Path);
  if (check.Code == ERROR_SUCCESS) return std::nullopt;
  // The path too, where it differs from the name.
  const bool samePath = check.Path.empty() || check.Path == Port.Name;
  return NoRun(Port, PortReason(check.Path, check.Errno),
               samePath ? cannot : cannot + " (" + ShownPortName(check.Path) + ")", PortHint(check.Path, check.Errno));
}

TFlashResult NotStarted(const TPortAddress& Port) {
  return NoRun(Port, TFlashReason::frNotStarted, Tr("CommandLine", "not started: another port named cannot be used"),
               HintFor(Port, TFlashReason::frNotStarted));
}

TFlashResult UnusableImage(const TPortAddress& Port, const TProblem& Problem) {
  return NoRun(Port, TFlashReason::frImageFile, Problem.Text, HintFor(Port, TFlashReason::frImageFile),
               ExitStatusFor(Problem));
}

}  // namespace quorlix
