// `quorlix station`'s options, declared once for the parser and the help.
#include "StationOptions.h"

#include <QCommandLineParser>

#include "KorvCommandLine.h"
#include "KorvPortInfo.h"

namespace quorlix {

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// Each Tr call runs when an object is built, so the texts come out in the language in force at
// that moment: the language must be chosen before the set is made. The parser and the help text
// each build a set of their own.
struct TStationOptionSet {
  QCommandLineOption Port{QStringList{"port"},
                          Q(Tr("Station", "serial port or network port to serve, as for flash; repeatable")),
                          "DEV"};
  QCommandLineOption Image{
      QStringList{"image"},
      Q(Tr("Station", "flash this image (binary, S-records or Intel HEX) instead of the\nbuilt-in ones")),
      "FILE"};
  QCommandLineOption Always{QStringList{"always"},
                            Q(Tr("Station", "write every gateway met, not only one older than the image"))};
  QCommandLineOption Json{QStringList{"json"},
                          Q(Tr("Station",
                               "one JSON object per line for every event, as flash --json, plus\n"
                               "\"waiting\" and \"removed\""))};
  QCommandLineOption Records{
      QStringList{"records"},
      Q(Tr("Station", "keep the records in this SQLite FILE or PostgreSQL URL (as for flash)")), "FILE|URL"};
  QCommandLineOption NoRecords{QStringList{"no-records"}, Q(Tr("Station", "keep no records"))};
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, Q(Tr("Station", "this text"))};

  // The one list that the parser and the help both take. A member left out here is unknown on the
  // command line and absent from --help, and its order here is the order handed to the help.
  QList<QCommandLineOption> All() const {
    return {Port, Image, Always, Json, Records, NoRecords, Lang, Help};
  }
};

}  // namespace

// Args are the words after `station`. Syntax is checked first, then stray words, values and
// duplicates; the demand for a port comes last. The first problem found ends the parse, so a
// caller gets either complete options or one message.
std::variant<TStationOptions, TUsageError> ParseStationOptions(const std::vector<std::string>& Args) {
  const TStationOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  if (const auto failure = ParseArguments(parser, Args)) return TUsageError{ParseFailureText(*failure)};
  // Ports are taken only through --port: `quorlix station /dev/ttyUSB0` ends here with that path
  // named in the message.
  if (!parser.positionalArguments().isEmpty())
    return TUsageError{Fill(Tr("CommandLine", "unexpected argument: %1"),
                            parser.positionalArguments().first().toStdString())};
  // The pairs hold the addresses of the set's members, not copies. The repeat check below relies
  // on that to recognise --port by its address.
  for (const auto& [option, name] : {std::pair{&set.Port, "--port"}, std::pair{&set.Image, "--image"},
                                     std::pair{&set.Records, "--records"}}) {
    // Qt takes the next word as an option's value whatever it looks like: in `--port --json` the
    // port would become "--json". Such a value, or an empty one, means that the real one was
    // forgotten.
    for (const QString& value : parser.values(*option))
      if (value.isEmpty() || LooksLikeOption(value)) return TUsageError{NeedsValueText(name)};
    // Qt's value() returns the last of several values, so without this check `--image a.bin
    // --image b.bin` would silently drop a.bin. Only --port may be repeated.
    if (option != &set.Port && parser.values(*option).size() > 1) return TUsageError{GivenTwiceText(name)};
  }
  TStationOptions options;
  for (const QString& value : parser.values(set.Port)) {
    const std::string port = value.toStdString();
    // Compared by SamePort and not as strings, against every port accepted so far. The ports keep
    // the order in which they were given.
    for (const auto& earlier : options.Ports)
      if (SamePort(earlier, port)) return TUsageError{Fill(Tr("CommandLine", "port given twice: %1"), port)};
    options.Ports.push_back(port);
  }
  if (parser.isSet(set.Image)) options.ImageFile = parser.value(set.Image).toStdString();
  // Stays unset without --records, so that ParseRecordsTarget can tell an absent option from a
  // given one and weigh it against --no-records.
  std::optional<std::string> records;
  if (parser.isSet(set.Records)) records = parser.value(set.Records).toStdString();
  auto target = ParseRecordsTarget(records, parser.isSet(set.NoRecords));
  if (const auto* problem = std::get_if<std::string>(&target)) return TUsageError{*problem};
  options.Records = std::get<TRecordsTarget>(target);
  options.Always = parser.isSet(set.Always);
  options.Json = parser.isSet(set.Json);
  options.Help = parser.isSet(set.Help);
  // `quorlix station --help` needs no port. Being the last check, it excuses only the missing
  // port: a stray word or a bad value next to --help is still a usage error.
  if (!options.Help && options.Ports.empty()) return TUsageError{Tr("CommandLine", "missing --port")};
  return options;
}

// The option table is generated from the option set, but the usage lines, the 2 s interval and the
// exit statuses are plain text. They must be changed by hand together with the options above and
// the constants in CommandLine.h.
std::string StationHelpText() {
  return Tr("Station",
            "usage: quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always] [--json]\n"
            "                       [--records FILE|URL | --no-records]\n"
            "\n"
            "Flashes gateway after gateway, unattended, on every named port on its own: waits\n"
            "until a gateway answers (the flash-mode request is offered every 2 s), flashes it,\n"
            "records the run, shows the result, and waits until the gateway has been taken away\n"
            "(two offers in a row without an answer) before the next one.\n"
            "\n") +
         OptionHelp(TStationOptionSet().All()) +
         Tr("Station",
            "\n"
            "Version policy: without --always only a gateway older than the image is written;\n"
            "any other is recorded as already-current and left as it is. A gateway that was\n"
            "just flashed answers the request with the image's version for as long as it stays\n"
            "on the port, so it is never written twice; a gateway that answers with an older\n"
            "version after a written one is a new one and is flashed at once. After a failed\n"
            "run nothing is written on that port until the gateway has been taken away.\n"
            "\n"
            "Ctrl-C (or TERM) stops the station: a port that waits stops at once, a flash in\n"
            "progress is cancelled as flash cancels it. Exit status: 0 when every gateway met\n"
            "was written or already current, else the worst status of flash (1, 2 or 3); 128 +\n"
            "the signal's number when a flash was interrupted; 64 usage error, 66 image file\n"
            "not readable.\n");
}

}  // namespace quorlix
