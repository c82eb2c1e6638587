// A Hayes-command modem in front of the simulated gateway, as a dial-up line
// looks to the host: in command mode it answers AT commands with verbose
// result codes; a dial (ATD) connects after a short delay and from then on the
// host's bytes reach the device; "+++" framed by the guard time returns to
// command mode, ATH0 ends the call, and a call that drops reports NO CARRIER.
// Driven byte by byte with arrival times plus one deadline, like the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Device3964R.h"

namespace quorlix::sim {

// How a dial ends: connected, or one of the failures a real line gives, or no
// answer at all (the modem does not even answer AT).
enum class TModemDial { Connect, Busy, NoDialtone, NoCarrier, Silent };

enum class TModemState {
  Command,  // answering AT commands; the device is not reachable
  Dialling, // a dial is under way; any byte from the host aborts it
  Online,   // in a call; bytes pass between host and device
};

// The standard guard time (register S12, 50 fiftieths of a second).
inline constexpr std::chrono::milliseconds kModemGuardTime{1000};
inline constexpr std::chrono::milliseconds kModemDialDelay{300};

class TSimModem {
 public:
  explicit TSimModem(TModemDial dial, std::chrono::milliseconds dialDelay = kModemDialDelay,
                     std::chrono::milliseconds guardTime = kModemGuardTime);

  // Text for the host (result codes and the echo).
  std::function<void(const std::string& text, TSimTime at)> OnAnswer;
  std::function<void(const std::string& line)> Log;

  // A byte from the host; true when it is for the device.
  bool FromHost(std::uint8_t byte, TSimTime at);
  void Tick(TSimTime now);
  std::optional<TSimTime> Deadline() const { return Deadline_; }

  // The far end went away during a call: NO CARRIER.
  void CallDropped(TSimTime at);
  // The host let go of the line (closed the port: DTR off): the call ends
  // without a word, as with &D2.
  void HostGone();

  TModemState State() const { return State_; }
  bool Online() const { return State_ == TModemState::Online; }

 private:
  enum class TEvent { Byte, Deadline };
  void Step(TEvent event, std::uint8_t byte, TSimTime at);
  void Execute(const std::string& line, TSimTime at);
  void Answer(const char* code, TSimTime at);
  void Say(const std::string& line) const;

  TModemDial Dial_;
  std::chrono::milliseconds DialDelay_;
  std::chrono::milliseconds GuardTime_;
  TModemState State_ = TModemState::Command;
  std::optional<TSimTime> Deadline_;
  bool Echo_ = true;
  // A call exists (online, or held in command mode after an escape).
  bool CallUp_ = false;
  // Bytes the host sent since the call dropped (a host that goes on
  // sending its data is heard by the modem's command mode), until the next
  // call; empty while no call has dropped.
  std::optional<std::size_t> SinceDrop_;
  void TellSinceDrop() const;
  std::string CommandLine_;
  // Online: when the last host byte came, and how many '+' followed a pause.
  std::optional<TSimTime> LastByteAt_;
  int Pluses_ = 0;
  std::string Number_;
};

}  // namespace quorlix::sim
