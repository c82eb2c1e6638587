// The hints and texts of a run's endings. The hint says what is known about
// the gateway now (untouched, half-written, maybe written) and what to do.
#include "RunAdvice.h"

#include "FirmwareImage.h"
#include "KorvNetworkPortName.h"
#include "KorvErrors.h"
#include "KorvPlaces.h"
#include "KorvText.h"
#include "PortAdvice.h"

namespace quorlix {

namespace {

// Decides why a run with a failed link or an unopened port ended, and words the hint or message
// for a run's ending. Everything is read from a TRunEnding that the caller has filled; nothing is
// stored in it or kept between calls. FailureReason only returns its reason, so the caller must
// put it into Ending.Reason before RunHint, which switches on that field, can word it. Stage and
// the block counts then refine the text, because they tell what the gateway may hold.
std::string Version(std::int32_t Version) {
  return VersionText(static_cast<std::uint8_t>(Version / 100), static_cast<std::uint8_t>(Version % 100));
}

std::string HalfWritten(const TRunEnding& Ending) {
  return Fill(Tr("PortAdvice",
                 "the gateway stopped answering after %1 of %2 blocks were acknowledged; it is "
                 "still in flash mode with part of its flash written: switch it off and on, and "
                 "flash it again"),
              Ending.BlocksAcknowledged, Ending.Blocks);
}

// A network fault in words: what the server did and said.
std::string NetworkHint(const TRunEnding& Ending) {
  // The detail and the server's words are each added only when present, so a bare fault code still
  // gives a complete sentence without empty brackets or quotes.
  std::string hint = NetworkErrorText(Ending.NetworkFault);
  if (!Ending.FaultDetail.empty()) hint += " (" + Ending.FaultDetail + ")";
  if (!Ending.PeerText.empty()) hint += Fill(Tr("PortAdvice", "; the server said: \"%1\""), Ending.PeerText);
  return hint;
}

// Where a line lost during the blocks leaves the gateway.
std::string AfterBlocks(const TRunEnding& Ending) {
  // Returns an empty string outside the block stage, so RunHint can append the result without
  // testing the stage itself. The text begins with a semicolon because it continues a hint and
  // cannot stand alone.
  if (Ending.Stage != TRunStage::rsBlocks) return {};
  return Fill(Tr("RunAdvice",
                 "; %1 of %2 blocks were acknowledged: switch the gateway off and on, and flash it again"),
              Ending.BlocksAcknowledged, Ending.Blocks);
}

// A run stopped from outside: what the gateway may hold now.
std::string StoppedHint(const TRunEnding& Ending) {
  // The stage alone decides the advice, since it bounds what the gateway can have received. Up to
  // the request nothing is written, during the blocks the flash is partly written, and after the
  // write command the outcome is unknown.
  switch (Ending.Stage) {
    case TRunStage::rsConnecting:
      return Tr("RunAdvice", "stopped while connecting: nothing reached the gateway");
    case TRunStage::rsRequest:
      return Tr("RunAdvice",
                "stopped before the gateway took the request: nothing was written; should it have "
                "entered flash mode, switch it off and on");
    case TRunStage::rsBlocks:
      return Fill(Tr("RunAdvice",
                     "stopped after %1 of %2 blocks: the gateway is in flash mode with part of its "
                     "flash written: switch it off and on, and flash it again"),
                  Ending.BlocksAcknowledged, Ending.Blocks);
    case TRunStage::rsWriteSent:
      return MaybeWrittenHint();
    case TRunStage::rsLeaving:
      return Tr("RunAdvice",
                "stopped while leaving flash mode: nothing was written; switch the gateway off and on");
  }
  return {};
}

}  // namespace

std::string MaybeWrittenHint() {
  return Tr("RunAdvice",
            "stopped after the write command: the gateway may have written the image; switch it "
            "off and on and check its version before it is used");
}

// The checks run from the most specific cause to the most general, and the first match wins. A
// lost carrier comes first, so it is reported as such even when a network fault is recorded as
// well.
TFlashReason FailureReason(const TRunEnding& Ending) {
  if (Ending.Place == kPlaceCarrierLost) return TFlashReason::frCarrierLost;
  // A fault code of zero means no network fault, and on a port that is not a network port the code
  // is ignored. A fault while opening, or one that NetworkLineLost does not count as a lost line,
  // is a plain network failure. Only a line lost after opening is split further, into a reset by
  // the other side and the rest.
  if (Ending.NetworkFault != 0 && Ending.Port.IsNetwork()) {
    if (Ending.Place == kPlaceOpen || !NetworkLineLost(Ending.NetworkFault)) return TFlashReason::frNetwork;
    return Ending.NetworkFault == WSAECONNRESET ? TFlashReason::frConnectionClosed
                                                : TFlashReason::frNotTransparent;
  }
  // Here the reason comes from the errno of the open, so OpenErrno and Port.Path must be filled
  // for such a place.
  if (PlaceMeaning(Ending.Place) == TPlaceMeaning::pmPortFailure)
    return PortReason(Ending.Port.Path, Ending.OpenErrno);
  if (Ending.Place == kPlaceSendFailed3964R) return TFlashReason::frRepeatsExhausted;
  // The same place has two meanings. During the request the gateway has never answered, so cable
  // and power are suspect; at any other stage the run counts as having fallen silent midway, which
  // leads to the half-written hint.
  if (Ending.Place == kPlaceNoStxAnswer3964R)
    return Ending.Stage == TRunStage::rsRequest ? TFlashReason::frNoAnswer
                                                : TFlashReason::frSilentDuringBlocks;
  return TFlashReason::frLinkFailed;
}

std::string RunHint(const TRunEnding& Ending) {
  switch (Ending.Reason) {
    case TFlashReason::frNone:
    case TFlashReason::frWritten:
      return {};
    case TFlashReason::frUnconfirmed:
      return Tr("RunAdvice",
                "the gateway acknowledged the write command but sent no end answer: check its version "
                "before it is used");
    case TFlashReason::frAlreadyCurrent:
      // Versions are major * 100 + minor: 312 is split by Version into 312 / 100 = 3 and 312 % 100
      // = 12 before VersionText formats them.
      return Fill(Tr("RunAdvice", "the gateway has version %1 and the image %2: it was left as it is"),
                  Version(Ending.DeviceVersion), Version(Ending.ImageVersion));
    case TFlashReason::frNotNewer:
      return Fill(Tr("CommandLine",
                     "the gateway has version %1 and the image %2, which is not newer; --yes writes it "
                     "anyway"),
                  Version(Ending.DeviceVersion), Version(Ending.ImageVersion));
    case TFlashReason::frCancelled:
      return Tr("RunAdvice",
                "the version question was answered Cancel: nothing was written; restart the gateway");
    case TFlashReason::frUnknownVariant:
      return Tr("RunAdvice", "this program has no image for the gateway's variant: nothing was written");
    case TFlashReason::frDeviceLeft:
      return Tr("RunAdvice",
                "the gateway left flash mode without writing: switch it off and on, and flash it again");
    case TFlashReason::frDeviceError:
      // The result is shown as two hexadecimal digits, so 10 appears as 0A. With no DeviceResult
      // set, the text shows 00.
      return Fill(Tr("RunAdvice",
                     "the gateway reported result %1 for the write: switch it off and on, and flash it "
                     "again"),
                  Printf("%02X", static_cast<unsigned>(Ending.DeviceResult.value_or(0))));
    case TFlashReason::frGuardTimeOut:
      return Tr("RunAdvice",
                "the run did not end in time: switch the gateway off and on, and flash it again");
    case TFlashReason::frPortMissing:
    case TFlashReason::frPermission:
    case TFlashReason::frPortBusy:
    case TFlashReason::frNotAPort:
    case TFlashReason::frPortError:
      // The five port reasons share one call, because PortHint sorts the errno again and words the
      // cause itself. Its text thus depends on Path and OpenErrno, not on which of the five
      // reasons was set.
      return PortHint(Ending.Port.Path, Ending.OpenErrno);
    case TFlashReason::frNoAnswer:
      return Tr("PortAdvice",
                "no answer from the gateway: check the cable, the gateway's power and the port");
    case TFlashReason::frSilentDuringBlocks:
      return HalfWritten(Ending);
    case TFlashReason::frRepeatsExhausted:
      // During the request no block has been sent, so a block count would mislead and the advice
      // stays with the connection. At the other stages the count is given, with the steps to
      // recover the gateway.
      return Ending.Stage == TRunStage::rsRequest
                 ? Tr("RunAdvice",
                      "the gateway refused the flash-mode request six times: check the cable, the line "
                      "and the baud rate")
                 : Fill(Tr("RunAdvice",
                           "the gateway refused a telegram six times after %1 of %2 blocks were "
                           "acknowledged: check the cable and the line; switch the gateway off and on, "
                           "and flash it again"),
                        Ending.BlocksAcknowledged, Ending.Blocks);
    case TFlashReason::frLinkFailed:
      return Tr("RunAdvice",
                "the line procedure gave up: check the cable and the port; switch the gateway off and on, "
                "and flash it again");
    case TFlashReason::frNetwork:
      return NetworkHint(Ending);
    case TFlashReason::frNotTransparent:
    case TFlashReason::frConnectionClosed:
      // Unlike frNetwork above, these two reasons mean that an open connection was lost, so the
      // state of the gateway is added if blocks were under way.
      return NetworkHint(Ending) + AfterBlocks(Ending);
    case TFlashReason::frCarrierLost:
      return Tr("RunAdvice",
                "the line dropped: the modem lost the call (NO CARRIER), so nothing more was sent; check the "
                "telephone line") +
             AfterBlocks(Ending);
    case TFlashReason::frDialFailed:
      return Tr("RunAdvice", "check the number, the modem and its line, and flash again");
    case TFlashReason::frImageFile:
      return Tr("RunAdvice", "choose a 131072-byte binary image, S-records, Intel HEX or an ELF file");
    case TFlashReason::frInterrupted:
    case TFlashReason::frInterruptedAfterWrite:
    case TFlashReason::frWindowClosed:
      // Who stopped the run makes no difference to the gateway, so all three reasons take their
      // hint from the stage.
      return StoppedHint(Ending);

    case TFlashReason::frNotStarted:
      return Tr("RunAdvice", "another port named cannot be used: nothing was tried on this one");
    case TFlashReason::frRemovedMidRun:
      return Tr("RunAdvice",
                "the gateway was taken away during the run: put it back, switch it off and on, and flash "
                "it again");
  }
  // Reached only by a value without a case. The switch has no default, which lets a compiler warn
  // when a new reason is added without a hint.
  return {};
}

// Gives the message, while StoppedHint gives the advice for the same stages; a new stage needs
// wording in both. Signal 2 after 40 of 128 blocks reads "interrupted (signal 2) during the blocks
// (40 of 128 acknowledged)".
std::string InterruptedText(const TRunEnding& Ending) {
  const int signal = Ending.Signal;
  switch (Ending.Stage) {
    case TRunStage::rsConnecting:
      return Fill(Tr("CommandLine", "interrupted (signal %1) while connecting to the device server"), signal);
    case TRunStage::rsRequest:
      return Fill(Tr("CommandLine", "interrupted (signal %1) before flash mode"), signal);
    case TRunStage::rsBlocks:
      return Fill(Tr("CommandLine", "interrupted (signal %1) during the blocks (%2 of %3 acknowledged)"),
                  signal, Ending.BlocksAcknowledged, Ending.Blocks);
    case TRunStage::rsWriteSent:
      return Fill(Tr("CommandLine",
                     "interrupted (signal %1) after the write command: the gateway may have written "
                     "the image"),
                  signal);
    case TRunStage::rsLeaving:
      // Leaves the switch for the final return, which also ensures that the function returns a
      // text for any value of Stage.
      break;
  }
  return Fill(Tr("CommandLine", "interrupted (signal %1) while leaving flash mode without writing"), signal);
}

std::string WindowClosedText() {
  return Tr("RunAdvice", "the window was closed during the run");
}

// The gateway's version goes in before the image's, in the same order as in the frAlreadyCurrent
// hint. Fill takes them by position, so swapped arguments would still read plausibly but be wrong.
std::string AlreadyCurrentText(const TRunEnding& Ending) {
  return Fill(Tr("CommandLine", "already current: the gateway has version %1, the image %2; not written"),
              Version(Ending.DeviceVersion), Version(Ending.ImageVersion));
}

}  // namespace quorlix
