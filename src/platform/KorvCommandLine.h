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

// Standard input and output both are a terminal: someone is there to answer.
bool StandardStreamsAreTerminal();
// Width of the terminal on standard output; 0 when it is none or unknown.
int StandardOutputColumns();

}  // namespace quorlix
