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

// The end of a port on which no run started.
TFlashResult NoRun(const std::string& Port, TFlashReason Reason, std::string Text, std::string Hint,
                   int ExitStatus = kExitFailed) {
  TFlashResult result;
  result.RecordId = NewRecordId();
  result.Port = Port;
  result.Outcome = TFlashOutcome::foFailed;
  result.Reason = Reason;
  result.ExitStatus = ExitStatus;
  result.Text = std::move(Text);
  result.Hint = std::move(Hint);
  result.Start = result.End = std::chrono::steady_clock::now();
  result.StartedUtc = result.EndedUtc = UtcNowText();
  return result;
}

std::string HintFor(const std::string& Port, TFlashReason Reason) {
  TRunEnding ending;
  ending.Port = Port;
  ending.Reason = Reason;
  return RunHint(ending);
}

}  // namespace

std::optional<TFlashResult> RefusedPort(const std::string& Port) {
  const std::string cannot = Tr("RunAdvice", "the port cannot be used");
  // A network port shows what it is only when it is opened.
  if (IsNetworkPortName(Port)) {
    if (ParseNetworkPortName(Port)) return std::nullopt;
    return NoRun(ShownPortName(Port), TFlashReason::frNetwork, cannot, NetworkPortNameProblem(Port));
  }
  const TPortCheck check = CheckPort(Port);
  if (check.Code == ERROR_SUCCESS) return std::nullopt;
  // The path too, where it differs from the name; a refused name is shown,
  // and kept, with its control characters escaped.
  const bool samePath = check.Path.empty() || check.Path == Port;
  return NoRun(ShownPortName(Port), PortReason(check.Path, check.Errno),
               samePath ? cannot : cannot + " (" + ShownPortName(check.Path) + ")", PortHint(check.Path, check.Errno));
}

TFlashResult NotStarted(const std::string& Port) {
  return NoRun(Port, TFlashReason::frNotStarted, Tr("CommandLine", "not started: another port named cannot be used"),
               HintFor(Port, TFlashReason::frNotStarted));
}

TFlashResult UnusableImage(const std::string& Port, const TProblem& Problem) {
  return NoRun(Port, TFlashReason::frImageFile, Problem.Text, HintFor(Port, TFlashReason::frImageFile),
               ExitStatusFor(Problem));
}

}  // namespace quorlix
