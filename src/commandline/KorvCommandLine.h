// What both programs need on top of QCommandLineParser: the help lines drawn
// from the option declarations, and a parse failure told apart by kind, so
// each program words its usage errors in its own terms.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <optional>
#include <string>
#include <vector>

namespace quorlix {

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

// A value that reads like an option: "--port --yes" must not take "--yes" as
// the port.
bool LooksLikeOption(const QString& Value);

// The language option both programs take: --lang de|en.
QCommandLineOption LanguageOption();
// Takes every --lang VALUE (or --lang=VALUE) out of Args and chooses the
// language: the one given, else the environment's. Returns the usage error
// when the value is missing, not de or en, or given twice; the environment's
// language is chosen then, so the error reads in it.
std::optional<std::string> TakeLanguageOption(std::vector<std::string>& Args);

// Usage error texts both programs word alike.
std::string UnknownOptionText(const std::string& Option);
std::string NeedsValueText(const std::string& Option);
std::string GivenTwiceText(const std::string& Option);
// The sentence for a failure of ParseArguments.
std::string ParseFailureText(const TParseFailure& Failure);

// Standard input and output both are a terminal: someone is there to answer.
bool StandardStreamsAreTerminal();
// Width of the terminal on standard output; 0 when it is none or unknown.
int StandardOutputColumns();

}  // namespace quorlix
