#include "SimOptions.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

namespace quorlix::sim {

namespace {

bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  if (error != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseProbability(std::string_view text, double& value) {
  double parsed = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (!(parsed >= 0.0 && parsed <= 1.0)) return false;
  value = parsed;
  return true;
}

bool ParseByte(std::string_view text, std::uint8_t& value) {
  std::uint64_t parsed = 0;
  if (!ParseUnsigned(text, 255, parsed)) return false;
  value = static_cast<std::uint8_t>(parsed);
  return true;
}

}  // namespace

std::string ParseFaultList(const std::string& list, TSimFaultSettings& faults) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return "fault '" + std::string(item) + "' needs a value (NAME=VALUE)";
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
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
    } else {
      return "unknown fault '" + std::string(name) + "'";
    }
    if (probability != nullptr && !ParseProbability(value, *probability)) {
      return "fault " + std::string(name) + ": '" + std::string(value) + "' is no probability from 0 to 1";
    }
    if (count != nullptr) {
      std::uint64_t n = 0;
      if (!ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max(), n)) {
        return "fault " + std::string(name) + ": '" + std::string(value) + "' is no telegram count";
      }
      *count = n;
    }
  }
  return {};
}

std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    auto flag = [&]() -> std::string {
      return inlineValue ? "option " + name + " takes no value" : std::string();
    };
    std::string value;
    auto needValue = [&]() -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      if (auto e = flag(); !e.empty()) return e;
      options.Help = true;
    } else if (name == "--short-answer") {
      if (auto e = flag(); !e.empty()) return e;
      options.ShortAnswer = true;
    } else if (name == "--variant") {
      if (!needValue() || !ParseByte(value, options.Variant)) return "--variant needs a number from 0 to 255";
    } else if (name == "--version") {
      const std::size_t dot = needValue() ? value.find('.') : std::string::npos;
      if (dot == std::string::npos ||
          !ParseByte(std::string_view(value).substr(0, dot), options.VersionMajor) ||
          !ParseByte(std::string_view(value).substr(dot + 1), options.VersionMinor)) {
        return "--version needs MAJOR.MINOR, each from 0 to 255";
      }
    } else if (name == "--result") {
      if (!needValue()) return "--result needs written, error, none or a byte value";
      if (value == "written") {
        options.Result = 0x01;
      } else if (value == "error") {
        options.Result = 0xF0;
      } else if (value == "none") {
        options.Result = 0x00;
      } else if (!ParseByte(value, options.Result)) {
        return "--result needs written, error, none or a byte value";
      }
    } else if (name == "--baud") {
      std::uint64_t baud = 0;
      if (!needValue() || !ParseUnsigned(value, 10'000'000, baud))
        return "--baud needs a rate (0 for unpaced)";
      options.Baud = static_cast<std::uint32_t>(baud);
    } else if (name == "--chunk-ms") {
      std::uint64_t ms = 0;
      if (!needValue() || !ParseUnsigned(value, 10'000, ms))
        return "--chunk-ms needs milliseconds (0 for off)";
      options.ChunkMs = static_cast<std::uint32_t>(ms);
    } else if (name == "--flash-out") {
      if (!needValue() || value.empty()) return "--flash-out needs a file name";
      options.FlashOut = value;
    } else if (name == "--link") {
      if (!needValue() || value.empty()) return "--link needs a path";
      options.Link = value;
    } else if (name == "--faults") {
      if (!needValue()) return "--faults needs a list";
      if (auto e = ParseFaultList(value, options.Faults); !e.empty()) return e;
    } else if (name == "--seed") {
      if (!needValue() || !ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max(), options.Seed)) {
        return "--seed needs a number";
      }
    } else {
      return "unknown argument '" + args[i] + "'";
    }
  }
  return {};
}

std::string SimHelpText() {
  return R"(Usage: gateway-sim [OPTIONS]

A virtual LON gateway on a pseudo-terminal. Prints the path of the terminal's
device end as the first line of its output, then serves flash runs by the 3964R
procedure until it is killed or its standard input (a pipe or a terminal) closes.

  --variant N          controller variant in the flash-mode answer (default 0)
  --version MAJ.MIN    firmware version bytes in the answer (default 1.0; 5.31 is 5, 31)
  --short-answer       answer flash mode with the 2-byte form 00 02
  --result R           result of leaving flash mode with writing: written (0x01,
                       default), error (0xF0), none (0x00) or any byte value
  --flash-out FILE     write the flash contents (131072 bytes) here when the host
                       leaves flash mode with writing; written whole or not at all
  --link PATH          make PATH a symbolic link to the terminal (an existing link
                       is replaced, anything else is refused); removed on exit
  --baud RATE          line speed: output leaves and input counts as arriving at
                       10 bits per byte; 0 is unpaced (default)
  --chunk-ms MS        deliver output in bursts every MS milliseconds, like the
                       latency timer of a USB adapter (default 0, off)
  --faults LIST        comma-separated faults, drawn from --seed:
                         nak=P           reject a valid telegram with NAK
                         noack=P         stay silent instead of acknowledging a telegram
                         corrupt=P       flip one bit in an output (control character or telegram)
                         noise=P         insert one stray byte into an output
                         conflict=P      answer the host's STX with an STX of our own and
                                         send a status telegram (00 01) first
                         silent-after=N  ignore the host after N received telegrams
                         hangup-after=N  close the terminal after N received telegrams
                       P is a probability from 0 to 1; a received telegram counts
                       when its reception ends, however it ends
  --seed N             seed of the fault draws (default 0)
  --help               show this text

Each telegram is logged to standard error, one line each.
Exit status: 0 when stopped, 1 when the terminal or the link cannot be made,
64 for a usage error.
)";
}

}  // namespace quorlix::sim
