// The checks before any run: images and ports.
#include "RunSetup.h"

#include <algorithm>

#include "FlashResult.h"
#include "KorvErrors.h"
#include "KorvNetworkPortName.h"
#include "KorvPortPath.h"
#include "KorvText.h"
#include "PortAdvice.h"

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

std::optional<TProblem> PortProblem(const std::string& Port) {
  // A network port shows what it is only when it is opened.
  if (IsNetworkPortName(Port))
    return ParseNetworkPortName(Port)
               ? std::nullopt
               : std::optional(TProblem{TProblemKind::pkPort,
                                        Port + ": " + NetworkErrorText(ERROR_INVALID_NAME), Port});
  const TPortCheck check = CheckPort(Port);
  if (check.Code == ERROR_SUCCESS) return std::nullopt;
  return TProblem{TProblemKind::pkPort, PortProblemText(Port, check.Path, check.Errno), Port};
}

}  // namespace quorlix
