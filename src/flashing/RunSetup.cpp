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

std::optional<TFlashResult> RefusedPort(const std::string& Port) {
  TFlashResult result;
  result.Port = Port;
  result.Outcome = TFlashOutcome::foFailed;
  result.ExitStatus = ExitStatusFor(result.Outcome);
  result.Start = result.End = std::chrono::steady_clock::now();
  result.StartedUtc = result.EndedUtc = UtcNowText();
  // A network port shows what it is only when it is opened.
  if (IsNetworkPortName(Port)) {
    if (ParseNetworkPortName(Port)) return std::nullopt;
    result.Reason = TFlashReason::frNetwork;
    result.Hint = NetworkPortNameProblem(Port);
    result.Port = ShownPortName(Port);
    result.Text = result.Port + ": " + result.Hint;
    return result;
  }
  const TPortCheck check = CheckPort(Port);
  if (check.Code == ERROR_SUCCESS) return std::nullopt;
  result.Reason = PortReason(check.Path, check.Errno);
  result.Hint = PortHint(check.Path, check.Errno);
  // "PORT: hint", naming the path too where it differs from the name.
  // A refused name is shown, and kept, with its control characters escaped.
  const bool samePath = check.Path.empty() || check.Path == Port;
  result.Port = ShownPortName(Port);
  result.Text =
      (samePath ? result.Port : result.Port + " (" + ShownPortName(check.Path) + ")") + ": " + result.Hint;
  return result;
}

TFlashResult NotStarted(const std::string& Port) {
  TFlashResult result;
  result.Port = Port;
  result.Outcome = TFlashOutcome::foFailed;
  result.Reason = TFlashReason::frNotStarted;
  result.ExitStatus = ExitStatusFor(result.Outcome);
  result.Text = Tr("CommandLine", "not started: another port named cannot be used");
  TRunEnding ending;
  ending.Port = Port;
  ending.Reason = result.Reason;
  result.Hint = RunHint(ending);
  return result;
}

}  // namespace quorlix
