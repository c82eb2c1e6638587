// gateway-sim's command line: one table of options (declaration, value rule and
// how the value is taken), the fault list syntax, and the help text.
#include "SimOptions.h"

#include <QCommandLineParser>
#include <charconv>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>

#include "KorvCommandLine.h"
#include "KorvText.h"

namespace quorlix::sim {

namespace {

// Turns the command line into TSimOptions and builds the help from the same table. ParseSimOptions
// has the arguments split by the declarations in SimOptionTable, then runs the Take of the options
// that have a value; the Parse helpers do the number work and refuse text that is not used up to
// its end. Errors travel as texts, with an empty string for success: a Take may give its own
// reason, otherwise the option's Need is shown. Flags are read afterwards, straight from the
// parser. On a refusal the options may already be partly filled.
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  int base = 10;
  // More than two characters are asked for, so 0x alone stays decimal and is refused at the x;
  // 0x1F becomes 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  // Parsed into a local, so a refused text leaves value as it was.
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // Three refusals: no digits or more than 64 bits, something left over as in 12a, and a number
  // above max. from_chars takes no sign or leading blank for an unsigned type, so -1 fails here
  // too instead of wrapping round.
  if (error != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseProbability(std::string_view text, double& value) {
  double parsed = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  // Written as a negated range because from_chars also reads nan, for which both comparisons are
  // false; testing for below 0 or above 1 would let it through.
  if (!(parsed >= 0.0 && parsed <= 1.0)) return false;
  value = parsed;
  return true;
}

// The limit of 255 comes before the cast, so 256 is refused rather than cut to 0.
bool ParseByte(std::string_view text, std::uint8_t& value) {
  std::uint64_t parsed = 0;
  if (!ParseUnsigned(text, 255, parsed)) return false;
  value = static_cast<std::uint8_t>(parsed);
  return true;
}

// The limits are repeated as numbers in the messages to the user, which must be changed along with
// them. 600000 milliseconds are ten minutes and 3600000 one hour; the stall limit also has to fit
// the 32 bits ParseStall casts to.
constexpr std::uint64_t kMaxStallMs = 600'000;
constexpr std::uint64_t kMaxDevices = 100'000;
constexpr std::uint64_t kMaxBenchMs = 3'600'000;

// "MS@N" or "P:MS".
std::string ParseStall(std::string_view value, TSimFaultSettings& faults) {
  std::uint64_t ms = 0;
  // An @ decides the form before a colon is looked for. 2000@3 sets StallAfter to 3 and
  // StallAfterMs to 2000; both numbers must be good before either is stored.
  if (const std::size_t at = value.find('@'); at != std::string_view::npos) {
    std::uint64_t after = 0;
    if (!ParseUnsigned(value.substr(0, at), kMaxStallMs, ms) ||
        !ParseUnsigned(value.substr(at + 1), std::numeric_limits<std::uint64_t>::max(), after)) {
      return Fill(
          Tr("GatewaySim", "fault stall: '%1' is no MS@N (milliseconds up to 600000, telegram count)"),
          value);
    }
    faults.StallAfter = after;
    faults.StallAfterMs = static_cast<std::uint32_t>(ms);
    return {};
  }
  // 0.1:50 sets StallProbability to 0.1 and StallRandomMs to 50. These are other fields than those
  // of the @ form, so one list can carry a stall of each kind.
  if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
    double probability = 0.0;
    if (!ParseProbability(value.substr(0, colon), probability) ||
        !ParseUnsigned(value.substr(colon + 1), kMaxStallMs, ms)) {
      return Fill(Tr("GatewaySim",
                     "fault stall: '%1' is no P:MS (probability from 0 to 1, milliseconds up to "
                     "600000)"),
                  value);
    }
    faults.StallProbability = probability;
    faults.StallRandomMs = static_cast<std::uint32_t>(ms);
    return {};
  }
  return Tr("GatewaySim", "fault stall needs MS@N or P:MS");
}

}  // namespace

// Takes the items from left to right straight into faults: a later item of the same name replaces
// the earlier one, names not listed keep their value, and when an item is refused those before it
// have already been taken.
std::string ParseFaultList(const std::string& list, TSimFaultSettings& faults) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma substr gets npos as its length and takes the whole rest; the next line then
    // empties rest, which ends the loop after this item.
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Lets a doubled or trailing comma pass.
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      return Fill(Tr("GatewaySim", "fault '%1' needs a value (NAME=VALUE)"), item);
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    // The name selects the field by setting one of these two pointers, and the shared checks after
    // the chain parse the value by the one that is set.
    double* probability = nullptr;
    std::optional<std::uint64_t>* count = nullptr;
    if (name == "nak") {
      probability = &faults.NakProbability;
    } else if (name == "noack") {
      probability = &faults.NoAckProbability;
    } else if (name == "corrupt") {
      probability = &faults.CorruptProbability;
    } else if (name == "noise") {
      probability = &faults.NoiseProbability;
    } else if (name == "conflict") {
      probability = &faults.ConflictProbability;
    } else if (name == "silent-after") {
      count = &faults.SilentAfter;
    } else if (name == "hangup-after") {
      count = &faults.HangupAfter;
    } else if (name == "stall") {
      // A stall has two syntaxes and fills its fields itself, so neither pointer is set and the
      // shared checks are skipped.
      if (auto e = ParseStall(value, faults); !e.empty()) return e;
      continue;
    } else {
      return Fill(Tr("GatewaySim", "unknown fault '%1'"), name);
    }
    if (probability != nullptr && !ParseProbability(value, *probability)) {
      return Fill(Tr("GatewaySim", "fault %1: '%2' is no probability from 0 to 1"), name, value);
    }
    // The count is optional: silent-after=0 stores a 0, which is not the same as leaving the fault
    // out.
    if (count != nullptr) {
      std::uint64_t n = 0;
      if (!ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max(), n)) {
        return Fill(Tr("GatewaySim", "fault %1: '%2' is no telegram count"), name, value);
      }
      *count = n;
    }
  }
  return {};
}

