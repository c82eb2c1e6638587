// How a flash run ended, told once by the run itself: the window, `flash`,
// `station` and the records show and keep this value as it is, so they can
// never disagree about a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "FirmwareImage.h"

namespace quorlix {

// Exit statuses of the program, per run and for the whole command.
inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitTimeOut = 2;
inline constexpr int kExitNotWritten = 3;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoImage = 66;
// The window was asked for where there is no display to show it on.
inline constexpr int kExitNoDisplay = 69;

// What became of the gateway; OutcomeName gives the words scripts read.
enum class TFlashOutcome {
  foNone,            // no run has ended yet
  foWritten,         // the device wrote the image, or acknowledged the write and the wait passed
  foAlreadyCurrent,  // left as it was by --if-older: the device was not older than the image
  foDeviceError,     // the device answered "error" or a result that means nothing to us
  foNotWritten,      // declined, cancelled, an unknown variant, or the device left without writing
  foTimeOut,         // the guard timer ended the run
  foFailed,          // the link gave up, the port did not open, the image was unusable, or it was stopped
  foUnknown,         // it ended after the write command and before the device said how that went
};

// Why the run ended as it did: one stable word each (ReasonName), for
// scripts and the records.
enum class TFlashReason {
  frNone,
  frWritten,             // the device's end answer confirmed the write
  frUnconfirmed,         // the write command was acknowledged, no end answer followed
  frAlreadyCurrent,      // --if-older left a gateway that is not older
  frNotNewer,            // not older, and declined without a person asked (--no, no terminal)
  frCancelled,           // a person answered Cancel to the version question
  frUnknownVariant,      // the device names a variant we carry no image for
  frDeviceLeft,          // the device left flash mode without writing on its own
  frDeviceError,         // the device reported an error (or a result we do not know)
  frGuardTimeOut,        // the run did not end within the guard interval
  frPortMissing,         // no such port
  frPermission,          // the user may not open the port
  frPortBusy,            // another program holds the port
  frNotAPort,            // the name is no serial port
  frPortError,           // the port would not open for another reason
  frNoAnswer,            // the gateway never took the flash-mode request
  frSilentDuringBlocks,  // the gateway stopped answering after it had answered
  frRepeatsExhausted,    // a telegram was refused (or not acknowledged) six times
  frLinkFailed,          // the line procedure gave up otherwise
  frNetwork,             // the device server's connection failed
  frDialFailed,          // the modem did not connect
  frImageFile,           // the chosen image file cannot be used
  frInterrupted,         // a signal (Ctrl-C, TERM) stopped the run
  frWindowClosed,        // the window was closed during the run
  frNotStarted,          // nothing was tried: another port named cannot be used
  frInterruptedAfterWrite,  // a signal stopped the run after its write command, before the end answer
  frNotTransparent,         // the device server stopped carrying the bytes unchanged (binary left, other
                            // line settings, the telnet protocol broken)
  frConnectionClosed,       // the device server closed the connection during the run
  frCarrierLost,            // the modem lost the call during the run
  frRemovedMidRun,          // the station saw the gateway gone after the run lost it
};

// What happens when the device is not older than the image.
enum class TVersionPolicy {
  vpAsk,      // ask a person (the window, a terminal); nobody to ask means no
  vpYes,      // write it anyway
  vpNo,       // leave it
  vpIfOlder,  // leave it, and count it as current
};

struct TVersionDecision {
  bool Needed = false;  // the device was not older, so the policy was consulted
  bool Asked = false;   // a person was asked
  bool Write = false;   // the image was written anyway
};

struct TFlashResult {
  // The id of the run's record, fixed when the run starts so that its
  // journal entry and its record are one.
  std::string RecordId;
  // The image offered to the device (NoteOfferedImage); empty while unknown
  // (no answer, so no variant, and no image file for every variant).
  std::string ImageVersion;
  std::string ImageSha256;
  // The port's name, and the device node a local port led to when the run
  // started (empty for a network port and a name that leads nowhere).
  std::string Port;
  std::string PortDevice;
  TFlashOutcome Outcome = TFlashOutcome::foNone;
  TFlashReason Reason = TFlashReason::frNone;
  // The run's closing message, 0x0D between its lines.
  std::string Text;
  // What to check or do, in the user's language; empty for a written gateway.
  std::string Hint;
  int ExitStatus = kExitFailed;
  // The device's own end answer decided the outcome.
  bool Confirmed = false;
  // The signal that stopped the run, or 0.
  int Signal = 0;
  // The write command had gone out: the device may hold the new image.
  bool WriteCommandSent = false;
  std::chrono::steady_clock::time_point Start{};
  std::chrono::steady_clock::time_point End{};
  std::string StartedUtc;
  std::string EndedUtc;
  std::optional<TFlashAnswer> Answer;
  // Block telegrams the device acknowledged, of Blocks; the link's repeats
  // and the NAKs it met.
  std::uint32_t BlocksSent = 0;
  std::uint32_t Blocks = 0;
  std::uint32_t TelegramsRepeated = 0;
  std::uint32_t NaksSeen = 0;
  TVersionDecision Version;

  double Seconds() const { return std::chrono::duration<double>(End - Start).count(); }
  // Stopped after the write command, before the device said how it went.
  bool MaybeWritten() const { return WriteCommandSent && !Confirmed && Outcome != TFlashOutcome::foWritten; }
};

// "written", "already-current", "not-written", "device-error", "time-out", "failed", "unknown".
const char* OutcomeName(TFlashOutcome Outcome);
// The reason's word ("port-busy", "repeats-exhausted", ...); empty for frNone.
const char* ReasonName(TFlashReason Reason);
int ExitStatusFor(TFlashOutcome Outcome);
// The worse of two statuses: a stopping signal outranks a failure, which
// outranks a time-out, which outranks a run that ended without writing.
int WorseExitStatus(int A, int B);
// "m:ss" of whole seconds.
std::string MinutesSeconds(double Seconds);

}  // namespace quorlix
