// What a run's result says beside the run's own message: the hint for every
// ending but a written gateway (what happened and what to do now), and the
// texts of the endings the gateway's messages have no words for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FlashResult.h"
#include "KorvPortAddress.h"

namespace quorlix {

// How far a run had got when it ended.
enum class TRunStage {
  rsConnecting,  // reaching the port's network server
  rsRequest,     // offering the flash-mode request
  rsBlocks,      // sending the blocks
  rsWriteSent,   // the write command has gone out
  rsLeaving,     // leaving flash mode without writing
};

// What is known about a run when it ends.
struct TRunEnding {
  TPortAddress Port;
  TFlashReason Reason = TFlashReason::frNone;
  TRunStage Stage = TRunStage::rsRequest;
  std::uint32_t Place = 0;         // the report that ended a failed link
  int OpenErrno = 0;               // behind a port that did not open
  std::uint32_t NetworkFault = 0;  // see NetworkErrorText
  std::string PeerText;            // what the network server said before
  std::string FaultDetail;         // what the network server did, where its code does not say
  // Blocks the device acknowledged; for a run stopped from outside, also
  // the one it was sent and had not yet acknowledged.
  std::uint32_t BlocksAcknowledged = 0;
  std::uint32_t Blocks = 0;
  // Versions as the device and the image carry them (major * 100 + minor).
  std::int32_t DeviceVersion = 0;
  std::int32_t ImageVersion = 0;
  std::optional<std::uint8_t> DeviceResult;
  int Signal = 0;
};

// The hint of a run stopped after its write command, before the end answer.
std::string MaybeWrittenHint();
// The reason of a run whose link gave up or whose port did not open.
TFlashReason FailureReason(const TRunEnding& Ending);
// The hint for Ending.Reason; empty for a confirmed write.
std::string RunHint(const TRunEnding& Ending);
// The message of a run a signal stopped, saying how far it got.
std::string InterruptedText(const TRunEnding& Ending);
// The message of a run whose window was closed.
std::string WindowClosedText();
// What an --if-older run that left the gateway alone says.
std::string AlreadyCurrentText(const TRunEnding& Ending);

}  // namespace quorlix
