// `quorlix station`'s options, declared once for the parser and the help.
#include "StationOptions.h"

#include <QCommandLineParser>
#include <map>
#include <tuple>

#include "KorvCommandLine.h"

namespace quorlix {

namespace {

// ParseStationOptions and StationHelpText each build their own set and take the options through
// All(). An option declared here but left out of All() would be neither accepted by the parser nor
// listed in the help.
struct TStationOptionSet {
  QCommandLineOption Port{
      QStringList{"port"},
      OptionText(Tr("Station", "serial port or network port to serve, as for flash; repeatable")), "DEV"};
  QCommandLineOption Image{
      QStringList{"image"},
      OptionText(
          Tr("Station", "flash this image (binary, S-records, Intel HEX or ELF) instead of\nthe built-in ones")),
      "FILE"};
  QCommandLineOption Always{
      QStringList{"always"},
      OptionText(Tr("Station", "write every gateway met, not only one older than the image"))};
  // The default named in this text is not given to the parser. It comes from TStationOptions,
  // which keeps its value when the option is absent, so the two must be changed together.
  QCommandLineOption Presence{
      QStringList{"presence"},
      OptionText(Tr("Station",
                    "how a gateway on the socket is seen between runs: ping (default; a bare\n"
                    "STX that it acknowledges, never the flash-mode request), dsr, cts, dcd, ri\n"
                    "(a modem-status line wired to the gateway) or enter (the operator presses\n"
                    "Enter for the next gateway)")),
      "HOW"};
  // The 5000 here, and the 1000 of --away-ms below, repeat the initial values in TStationOptions
  // by hand.
  QCommandLineOption RestartMs{
      QStringList{"restart-ms"},
      OptionText(Tr("Station",
                    "after a write, silence of up to MS is the gateway restarting, not its\n"
                    "removal (default 5000)")),
      "MS"};
  QCommandLineOption AwayMs{
      QStringList{"away-ms"},
      OptionText(Tr("Station", "silence of MS is the gateway's removal (default 1000)")), "MS"};
  QCommandLineOption Bell{QStringList{"bell"}, OptionText(Tr("Station", "ring the terminal's bell on a failure"))};
  QCommandLineOption Json{QStringList{"json"},
                          OptionText(Tr("Station",
                                        "one JSON object per line for every event, as flash --json, plus\n"
                                        "\"waiting\" and \"removed\""))};
  QCommandLineOption Records{
      QStringList{"records"},
      OptionText(Tr("Station", "keep the records in this SQLite FILE or PostgreSQL URL (as for flash)")),
      "FILE|URL"};
  QCommandLineOption NoRecords{QStringList{"no-records"}, OptionText(Tr("Station", "keep no records"))};
  // Declared so that the parser accepts it and the help shows it; ParseStationOptions stores
  // nothing from it.
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("Station", "this text"))};

  QList<QCommandLineOption> All() const {
    return {Port, Image, Always, Presence, RestartMs, AwayMs, Bell, Json, Records, NoRecords, Lang, Help};
  }
};

}  // namespace

