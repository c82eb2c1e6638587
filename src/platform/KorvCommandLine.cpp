// What both programs' command lines share: option help, parse failures told
// apart by kind, and whether the output is a terminal and how wide it is.
#include "KorvCommandLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace quorlix {

namespace {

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

}  // namespace

std::string OptionHelp(const QList<QCommandLineOption>& Options) {
  std::size_t width = 0;
  for (const auto& option : Options) width = std::max(width, OptionColumn(option).size());
  width += 2;
  std::string text;
  for (const auto& option : Options) {
    std::string column = OptionColumn(option);
    column.resize(width, ' ');
    const QStringList lines = option.description().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
      text += (i == 0 ? column : std::string(width, ' ')) + lines[i].toStdString() + '\n';
  }
  return text;
}

std::optional<TParseFailure> ParseArguments(QCommandLineParser& Parser,
                                            const std::vector<std::string>& Args) {
  QStringList arguments{QStringLiteral("program")};
  for (const auto& arg : Args) arguments << QString::fromStdString(arg);
  if (Parser.parse(arguments)) return std::nullopt;

  const QStringList given = arguments.mid(1);
  if (!Parser.unknownOptionNames().isEmpty()) {
    const QString name = Parser.unknownOptionNames().first();
    for (const QString& arg : given)
      if (arg.startsWith('-') && NameOf(arg) == name)
        return TParseFailure{TParseFailure::TKind::pfUnknownOption, Spelled(arg)};
    return TParseFailure{TParseFailure::TKind::pfUnknownOption,
                         (name.size() == 1 ? "-" : "--") + name.toStdString()};
  }
  // The parser names the option in quotes; whether it came with "=value"
  // tells which of its two remaining failures this is.
  const QString error = Parser.errorText();
  const qsizetype open = error.indexOf('\'');
  const qsizetype close = error.indexOf('\'', open + 1);
  const QString option = open >= 0 && close > open ? error.mid(open + 1, close - open - 1) : QString();
  for (const QString& arg : given)
    if (arg.startsWith(option + '='))
      return TParseFailure{TParseFailure::TKind::pfUnexpectedValue, option.toStdString()};
  return TParseFailure{TParseFailure::TKind::pfMissingValue, option.toStdString()};
}

bool LooksLikeOption(const QString& Value) {
  return Value.size() > 1 && Value.startsWith('-');
}

bool StandardStreamsAreTerminal() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

int StandardOutputColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace quorlix
