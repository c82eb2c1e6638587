// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimModem.h"
#include "SimNetwork.h"

namespace quorlix::sim {

struct TSimFaultSettings {
  double NakProbability = 0.0;
  double NoAckProbability = 0.0;
  double CorruptProbability = 0.0;
  double NoiseProbability = 0.0;
  double ConflictProbability = 0.0;
  std::optional<std::uint64_t> SilentAfter;
  std::optional<std::uint64_t> HangupAfter;
  // stall=MS@N: neither read nor answer for MS ms once N telegrams are in.
  std::optional<std::uint64_t> StallAfter;
  std::uint32_t StallAfterMs = 0;
  // stall=P:MS: the same after any received telegram, with probability P.
  double StallProbability = 0.0;
  std::uint32_t StallRandomMs = 0;
};

struct TSimOptions {
  std::uint8_t Variant = 0;
  std::uint8_t VersionMajor = 1;
  std::uint8_t VersionMinor = 0;
  bool ShortAnswer = false;
  // A conservative device: a flash-mode request left without writing leaves
  // the flash blank (version 0.00 from then on).
  bool EraseOnRequest = false;
  // After a write the gateway is silent this long while it restarts.
  std::uint32_t RestartMs = 0;
  std::uint8_t Result = 0x01;
  std::uint32_t Baud = 0;
  std::uint32_t ChunkMs = 0;
  // Each own telegram goes out in two parts this far apart; 0 sends it whole.
  std::uint32_t SplitMs = 0;
  std::string FlashOut;
  // A bench of this many gateways one after the other (--devices); without
  // it one gateway serves for ever.
  std::optional<std::uint32_t> Devices;
  // How long a flashed gateway of the bench stays, and how long the line is
  // silent before the next one is in place.
  std::uint32_t StayMs = 5000;
  std::uint32_t AwayMs = 3000;
  std::string Link;
  // With --listen rfc2217: the modem-state bit (RFC 2217's CTS 0x10, DSR
  // 0x20, RI 0x40, DCD 0x80) that is on while a gateway is in place.
  std::optional<std::uint8_t> PresenceLine;
  std::optional<TListenAddress> Listen;
  bool Modem = false;
  TModemDial ModemDial = TModemDial::Connect;
  TSimFaultSettings Faults;
  std::uint64_t Seed = 0;
  bool Help = false;
  bool PrintVersion = false;
};

// Fills `options` from the arguments (program name excluded); returns the
// reason for refusing them, or an empty string.
std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options);
// Parses a fault list such as "nak=0.1,silent-after=3" into `faults`.
std::string ParseFaultList(const std::string& list, TSimFaultSettings& faults);

std::string SimHelpText();

}  // namespace quorlix::sim