// Returns at the first problem, so a caller sees one problem at a time and never half-filled
// options. Values are checked even when help is asked for: --help with --away-ms x is still a
// usage error, and only a missing --port is forgiven.
std::variant<TStationOptions, TProblem> ParseStationOptions(const std::vector<std::string>& Args) {
  const TStationOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  if (const auto problem = ParseOptions(parser, Args)) return UsageProblem(*problem);
  if (const auto problem = CheckValues(
          parser, {{set.Port, "--port", true}, {set.Image, "--image"}, {set.Records, "--records"}}))
    return UsageProblem(*problem);
  TStationOptions options;
  auto ports = DistinctPorts(parser.values(set.Port));
  // Returned as it came from DistinctPorts, not wrapped in UsageProblem like the problems found
  // here.
  if (const auto* error = std::get_if<TProblem>(&ports)) return *error;
  options.Ports = std::get<std::vector<TPortAddress>>(std::move(ports));
  options.ImageFile = SingleValue(parser, set.Image);
  // Takes --records and --no-records together, so how the two combine is settled in one place.
  auto target = ParseRecordsTarget(SingleValue(parser, set.Records), parser.isSet(set.NoRecords));
  if (const auto* problem = std::get_if<TProblem>(&target)) return *problem;
  options.Records = std::get<TRecordsTarget>(target);
  options.Always = parser.isSet(set.Always);
  options.Json = parser.isSet(set.Json);
  options.Bell = parser.isSet(set.Bell);
  // Without --presence the block is skipped and the mode stays pmPing.
  if (const auto presence = SingleValue(parser, set.Presence)) {
    static const std::map<std::string, TPresenceMode> kModes{
        {"ping", TPresenceMode::pmPing}, {"dsr", TPresenceMode::pmDsr}, {"cts", TPresenceMode::pmCts},
        {"dcd", TPresenceMode::pmDcd},   {"ri", TPresenceMode::pmRi},   {"enter", TPresenceMode::pmEnter}};
    // The lookup is exact, so "PING" or an empty value is refused.
    const auto mode = kModes.find(*presence);
    if (mode == kModes.end())
      return UsageProblem(Tr("Station", "--presence needs ping, dsr, cts, dcd, ri or enter"));
    options.Presence = mode->second;
  }
  // Both time options share one check. Each tuple pairs an option with the name used in its
  // message and the field it fills, so another time limit needs only another tuple.
  for (const auto& [option, name, target] :
       {std::tuple{&set.RestartMs, "--restart-ms", &options.RestartMs},
        std::tuple{&set.AwayMs, "--away-ms", &options.AwayMs}}) {
    const auto text = SingleValue(parser, *option);
    // An option not given leaves its field at the default, 5000 or 1000 ms.
    if (!text) continue;
    bool ok = false;
    // ok turns false for text that is not a whole number, such as "1.5" or "5s", and for one too
    // large for a long long.
    const long long ms = QString::fromStdString(*text).toLongLong(&ok);
    // Both ends are allowed: 0 and 600000 pass, -1 and 600001 are refused. Zero is a real limit,
    // not a way to switch the check off: TStationPort compares the measured silence with it
    // directly.
    if (!ok || ms < 0 || ms > 600000)
      return UsageProblem(Fill(Tr("Station", "%1 needs milliseconds from 0 to 600000"), name));
    *target = std::chrono::milliseconds(ms);
  }
  options.Help = parser.isSet(set.Help);
  // Help needs no port, so this test has to know whether help was asked for. An empty list must
  // not get through otherwise: RunStationCommand would find all of its no ports stopped and end at
  // once with success.
  if (!options.Help && options.Ports.empty()) return UsageProblem(Tr("CommandLine", "missing --port"));
  return options;
}

// The option list comes from TStationOptionSet, but the usage lines and the closing text are
// written by hand. A new option, a changed presence mode or a changed exit status has to be
// entered there as well.
std::string StationHelpText() {
  return Tr("Station",
            "usage: quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always]\n"
            "                       [--presence ping|dsr|cts|dcd|ri|enter] [--restart-ms MS]\n"
            "                       [--away-ms MS] [--json] [--records FILE|URL | --no-records]\n"
            "\n"
            "Flashes gateway after gateway, unattended, on every named port on its own: watches\n"
            "the socket (a bare STX a few times a second, which a gateway acknowledges and\n"
            "which changes nothing on it), flashes a gateway once it answers, records the run,\n"
            "shows the result, and leaves the gateway alone until it has been taken away.\n"
            "\n") +
         OptionHelp(TStationOptionSet().All()) +
         Tr("Station",
            "\n"
            "Version policy: without --always only a gateway older than the image is written;\n"
            "any other is recorded as already-current and left as it is. Each gateway gets the\n"
            "flash-mode request once: while it stays it is never asked again, whatever --always\n"
            "says. After a write, silence of up to --restart-ms is its restart; otherwise\n"
            "silence of --away-ms is its removal, and whatever answers next is a new gateway.\n"
            "\n"
            "Ctrl-C (or TERM) stops the station: a port that waits stops at once, a flash in\n"
            "progress is cancelled as flash cancels it. Exit status: 0 when every gateway met\n"
            "was written or already current, else the worst status of flash (1, 2 or 3); 128 +\n"
            "the signal's number when a flash was interrupted; 64 usage error, 66 image file\n"
            "not readable.\n");
}

}  // namespace quorlix
