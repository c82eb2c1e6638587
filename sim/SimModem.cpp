// The simulated Hayes modem: AT commands, dialling, the "+++" escape framed by its
// guard time, and a dropped call.
#include "SimModem.h"

#include <cctype>

namespace quorlix::sim {

namespace {

constexpr std::size_t kMaxCommandLine = 60;
constexpr char kConnectText[] = "CONNECT 9600";

// Only a capital W is needed, because Step upper-cases the command line as it collects it.
bool DialCharacter(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '*' || c == '#' || c == 'W' ||
         c == ' ' || c == '-' || c == '(' || c == ')';
}

}  // namespace

TSimModem::TSimModem(TModemDial dial, std::chrono::milliseconds dialDelay,
                     std::chrono::milliseconds guardTime)
    : Dial_(dial), DialDelay_(dialDelay), GuardTime_(guardTime) {}

void TSimModem::Say(const std::string& line) const {
  if (Log) Log("modem: " + line);
}

void TSimModem::Answer(const char* code, TSimTime at) {
  Say(std::string("-> ") + code);
  if (OnAnswer) OnAnswer(std::string("\r\n") + code + "\r\n", at);
}

void TSimModem::TellSinceDrop() const {
  if (SinceDrop_) Say(std::to_string(*SinceDrop_) + " bytes from the host since the call dropped");
}

// The state is read before the step because the CR that ends "ATO" switches to Online, yet belongs
// to the command and not to the device. The plus signs of an escape are typed while Online and so
// do count as device data.
bool TSimModem::FromHost(std::uint8_t byte, TSimTime at) {
  const bool forDevice = State_ == TModemState::Online;
  if (SinceDrop_) ++*SinceDrop_;
  Step(TEvent::Byte, byte, at);
  return forDevice;
}

// The step gets the planned time, not the wake time, so a late wake does not shift the answer. Run
// this up to a byte's arrival time before passing that byte to FromHost, or the byte cancels an
// escape whose guard time had already passed.
void TSimModem::Tick(TSimTime now) {
  if (Deadline_ && *Deadline_ <= now) Step(TEvent::Deadline, 0, *Deadline_);
}

void TSimModem::Step(TEvent event, std::uint8_t byte, TSimTime at) {
  switch (State_) {
    case TModemState::Command:
      if (event == TEvent::Deadline) {
        Deadline_.reset();
        return;
      }
      // A silent modem neither echoes nor collects, so no command is ever executed from here.
      if (Dial_ == TModemDial::Silent) return;
      if (Echo_ && OnAnswer) OnAnswer(std::string(1, static_cast<char>(byte)), at);
      if (byte == '\r') {
        // Taken and cleared first, so the next command starts empty whichever way Execute returns.
        const std::string line = CommandLine_;
        CommandLine_.clear();
        Execute(line, at);
      } else if (byte == 0x08) {
        if (!CommandLine_.empty()) CommandLine_.pop_back();
      } else if (byte != '\n' && CommandLine_.size() <= kMaxCommandLine) {
        // Upper case lets Execute match "at" as well as "AT". Characters beyond the limit are
        // echoed but not kept, and the shortened line still runs at the CR.
        CommandLine_ += static_cast<char>(std::toupper(byte));
      }
      return;
    case TModemState::Dialling:
      if (event == TEvent::Deadline) {
        Deadline_.reset();
        switch (Dial_) {
          case TModemDial::Connect:
            State_ = TModemState::Online;
            CallUp_ = true;
            // The guard time before an escape is counted from the connect, so a "+++" sent at once
            // is plain data.
            LastByteAt_ = at;
            Pluses_ = 0;
            Answer(kConnectText, at);
            return;
          case TModemDial::Busy:
            State_ = TModemState::Command;
            Answer("BUSY", at);
            return;
          case TModemDial::NoDialtone:
            State_ = TModemState::Command;
            Answer("NO DIALTONE", at);
            return;
          case TModemDial::NoCarrier:
          case TModemDial::Silent:
            State_ = TModemState::Command;
            Answer("NO CARRIER", at);
            return;
        }
        return;
      }
      // Any key aborts a dial; the line feed of a CR LF command end is none.
      if (byte == '\n') return;
      // The byte that aborts is used up here and does not become the start of the next command.
      Deadline_.reset();
      State_ = TModemState::Command;
      Say("dial aborted by the host");
      Answer("NO CARRIER", at);
      return;
    case TModemState::Online:
      if (event == TEvent::Deadline) {
        Deadline_.reset();
        if (Pluses_ == 3) {
          // The guard time after the escape passed in silence.
          Pluses_ = 0;
          State_ = TModemState::Command;
          Say("escape: command mode, call held");
          Answer("OK", at);
        }
        return;
      }
      // The first plus needs a full guard time of silence before it, the next two must each follow
      // within less. With a guard time of 1000 ms and data at 0, pluses at 1000, 1100 and 1200 set
      // the deadline to 2200. Any byte handled before that, a fourth plus included, cancels the
      // escape.
      if (byte == '+' && Pluses_ < 3 &&
          (Pluses_ > 0 ? at - *LastByteAt_ < GuardTime_ : !LastByteAt_ || at - *LastByteAt_ >= GuardTime_)) {
        if (++Pluses_ == 3) Deadline_ = at + GuardTime_;
      } else {
        Pluses_ = 0;
        Deadline_.reset();
      }
      LastByteAt_ = at;
      return;
  }
}

// Commands run from left to right and share one final OK. An error, a dial or "O" returns early
// with its own outcome, and what earlier commands on the line changed stays changed.
void TSimModem::Execute(const std::string& line, TSimTime at) {
  // A command starts at "AT"; whatever came before it is line noise.
  const std::size_t start = line.find("AT");
  if (start == std::string::npos) {
    if (!line.empty()) Say("ignored a line without AT");
    return;
  }
  std::string text = line.substr(start);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  Say("'" + text + "'");
  TellSinceDrop();
  std::size_t i = 2;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == ' ') continue;
    if (c == 'D') {
      if (i < text.size() && (text[i] == 'T' || text[i] == 'P')) ++i;
      Number_.clear();
      // The dial takes the rest of the line, up to a semicolon, after which nothing is looked at.
      // "ATDT0,123-45" leaves "0,12345" in Number_.
      for (; i < text.size(); ++i) {
        if (text[i] == ';') break;
        if (!DialCharacter(text[i])) {
          Answer("ERROR", at);
          return;
        }
        if (text[i] != ' ' && text[i] != '-' && text[i] != '(' && text[i] != ')') Number_ += text[i];
      }
      if (CallUp_) {
        Answer("ERROR", at);
        return;
      }
      Say("dialling '" + Number_ + "'");
      SinceDrop_.reset();
      State_ = TModemState::Dialling;
      // No answer is sent yet: the result code comes from Step at this deadline, or when a key
      // aborts the dial.
      Deadline_ = at + DialDelay_;
      return;
    }
    std::string digits;
    const bool ampersand = c == '&';
    // In "&F0" the letter after the ampersand is the command and "0" its digits. An ampersand at
    // the end of the line stays the command itself and ends in ERROR.
    const char command = ampersand && i < text.size() ? text[i++] : c;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
    if (!ampersand && command == 'E') {
      // A bare "E" turns the echo on, like "E1".
      Echo_ = digits != "0";
    } else if (!ampersand && command == 'H') {
      if (CallUp_) Say("call ended (ATH)");
      CallUp_ = false;
    } else if (!ampersand && command == 'O') {
      if (!CallUp_) {
        Answer("NO CARRIER", at);
        return;
      }
      State_ = TModemState::Online;
      LastByteAt_ = at;
      Pluses_ = 0;
      Answer(kConnectText, at);
      return;
    } else if ((!ampersand && command == 'Z') || (ampersand && command == 'F')) {
      Echo_ = true;
      if (CallUp_) Say("call ended (reset)");
      CallUp_ = false;
    } else if (!ampersand && command == 'S') {
      // Sn=v or Sn?: registers are accepted and not kept.
      while (i < text.size() && text[i] != ' ' && !std::isalpha(static_cast<unsigned char>(text[i])) &&
             text[i] != '&')
        ++i;
    } else if (!std::isalpha(static_cast<unsigned char>(command))) {
      // Letters without a branch above are accepted without effect; only a character that is no
      // letter gets here.
      Answer("ERROR", at);
      return;
    }
  }
  Answer("OK", at);
}

// Works both online and while an escape holds the call. Without a call it does nothing, so a dial
// in progress goes on and a repeated drop sends no second NO CARRIER.
void TSimModem::CallDropped(TSimTime at) {
  if (!CallUp_) return;
  CallUp_ = false;
  Deadline_.reset();
  Pluses_ = 0;
  State_ = TModemState::Command;
  SinceDrop_ = 0;
  Say("call dropped");
  Answer("NO CARRIER", at);
}

// Also ends a pending dial, without an answer since the host has left. The count is logged before
// it is reset, and the next host finds command mode with echo on and no half-typed line.
void TSimModem::HostGone() {
  TellSinceDrop();
  SinceDrop_.reset();
  if (CallUp_) Say("call ended: the host let go of the line");
  CallUp_ = false;
  Deadline_.reset();
  Pluses_ = 0;
  CommandLine_.clear();
  Echo_ = true;
  State_ = TModemState::Command;
}

}  // namespace quorlix::sim
