// What both programs' command lines share: option help, parse failures told
// apart by kind, and whether the output is a terminal and how wide it is.
#include "KorvCommandLine.h"

#include <algorithm>

#include "KorvConsole.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Turns option declarations into help text and parser results into usage sentences; nothing is
// printed here, callers get a string or nullopt. OptionHelp lays out the columns built by
// OptionColumn. ParseOptions runs ParseArguments, has a failure worded by ParseFailureText and
// then refuses positional arguments. CheckValues and SingleValue read a parser that has already
// parsed, in that order, as SingleValue does not notice repeats. TakeLanguageOption works on the
// raw arguments and has to run before the others, because their sentences go through Tr.
std::string OptionColumn(const QCommandLineOption& Option) {
  std::string column = "  ";
  const QStringList names = Option.names();
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (i > 0) column += ", ";
    column += (names[i].size() == 1 ? "-" : "--") + names[i].toStdString();
  }
  if (!Option.valueName().isEmpty()) column += " " + Option.valueName().toStdString();
  return column;
}

// The option as the user typed it: "--quiet=1" is "--quiet".
std::string Spelled(const QString& Argument) {
  const qsizetype eq = Argument.indexOf('=');
  return (eq < 0 ? Argument : Argument.left(eq)).toStdString();
}

// Strips the dashes and any "=value": the name the parser reports.
QString NameOf(const QString& Argument) {
  QString name = Argument;
  while (name.startsWith('-')) name.remove(0, 1);
  const qsizetype eq = name.indexOf('=');
  return eq < 0 ? name : name.left(eq);
}

std::string UnknownOptionText(const std::string& Option) {
  return Fill(Tr("CommandLine", "unknown option: %1"), Option);
}

// Shared by TakeLanguageOption, which sees no parser, and CheckValues, so both word a repeat
// alike.
std::string GivenTwiceText(const std::string& Option) {
  return Fill(Tr("CommandLine", "%1 given twice"), Option);
}

}  // namespace

std::string OptionHelp(const QList<QCommandLineOption>& Options) {
  std::size_t width = 0;
  for (const auto& option : Options) width = std::max(width, OptionColumn(option).size());
  // Two spaces separate the longest column from the descriptions. If the longest is "  -V,
  // --version" with 15 characters, descriptions start after 17, and the resize below only ever
  // pads.
  width += 2;
  std::string text;
  for (const auto& option : Options) {
    std::string column = OptionColumn(option);
    column.resize(width, ' ');
    // Splitting an empty description still gives one empty line, so such an option keeps its row.
    const QStringList lines = option.description().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
      text += (i == 0 ? column : std::string(width, ' ')) + lines[i].toStdString() + '\n';
  }
  return text;
}

std::optional<TParseFailure> ParseArguments(QCommandLineParser& Parser,
                                            const std::vector<std::string>& Args) {
  // QCommandLineParser skips the first element as the program name; without this filler the first
  // real argument would be lost.
  QStringList arguments{QStringLiteral("program")};
  for (const auto& arg : Args) arguments << QString::fromStdString(arg);
  // parse() reports failure by its result, whereas process() would print a message and exit by
  // itself.
  if (Parser.parse(arguments)) return std::nullopt;

  const QStringList given = arguments.mid(1);
  if (!Parser.unknownOptionNames().isEmpty()) {
    const QString name = Parser.unknownOptionNames().first();
    for (const QString& arg : given)
      if (arg.startsWith('-') && NameOf(arg) == name)
        return TParseFailure{TParseFailure::TKind::pfUnknownOption, Spelled(arg)};
    // Reached when no argument matches the reported name as a whole. In a compacted "-xy" with x
    // unknown, the parser reports "x" but NameOf gives "xy", so the text becomes "-x".
    return TParseFailure{TParseFailure::TKind::pfUnknownOption,
                         (name.size() == 1 ? "-" : "--") + name.toStdString()};
  }
  // The parser names the option in quotes; whether it came with "=value"
  // tells which of its two remaining failures this is.
  const QString error = Parser.errorText();
  const qsizetype open = error.indexOf('\'');
  const qsizetype close = error.indexOf('\'', open + 1);
  const QString option = open >= 0 && close > open ? error.mid(open + 1, close - open - 1) : QString();
  // If the quoted option is "--json" and "--json=1" was typed, the value was unwanted; if "--port"
  // stands without "=", its value is missing.
  for (const QString& arg : given)
    if (arg.startsWith(option + '='))
      return TParseFailure{TParseFailure::TKind::pfUnexpectedValue, option.toStdString()};
  return TParseFailure{TParseFailure::TKind::pfMissingValue, option.toStdString()};
}

// The value name "de|en" only shows in the help; TakeLanguageOption does the checking, through
// LanguageNamed.
QCommandLineOption LanguageOption() {
  return QCommandLineOption(QStringList{QStringLiteral("lang")},
                            OptionText(Tr("CommandLine",
                                          "language of every message: de (German) or en\n(English); "
                                          "without it the locale decides")),
                            QStringLiteral("de|en"));
}

