// The flash run through a Hayes modem: the connection layer dials, the run
// watches the modem's answers while the dial lasts, and the 3964R exchange
// starts only once the modem has connected, so the modem's own text never
// meets the line procedure. A dial that fails or takes too long ends the run.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "FlashRun.h"

namespace quorlix {

namespace {

// Longest dial string a modem takes in one command line.
constexpr std::size_t kMaxDialDigits = 40;
constexpr std::size_t kMaxIniString = 60;

bool Formatting(char c) {
  return c == ' ' || c == '-' || c == '(' || c == ')';
}

bool DialCharacter(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == ',' || c == 'W' ||
         c == 'w';
}

// The result codes that end a dial without a connection.
constexpr const char* kFailedDialAnswers[] = {"BUSY",       "NO DIALTONE", "NO DIAL TONE",
                                              "NO CARRIER", "NO ANSWER",   "ERROR"};

std::string Trimmed(std::string Line) {
  while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.back()))) Line.pop_back();
  while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.front()))) Line.erase(Line.begin());
  return Line;
}

}  // namespace

std::optional<std::string> DialNumberProblem(const std::string& Number) {
  std::size_t digits = 0;
  for (const char c : Number) {
    if (Formatting(c)) continue;
    if (!DialCharacter(c)) {
      const bool printable = c > 0x20 && c < 0x7F;
      return Fill(Tr("CommandLine",
                     "the number holds %1, which a modem would take for a command (allowed: digits, * # , W, "
                     "blanks and - ( ))"),
                  printable ? "'" + std::string(1, c) + "'" : Tr("CommandLine", "a control character"));
    }
    ++digits;
  }
  if (digits == 0) return Tr("CommandLine", "the number is empty");
  if (digits > kMaxDialDigits)
    return Fill(Tr("CommandLine", "the number is longer than %1 digits"), kMaxDialDigits);
  return std::nullopt;
}

std::string DialableNumber(const std::string& Number) {
  std::string dialable;
  for (const char c : Number)
    if (!Formatting(c)) dialable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return dialable;
}

std::optional<std::string> IniStringProblem(const std::string& IniString) {
  if (IniString.empty()) return std::nullopt;
  if (IniString.size() < 2 || std::toupper(static_cast<unsigned char>(IniString[0])) != 'A' ||
      std::toupper(static_cast<unsigned char>(IniString[1])) != 'T')
    return Tr("CommandLine", "the initialisation command must start with AT");
  if (IniString.size() > kMaxIniString)
    return Fill(Tr("CommandLine", "the initialisation command is longer than %1 characters"), kMaxIniString);
  // One command line: a line end or control character would smuggle in more.
  if (!std::all_of(IniString.begin(), IniString.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return Tr("CommandLine", "the initialisation command holds a control character");
  if (IniString.find("+++") != std::string::npos)
    return Tr("CommandLine", "the initialisation command holds +++");
  return std::nullopt;
}

void TFlashRun::WireDial() {
  DialTimer_.OnTimer = [this](TObject*) {
    DialTimer_.SetEnabled(false);
    if (!Dialling_ || !Running_ || !Dial_) return;
    DialEnded(
        Fill(Tr("FlashRun", "No connection: the modem did not connect within %1 s, flashing is stopped !"),
             Dial_->TimeoutMs / 1000));
  };
  ConnectedTimer_.SetInterval(1);
  ConnectedTimer_.OnTimer = [this](TObject*) {
    ConnectedTimer_.SetEnabled(false);
    if (!Running_) return;
    // The modem's text (its echo, CONNECT) is no part of the exchange.
    std::uint32_t size = 0;
    while (KorvModemCom1_.RxClusterSize() > 0) KorvModemCom1_.TakeRxCluster(size);
    StartExchange();
  };
  KorvProtokollCom1_.OnModemConnectEvent = [this](TObject*) { DialConnected(); };
  KorvProtokollCom1_.OnComRxClusterEvent = [this](TObject*) { DialAnswerSeen(); };
}

bool TFlashRun::StartDial() {
  const TDialSettings& dial = *Dial_;
  if (DialNumberProblem(dial.Number) || IniStringProblem(dial.IniString)) {
    // Checked by every caller already; the modem never sees an unchecked text.
    const std::string text = Tr("FlashRun", "Invalid number or modem initialisation, flashing is stopped !");
    Conclude(TFlashOutcome::foFailed, TFlashReason::frDialFailed, text);
    ResetToIdle(TResetOrder::roA);
    View_.ShowError(text);
    Finish();
    return false;
  }
  KorvModemCom1_.SetAnschlussTyp(TAnschlussTyp::astModem);
  KorvModemCom1_.SetWahlverfahren(dial.Pulse ? TWahlverfahren::wvfImpuls : TWahlverfahren::wvfTon);
  KorvModemCom1_.SetTeleNummer(DialableNumber(dial.Number));
  KorvModemCom1_.SetIniString(dial.IniString);
  KorvModemCom1_.SetHearForConnect(true);
  DialText_.clear();
  Dialling_ = true;
  DialTimer_.SetInterval(dial.TimeoutMs);
  DialTimer_.SetEnabled(true);
  // A port that does not open reports while it is being switched on; the run
  // then ends on the next turn of the event loop.
  KorvModemCom1_.SetActive(true);
  if (AbortPending_) {
    Dialling_ = false;
    DialTimer_.SetEnabled(false);
    return false;
  }
  return true;
}

void TFlashRun::DialConnected() {
  if (!Dialling_ || !Running_) return;
  Dialling_ = false;
  DialTimer_.SetEnabled(false);
  // The CONNECT text is being delivered right now; start after it.
  ConnectedTimer_.SetEnabled(true);
}

void TFlashRun::DialAnswerSeen() {
  if (!Dialling_ || !Running_) return;
  // Before the connect, everything received is the modem talking.
  while (KorvModemCom1_.RxClusterSize() > 0) {
    std::uint32_t size = 0;
    const auto bytes = KorvModemCom1_.TakeRxCluster(size);
    if (bytes) DialText_.append(reinterpret_cast<const char*>(bytes.get()), size);
  }
  std::size_t start = 0;
  while (start < DialText_.size()) {
    const std::size_t end = DialText_.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = Trimmed(DialText_.substr(start, end - start));
    start = end + 1;
    for (const char* answer : kFailedDialAnswers) {
      if (line == answer) {
        DialEnded(Fill(Tr("FlashRun", "No connection: the modem says \"%1\", flashing is stopped !"), line));
        return;
      }
    }
  }
  DialText_.erase(0, start);
}

void TFlashRun::DialEnded(const std::string& Text) {
  Conclude(TFlashOutcome::foFailed, TFlashReason::frDialFailed, Text);
  Dialling_ = false;
  ResetToIdle(TResetOrder::roA);
  View_.ShowMessage(Text);
  Finish();
}

}  // namespace quorlix