namespace {

// Takes an option's value into the options; false refuses it, with Why
// where the value's own rules say more than the option's Need.
using TTake = std::function<bool(const std::string& value, TSimOptions& options, std::string& why)>;

// One option of the simulator: its declaration (the parser and the help text
// read it), what its value must be, and how the value is taken. Flags have
// no Take.
struct TSimOption {
  // Its first name is what ParseSimOptions compares with a failure, and its value name tells
  // options with a value from flags.
  QCommandLineOption Option;
  // Shown when the value is missing, or refused without a reason of its own; an option with a
  // value needs a text here, since an empty one would read as success.
  std::string Need;
  TTake Take;
};

bool TakeVersion(const std::string& value, TSimOptions& options, std::string&) {
  // 5.31 gives 5 and 31: two numbers, not a decimal fraction, so 5.3 and 5.30 differ. Splitting at
  // the first dot leaves 3.1 as the second part of 5.3.1, which ParseByte refuses, as it does an
  // empty part.
  const std::size_t dot = value.find('.');
  return dot != std::string::npos &&
         ParseByte(std::string_view(value).substr(0, dot), options.VersionMajor) &&
         ParseByte(std::string_view(value).substr(dot + 1), options.VersionMinor);
}

bool TakeResult(const std::string& value, TSimOptions& options, std::string&) {
  if (value == "written") {
    options.Result = 0x01;
  } else if (value == "error") {
    options.Result = 0xF0;
  } else if (value == "none") {
    options.Result = 0x00;
  } else {
    // Other bytes are given as numbers, so 240 and 0xF0 both mean the same as error; a word in
    // capitals ends up here too and is refused.
    return ParseByte(value, options.Result);
  }
  return true;
}

// Builds a Take for a number field. max must fit T, as the cast would cut a larger value without a
// word.
template <typename T>
TTake TakeUnsigned(T TSimOptions::*field, std::uint64_t max) {
  // Captured by value: the function is stored in the table and runs after field and max have gone
  // out of scope.
  return [field, max](const std::string& value, TSimOptions& options, std::string&) {
    std::uint64_t parsed = 0;
    if (!ParseUnsigned(value, max, parsed)) return false;
    options.*field = static_cast<T>(parsed);
    return true;
  };
}

// An empty path is refused, though the field has been assigned by then; ParseSimOptions ends with
// the error.
TTake TakePath(std::string TSimOptions::*field) {
  return [field](const std::string& value, TSimOptions& options, std::string&) {
    options.*field = value;
    return !value.empty();
  };
}

// Made anew on each use: its texts are in the language chosen at start.
std::vector<TSimOption> SimOptionTable() {
  // The order of the rows is the order in which the declarations go to the help text and in which
  // ParseSimOptions takes the values: with two bad values, the row nearer the top gives the
  // message.
  return {
      {QCommandLineOption(
           QStringList{"variant"},
           OptionText(Tr("GatewaySim", "controller variant in the flash-mode answer (default 0)")), "N"),
       Tr("GatewaySim", "--variant needs a number from 0 to 255"), TakeUnsigned(&TSimOptions::Variant, 255)},
      {QCommandLineOption(
           QStringList{"version"},
           OptionText(Tr("GatewaySim",
                         "firmware version bytes in the answer (default 1.0; 5.31 is 5, 31);\n"
                         "without a value, as the last argument: print the program's version")),
           "MAJ.MIN"),
       Tr("GatewaySim", "--version needs MAJOR.MINOR, each from 0 to 255"), TakeVersion},
      {QCommandLineOption(QStringList{"short-answer"},
                          OptionText(Tr("GatewaySim", "answer flash mode with the 2-byte form 00 02"))),
       "",
       {}},
      {QCommandLineOption(QStringList{"erase-on-request"},
                          OptionText(Tr("GatewaySim",
                                        "erase the flash on the flash-mode request: left without\n"
                                        "writing, the gateway is blank and answers version 0.00"))),
       "",
       {}},
      {QCommandLineOption(QStringList{"restart-ms"},
                          OptionText(Tr("GatewaySim",
                                        "after a write the gateway restarts: silent for MS, then it\n"
                                        "answers with its new version (default 0)")),
                          "MS"),
       Tr("GatewaySim", "--restart-ms needs milliseconds from 0 to 3600000"),
       TakeUnsigned(&TSimOptions::RestartMs, kMaxBenchMs)},
      {QCommandLineOption(QStringList{"result"},
                          OptionText(Tr("GatewaySim",
                                        "result of leaving flash mode with writing: written (0x01,\n"
                                        "default), error (0xF0), none (0x00) or any byte value")),
                          "R"),
       Tr("GatewaySim", "--result needs written, error, none or a byte value"), TakeResult},
      {QCommandLineOption(QStringList{"flash-out"},
                          OptionText(Tr("GatewaySim",
                                        "write the flash contents (131072 bytes) here when the host\n"
                                        "leaves flash mode with writing; written whole or not at all;\n"
                                        "with --devices one file per gateway: FILE.1, FILE.2, ...")),
                          "FILE"),
       Tr("GatewaySim", "--flash-out needs a file name"), TakePath(&TSimOptions::FlashOut)},
      {QCommandLineOption(QStringList{"devices"},
                          OptionText(Tr("GatewaySim",
                                        "play N gateways one after the other, as on a production\n"
                                        "bench: a flashed gateway stays --stay-ms answering with the\n"
                                        "version it was given, is then taken away (the line is silent\n"
                                        "for --away-ms) and the next one, with the configured version,\n"
                                        "is put in place; after the last one nothing answers")),
                          "N"),
       Tr("GatewaySim", "--devices needs a number of gateways from 1 to 100000"),
       [](const std::string& value, TSimOptions& options, std::string&) {
         std::uint64_t parsed = 0;
         // ParseUnsigned knows no lower limit, so 0 has to be refused here.
         if (!ParseUnsigned(value, kMaxDevices, parsed) || parsed == 0) return false;
         options.Devices = static_cast<std::uint32_t>(parsed);
         return true;
       }},
      {QCommandLineOption(QStringList{"stay-ms"},
                          OptionText(Tr("GatewaySim",
                                        "with --devices: how long a flashed gateway stays before it is\n"
                                        "taken away (default 5000)")),
                          "MS"),
       Tr("GatewaySim", "--stay-ms needs milliseconds from 0 to 3600000"),
       TakeUnsigned(&TSimOptions::StayMs, kMaxBenchMs)},
      {QCommandLineOption(QStringList{"away-ms"},
                          OptionText(Tr("GatewaySim",
                                        "with --devices: how long the line is silent between two\n"
                                        "gateways (default 3000)")),
                          "MS"),
       Tr("GatewaySim", "--away-ms needs milliseconds from 0 to 3600000"),
       TakeUnsigned(&TSimOptions::AwayMs, kMaxBenchMs)},
      {QCommandLineOption(QStringList{"link"},
                          OptionText(Tr("GatewaySim",
                                        "make PATH a symbolic link to the terminal (an existing link\n"
                                        "is replaced, anything else is refused); removed on exit")),
                          "PATH"),
       Tr("GatewaySim", "--link needs a path"), TakePath(&TSimOptions::Link)},
      {QCommandLineOption(QStringList{"presence-line"},
                          OptionText(Tr("GatewaySim",
                                        "with --listen rfc2217: this modem line (dsr, cts, dcd or ri) is\n"
                                        "on while a gateway is in place and off while none is (taken\n"
                                        "away, or gone silent by the silent-after fault)")),
                          "LINE"),
       Tr("GatewaySim", "--presence-line needs dsr, cts, dcd or ri"),
       [](const std::string& value, TSimOptions& options, std::string&) {
         // The bits are the ones TSimNetwork::SetModemLines takes, so the two places must agree on
         // them.
         const std::pair<const char*, std::uint8_t> lines[] = {
             {"cts", 0x10}, {"dsr", 0x20}, {"ri", 0x40}, {"dcd", 0x80}};
         for (const auto& [name, bit] : lines)
           if (value == name) options.PresenceLine = bit;
         return options.PresenceLine.has_value();
       }},
      {QCommandLineOption(QStringList{"baud"},
                          OptionText(Tr("GatewaySim",
                                        "line speed: output leaves and input counts as arriving at\n"
                                        "10 bits per byte; 0 is unpaced (default)")),
                          "RATE"),
       Tr("GatewaySim", "--baud needs a rate (0 for unpaced)"), TakeUnsigned(&TSimOptions::Baud, 10'000'000)},
      {QCommandLineOption(QStringList{"chunk-ms"},
                          OptionText(Tr("GatewaySim",
                                        "deliver output in bursts every MS milliseconds, like the\n"
                                        "latency timer of a USB adapter (default 0, off)")),
                          "MS"),
       Tr("GatewaySim", "--chunk-ms needs milliseconds (0 for off)"),
       TakeUnsigned(&TSimOptions::ChunkMs, 10'000)},
      {QCommandLineOption(QStringList{"split-ms"},
                          OptionText(Tr("GatewaySim",
                                        "send each own telegram in two halves MS milliseconds apart,\n"
                                        "as a transport that splits it would (default 0, off)")),
                          "MS"),
       Tr("GatewaySim", "--split-ms needs milliseconds (0 for off)"),
       TakeUnsigned(&TSimOptions::SplitMs, 10'000)},
      {QCommandLineOption(QStringList{"faults"},
                          OptionText(Tr("GatewaySim", "comma-separated faults (below), drawn from --seed")),
                          "LIST"),
       Tr("GatewaySim", "--faults needs a list"),
       [](const std::string& value, TSimOptions& options, std::string& why) {
         // The list parser's text names the item at fault, so it goes out through why and is shown
         // in place of Need.
         why = ParseFaultList(value, options.Faults);
         return why.empty();
       }},
      {QCommandLineOption(QStringList{"listen"},
                          OptionText(Tr("GatewaySim",
                                        "serve the device over the network too, one client at a time:\n"
                                        "tcp:PORT (the line's bytes raw) or rfc2217:PORT (telnet with\n"
                                        "serial port control); on 127.0.0.1 unless given as HOST:PORT;\n"
                                        "port 0 takes a free one. The URL for the tool is printed as\n"
                                        "the second line of the output")),
                          "ADDRESS"),
       Tr("GatewaySim", "--listen needs tcp:PORT or rfc2217:PORT"),
       [](const std::string& value, TSimOptions& options, std::string& why) {
         // Parsed into a local because ParseListenAddress changes its argument before it has
         // checked the port; Listen is set from a complete address or left alone.
         TListenAddress address;
         why = ParseListenAddress(value, address);
         if (why.empty()) options.Listen = address;
         return why.empty();
       }},
      {QCommandLineOption(QStringList{"modem"},
                          OptionText(Tr("GatewaySim",
                                        "put a Hayes modem in front of the device: AT commands are\n"
                                        "answered OK, a dial (ATD) connects with CONNECT 9600 after a\n"
                                        "short delay, +++ between guard times returns to command mode,\n"
                                        "ATH0 ends the call, a dropped call reports NO CARRIER"))),
       "",
       {}},
      {QCommandLineOption(QStringList{"modem-dial"},
                          OptionText(Tr("GatewaySim",
                                        "how a dial ends: connect (default), busy, no-dialtone,\n"
                                        "no-carrier, or silent (the modem answers nothing at all)")),
                          "ANSWER"),
       Tr("GatewaySim", "--modem-dial needs connect, busy, no-dialtone, no-carrier or silent"),
       [](const std::string& value, TSimOptions& options, std::string&) {
         // Matched in full and in lower case, so Busy is refused; ModemDial is left untouched
         // then, and Need lists the words.
         const std::pair<const char*, TModemDial> answers[] = {{"connect", TModemDial::Connect},
                                                               {"busy", TModemDial::Busy},
                                                               {"no-dialtone", TModemDial::NoDialtone},
                                                               {"no-carrier", TModemDial::NoCarrier},
                                                               {"silent", TModemDial::Silent}};
         for (const auto& [name, answer] : answers) {
           if (value == name) {
             options.ModemDial = answer;
             return true;
           }
         }
         return false;
       }},
      {QCommandLineOption(QStringList{"seed"},
                          OptionText(Tr("GatewaySim", "seed of the fault draws (default 0)")), "N"),
       Tr("GatewaySim", "--seed needs a number"),
       TakeUnsigned(&TSimOptions::Seed, std::numeric_limits<std::uint64_t>::max())},
      {LanguageOption(), "", {}},
      {QCommandLineOption(QStringList{"h", "help"}, OptionText(Tr("GatewaySim", "show this text"))), "", {}},
  };
}

// The parser and the help text both get their options from here, so a new row in the table is
// accepted and described without further changes; a new flag still has to be read with isSet in
// ParseSimOptions.
QList<QCommandLineOption> SimOptionDeclarations() {
  QList<QCommandLineOption> options;
  for (const auto& entry : SimOptionTable()) options << entry.Option;
  return options;
}

}  // namespace

// Returns an empty string or the text for the user. The steps run in order: syntax, unexpected
// arguments, values, rules between options, flags. The first failure ends it, so a bad value is
// reported even when --help stands beside it.
std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options) {
  QCommandLineParser parser;
  parser.addOptions(SimOptionDeclarations());
  if (const auto failure = ParseArguments(parser, args)) {
    // A missing value is handled apart, because the table can say what the option takes; other
    // failures have a general text.
    if (failure->Kind != TParseFailure::TKind::pfMissingValue) return ParseFailureText(*failure);
    // Bare and last: the program's own version, as every tool answers it.
    if (failure->Option == "--version" && args.back() == "--version") {
      // Returns before a value is taken, so the caller gets PrintVersion with the other fields
      // untouched. --version 5.31 does not come here and sets the version bytes instead.
      options.PrintVersion = true;
      return {};
    }
    // A value missing: the option's own sentence says what it takes.
    for (const auto& entry : SimOptionTable())
      if ("--" + entry.Option.names().constFirst().toStdString() == failure->Option) return entry.Need;
    // Reached when the name in the failure is not the first name of a row.
    return NeedsValueText(failure->Option);
  }
  if (const auto unexpected = UnexpectedArgumentText(parser)) return *unexpected;
  for (const auto& entry : SimOptionTable()) {
    // An option declared without a value name has nothing to take, and calling an empty Take would
    // throw.
    if (entry.Option.valueName().isEmpty()) continue;
    // Values are taken in the order given; repeated fault lists add up.
    for (const QString& value : parser.values(entry.Option)) {
      // New for each value, so a reason cannot be carried over. It is still empty when
      // LooksLikeOption turns the value away before Take runs, and the user is then shown Need.
      std::string why;
      if (LooksLikeOption(value) || !entry.Take(value.toStdString(), options, why))
        return why.empty() ? entry.Need : why;
    }
  }
  // The bench's times mean nothing to a single gateway: saying them there is a slip.
  if (!options.Devices && (parser.isSet("stay-ms") || parser.isSet("away-ms")))
    return Tr("GatewaySim", "--stay-ms and --away-ms need --devices");
  // Flags are set from the parser whether given or not, so a value the caller put in these fields
  // beforehand is overwritten.
  options.ShortAnswer = parser.isSet("short-answer");
  options.EraseOnRequest = parser.isSet("erase-on-request");
  // --modem-dial busy is enough by itself: saying how a dial ends puts the modem in as well.
  options.Modem = parser.isSet("modem") || parser.isSet("modem-dial");
  options.Help = parser.isSet("help");
  return {};
}

// The options come from the table, between two fixed texts. The fault list is written out by hand,
// so a name added to ParseFaultList has to be described here too.
std::string SimHelpText() {
  return Tr("GatewaySim",
            "Usage: gateway-sim [OPTIONS]\n"
            "\n"
            "A virtual LON gateway on a pseudo-terminal. Prints the path of the terminal's\n"
            "device end as the first line of its output, then serves flash runs by the 3964R\n"
            "procedure until it is killed or its standard input (a pipe or a terminal) closes.\n"
            "\n") +
         OptionHelp(SimOptionDeclarations()) +
         Tr("GatewaySim",
            "\n"
            "Faults (P is a probability from 0 to 1; a received telegram counts when its\n"
            "reception ends, however it ends):\n"
            "  nak=P            reject a valid telegram with NAK\n"
            "  noack=P          stay silent instead of acknowledging a telegram\n"
            "  corrupt=P        flip one bit in an output (control character or telegram)\n"
            "  noise=P          insert one stray byte into an output\n"
            "  conflict=P       answer the host's STX with an STX of our own and send a\n"
            "                   status telegram (00 01) first\n"
            "  silent-after=N   ignore the host after N received telegrams\n"
            "  hangup-after=N   close the terminal after N received telegrams (with\n"
            "                   --modem the call drops, with a network client its\n"
            "                   connection does)\n"
            "  stall=MS@N       neither read nor answer for MS milliseconds once N\n"
            "                   telegrams are received (as if the device hung)\n"
            "  stall=P:MS       the same after any received telegram, with probability P\n"
            "\n"
            "Each telegram is logged to standard error, one line each (in English in every\n"
            "language: tests and scripts read it).\n"
            "Exit status: 0 when stopped, 1 when the terminal or the link cannot be made,\n"
            "64 for a usage error.\n");
}

}  // namespace quorlix::sim