std::optional<std::string> TakeLanguageOption(std::vector<std::string>& Args) {
  std::optional<std::string> value;
  // The usage error, worded once the language is chosen (in the environment's).
  std::string (*wording)(const std::string&) = nullptr;
  // The index moves only past arguments that stay; after an erase the next argument already stands
  // at i.
  for (std::size_t i = 0; i < Args.size();) {
    const std::string& arg = Args[i];
    // What follows "--" is no option, so a --lang there is left alone.
    if (arg == "--") break;
    if (arg != "--lang" && arg.rfind("--lang=", 0) != 0) {
      ++i;
      continue;
    }
    std::string given;
    std::size_t taken = 1;
    if (arg == "--lang") {
      // In "--lang --yes" the second word stays in Args, and the empty `given` leads to the
      // needs-a-value error.
      if (i + 1 < Args.size() && !LooksLikeOption(QString::fromStdString(Args[i + 1]))) {
        given = Args[i + 1];
        taken = 2;
      }
    } else {
      // 7 is the length of "--lang=".
      given = arg.substr(7);
    }
    // `arg` refers into Args and must not be read after this erase, which is why `given` is a
    // copy.
    Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i),
               Args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    // Tested first, and each later test requires that no error is set, so the first error found
    // keeps its wording.
    if (wording == nullptr && value) wording = [](const std::string&) { return GivenTwiceText("--lang"); };
    if (wording == nullptr && given.empty())
      wording = [](const std::string&) { return NeedsValueText("--lang"); };
    if (wording == nullptr && !LanguageNamed(given))
      wording = [](const std::string& Given) {
        return Fill(Tr("CommandLine", "--lang takes de or en, not %1"), Given);
      };
    value = given;
  }
  const auto chosen = value ? LanguageNamed(*value) : std::nullopt;
  // Must come before wording() is called, since that call translates.
  SetLanguage(chosen && wording == nullptr ? *chosen : LanguageFromEnvironment());
  if (wording == nullptr) return std::nullopt;
  // `value` is set here: each pass that can set `wording` also assigns it.
  return wording(*value);
}

std::string NeedsValueText(const std::string& Option) {
  return Fill(Tr("CommandLine", "%1 needs a value"), Option);
}

std::string ParseFailureText(const TParseFailure& Failure) {
  // An unknown option leaves the switch for the last return, so the function returns a sentence on
  // every path.
  switch (Failure.Kind) {
    case TParseFailure::TKind::pfUnknownOption:
      break;
    case TParseFailure::TKind::pfMissingValue:
      return NeedsValueText(Failure.Option);
    case TParseFailure::TKind::pfUnexpectedValue:
      return Fill(Tr("CommandLine", "option %1 takes no value"), Failure.Option);
  }
  return UnknownOptionText(Failure.Option);
}

bool LooksLikeOption(const QString& Value) {
  // A lone "-" counts as a value, but "-5" counts as an option.
  return Value.size() > 1 && Value.startsWith('-');
}

std::optional<std::string> UnexpectedArgumentText(const QCommandLineParser& Parser) {
  const QStringList positional = Parser.positionalArguments();
  if (positional.isEmpty()) return std::nullopt;
  return Fill(Tr("CommandLine", "unexpected argument: %1"), positional.first().toStdString());
}

std::optional<std::string> ParseOptions(QCommandLineParser& Parser, const std::vector<std::string>& Args) {
  // The positional arguments are looked at only once parsing has succeeded.
  if (const auto failure = ParseArguments(Parser, Args)) return ParseFailureText(*failure);
  return UnexpectedArgumentText(Parser);
}

std::optional<std::string> SingleValue(const QCommandLineParser& Parser, const QCommandLineOption& Option) {
  // Keeps an option that was not given apart from one given an empty value.
  if (!Parser.isSet(Option)) return std::nullopt;
  return Parser.value(Option).toStdString();
}

std::optional<std::string> CheckValues(const QCommandLineParser& Parser,
                                       std::initializer_list<TValueOption> Options) {
  for (const TValueOption& option : Options) {
    const QStringList values = Parser.values(option.Option);
    // An option not given has no values and passes. `--port=` fails as empty, and a bad value is
    // reported before a repeat.
    for (const QString& value : values)
      if (value.isEmpty() || LooksLikeOption(value)) return NeedsValueText(option.Name);
    if (!option.Repeatable && values.size() > 1) return GivenTwiceText(option.Name);
  }
  return std::nullopt;
}

bool StandardStreamsAreTerminal() {
  return StandardInputIsTerminal() && StandardOutputIsTerminal();
}

int StandardOutputColumns() {
  return StandardOutputTerminalColumns();
}

}  // namespace quorlix
