// What both programs need on top of QCommandLineParser: the help lines drawn
// from the option declarations, and a parse failure told apart by kind, so
// each program words its usage errors in its own terms.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace quorlix {

// An option's description or value name, from a text of the chosen language.
inline QString OptionText(const std::string& Text) {
  return QString::fromStdString(Text);
}

// One line per option ("  -y, --yes       description"), descriptions in one
// column; a description's own line breaks continue in that column.
std::string OptionHelp(const QList<QCommandLineOption>& Options);

struct TParseFailure {
  enum class TKind { pfUnknownOption, pfMissingValue, pfUnexpectedValue };
  TKind Kind;
  std::string Option;  // as typed: "--port", "-y"
};

// Parses `Args` (program name excluded). Returns the first failure, or
// nothing when the parser took every argument.
std::optional<TParseFailure> ParseArguments(QCommandLineParser& Parser, const std::vector<std::string>& Args);

// ParseArguments for a command that takes options alone: the usage sentence
// of the first failure, a positional argument included; nothing when every
// argument was taken.
std::optional<std::string> ParseOptions(QCommandLineParser& Parser, const std::vector<std::string>& Args);
// The usage sentence for the first positional argument, if there is one.
std::optional<std::string> UnexpectedArgumentText(const QCommandLineParser& Parser);

// A value that reads like an option: "--port --yes" must not take "--yes" as
// the port.
bool LooksLikeOption(const QString& Value);

// An option that takes a value, as CheckValues sees it.
struct TValueOption {
  const QCommandLineOption& Option;
  const char* Name;  // "--port"
  bool Repeatable = false;
};
// Every value given is present and no option ("--port --yes"), and an option
// that is not Repeatable is given once: the usage sentence of the first that
// is not so, or nothing.
std::optional<std::string> CheckValues(const QCommandLineParser& Parser,
                                       std::initializer_list<TValueOption> Options);
// The value of an option given once at most (CheckValues), if it was given.
std::optional<std::string> SingleValue(const QCommandLineParser& Parser, const QCommandLineOption& Option);

// The language option both programs take: --lang de|en.
QCommandLineOption LanguageOption();
// Takes every --lang VALUE (or --lang=VALUE) out of Args and chooses the
// language: the one given, else the environment's. Returns the usage error
// when the value is missing, not de or en, or given twice; the environment's
// language is chosen then, so the error reads in it.
std::optional<std::string> TakeLanguageOption(std::vector<std::string>& Args);

// The usage error for an option given without its value, as both programs
// word it.
std::string NeedsValueText(const std::string& Option);
// The sentence for a failure of ParseArguments.
std::string ParseFailureText(const TParseFailure& Failure);

// Standard input and output both are a terminal: someone is there to answer.
bool StandardStreamsAreTerminal();
// Width of the terminal on standard output; 0 when it is none or unknown.
int StandardOutputColumns();

}  // namespace quorlix
