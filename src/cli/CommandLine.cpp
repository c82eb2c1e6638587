// The options of `quorlix flash`, declared once for the parser and the help
// text, and their checks.
#include "CommandLine.h"

#include <QCommandLineParser>

#include "KorvCommandLine.h"
#include "KorvNetworkPortName.h"
#include "KorvPortInfo.h"

namespace quorlix {

namespace {

// Every option of `quorlix flash`, declared once: the parser and the help
// text both read these.
struct TFlashOptionSet {
  // The member initialisers run whenever a set is constructed, so Tr is called at that moment and
  // not at program start. The last string, DEV here, is the value's name: giving one is what makes
  // QCommandLineOption expect a value.
  QCommandLineOption Port{
      QStringList{"port"},
      OptionText(
          Tr("CommandLine",
             "serial port: COM1 (= /dev/ttyS0), ttyUSB0 (= /dev/ttyUSB0) or a path,\nsuch as a "
             "link to one, or a serial device server on the network:\nrfc2217://HOST:PORT (RFC 2217) or "
             "tcp://HOST:PORT (raw); repeatable")),
      "DEV"};
  QCommandLineOption Image{
      QStringList{"image"},
      OptionText(Tr("CommandLine",
                    "flash this image for every controller variant: a 131072-byte\nbinary file, "
                    "S-records, Intel HEX or ELF (see Image files below)")),
      "FILE"};
  // Without a value name the option is a plain switch: it takes no value and is read with isSet.
  // Both spellings, -y and --yes, set the same option.
  QCommandLineOption Yes{
      QStringList{"y", "yes"},
      OptionText(Tr("CommandLine", "answer OK when the device's firmware is not older than the image"))};
  QCommandLineOption No{
      QStringList{"n", "no"},
      OptionText(Tr("CommandLine", "answer Cancel to that question (the default without a terminal)"))};
  QCommandLineOption Trace{
      QStringList{"trace"},
      OptionText(Tr("CommandLine", "write the communication log of every port to FILE as the run goes")),
      "FILE"};
  QCommandLineOption Quiet{QStringList{"q", "quiet"},
                           OptionText(Tr("CommandLine", "no progress, only the results and the summary"))};
  QCommandLineOption Json{QStringList{"json"},
                          OptionText(Tr("CommandLine",
                                        "one JSON object per line for every event of every port, and\n"
                                        "nothing else on standard output; no question is asked"))};
  QCommandLineOption Dial{
      QStringList{"dial"},
      OptionText(Tr("CommandLine",
                    "reach the gateway through a Hayes modem on the port: dial\nNUMBER (digits, * # , W; "
                    "blanks and - ( ) are dropped),\nflash once connected, hang up")),
      "NUMBER"};
  QCommandLineOption Init{
      QStringList{"init"},
      OptionText(Tr("CommandLine", "initialisation command sent to the modem before the dial,\ne.g. ATE0V1")),
      "AT..."};
  QCommandLineOption Pulse{QStringList{"pulse"},
                           OptionText(Tr("CommandLine", "dial with pulses (ATDP) instead of tones (ATDT)"))};
  QCommandLineOption DialTimeout{
      QStringList{"dial-timeout"},
      OptionText(Tr("CommandLine", "seconds the modem may take to connect (default 60)")), "SECONDS"};
  QCommandLineOption RequireConfirmation{
      QStringList{"require-confirmation"},
      OptionText(Tr("CommandLine",
                    "exit 1 when a success was not confirmed by the device (no "
                    "end\nanswer within 8000 ms of the write command)"))};
  QCommandLineOption IfOlder{
      QStringList{"if-older"},
      OptionText(
          Tr("CommandLine",
             "write only a gateway whose version is older than the image's;\nleave any other unwritten as "
             "already-current (exit 0);\nasks nothing, so it goes with neither --yes nor --no"))};
  QCommandLineOption Records{
      QStringList{"records"},
      OptionText(Tr("CommandLine",
                    "keep the record of every port's run in this SQLite FILE, or in\nthe PostgreSQL database "
                    "postgresql://USER@HOST:PORT/DB (password\nfrom PGPASSWORD or ~/.pgpass); default: "
                    "~/.local/share/quorlix/records.sqlite")),
      "FILE|URL"};
  QCommandLineOption NoRecords{QStringList{"no-records"},
                               OptionText(Tr("CommandLine", "keep no record of the run"))};
  // ParseFlashOptions does not read this value. The option is in the set so that the parser
  // accepts it and the help text shows it.
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};

  // The parser and the help text both get their options from this list, so a new member must be
  // added here too; otherwise the parser would reject it as unknown and the help would leave it
  // out.
  QList<QCommandLineOption> All() const {
    return {Port, Image, Yes,         No,      Trace,     Quiet, Json, RequireConfirmation, IfOlder, Dial,
            Init, Pulse, DialTimeout, Records, NoRecords, Lang,  Help};
  }
};

}  // namespace

// Returns the ports in the order given, or a usage problem for the first value that is malformed
// or repeats an earlier one. An empty list is no problem here and gives an empty vector;
// ParseFlashOptions decides whether a port is required.
std::variant<std::vector<TPortAddress>, TProblem> DistinctPorts(const QStringList& Ports) {
  std::vector<TPortAddress> distinct;
  for (const QString& value : Ports) {
    const TPortAddress port = PortAddressOf(value.toStdString());
    // A network port that is not written as one is a mistake in the
    // command, found before anything starts.
    if (!port.Problem.empty()) return UsageProblem(port.Shown() + ": " + port.Problem);
    // SamePort decides what counts as a repeat, not a comparison of the typed texts. The ports are
    // flashed at once, so a port accepted twice would get two runs competing for one line.
    for (const auto& earlier : distinct)
      if (SamePort(earlier, port)) return UsageProblem(Fill(Tr("CommandLine", "port given twice: %1"), port.Shown()));
    distinct.push_back(port);
  }
  return distinct;
}

// Keeps order and count, so the name at index i belongs to the port at index i. The reports
// address ports by such an index.
std::vector<std::string> ShownNames(const std::vector<TPortAddress>& Ports) {
  std::vector<std::string> shown;
  for (const auto& port : Ports) shown.push_back(port.Shown());
  return shown;
}

// Checks in a fixed order and returns the first problem found: syntax, values, ports, options that
// exclude each other, records, dialling, and last a missing port. Options come back only when
// every check has passed. --help waives only the missing port, so --help --yes --no is still a
// usage error.
std::variant<TFlashOptions, TProblem> ParseFlashOptions(const std::vector<std::string>& Args) {
  const TFlashOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  // The parser knows nothing of Args until this has run, so every isSet and every value read below
  // depends on it.
  if (const auto problem = ParseOptions(parser, Args)) return UsageProblem(*problem);
  // Lists the options that are declared above with a value name of their own; a new one of that
  // kind belongs here as well. --port alone carries true, and it alone is read below with
  // parser.values, while the others go through single.
  if (const auto problem = CheckValues(parser, {{set.Port, "--port", true},
                                                {set.Image, "--image"},
                                                {set.Trace, "--trace"},
                                                {set.Dial, "--dial"},
                                                {set.Init, "--init"},
                                                {set.DialTimeout, "--dial-timeout"},
                                                {set.Records, "--records"}}))
    return UsageProblem(*problem);

  TFlashOptions options;
  auto ports = DistinctPorts(parser.values(set.Port));
  if (const auto* error = std::get_if<TProblem>(&ports)) return *error;
  // The error alternative was returned just above, so the vector is certain to be there; std::get
  // would throw otherwise. It is moved out, and ports is not used again.
  options.Ports = std::get<std::vector<TPortAddress>>(std::move(ports));
  const auto single = [&parser](const QCommandLineOption& Option) { return SingleValue(parser, Option); };
  options.ImageFile = single(set.Image);
  options.TraceFile = single(set.Trace);
  if (parser.isSet(set.Yes) && parser.isSet(set.No))
    return UsageProblem(Fill(Tr("CommandLine", "%1 and %2 exclude each other"), "--yes", "--no"));
  if (parser.isSet(set.Quiet) && parser.isSet(set.Json))
    return UsageProblem(Fill(Tr("CommandLine", "%1 and %2 exclude each other"), "--quiet", "--json"));
  // The policy answers the question itself: a device that is not older is
  // left as it is, so neither answer can be given beside it.
  if (parser.isSet(set.IfOlder) && (parser.isSet(set.Yes) || parser.isSet(set.No)))
    return UsageProblem(Fill(Tr("CommandLine", "%1 and %2 exclude each other"), "--if-older",
                            parser.isSet(set.Yes) ? "--yes" : "--no"));
  // Both options are handed over together because the usage text offers them as alternatives. The
  // answer is either a target or a problem, and a problem ends the parse here.
  auto target = ParseRecordsTarget(single(set.Records), parser.isSet(set.NoRecords));
  if (const auto* problem = std::get_if<TProblem>(&target)) return *problem;
  options.Records = std::get<TRecordsTarget>(target);
  // The checks above let at most one of the three switches through, so the order of this chain
  // decides nothing. With none given the policy is to ask, also under --json: there
  // TJsonReport::Ask returns nothing, so TCliFlashView::Confirm returns false and the question
  // counts as cancelled.
  options.Policy = parser.isSet(set.IfOlder) ? TVersionPolicy::vpIfOlder
                   : parser.isSet(set.Yes)   ? TVersionPolicy::vpYes
                   : parser.isSet(set.No)    ? TVersionPolicy::vpNo
                                             : TVersionPolicy::vpAsk;
  options.Quiet = parser.isSet(set.Quiet);
  options.Json = parser.isSet(set.Json);
  options.RequireConfirmation = parser.isSet(set.RequireConfirmation);
  options.Help = parser.isSet(set.Help);
  // All three are read before the test for --dial, because the branch without it must know whether
  // --init or --dial-timeout was given.
  const std::optional<std::string> number = single(set.Dial), init = single(set.Init),
                                   timeout = single(set.DialTimeout);
  if (number) {
    if (const auto problem = DialNumberProblem(*number)) return UsageProblem("--dial: " + *problem);
    // Only more than one port is refused here. With no port at all the parse goes on to the last
    // check, which reports the missing --port, or lets it pass when help was asked for.
    if (options.Ports.size() > 1)
      return UsageProblem(Tr("CommandLine", "--dial takes exactly one --port (the modem's)"));
    TDialSettings dial;
    dial.Number = *number;
    dial.Pulse = parser.isSet(set.Pulse);
    if (init) {
      if (const auto problem = IniStringProblem(*init)) return UsageProblem("--init: " + *problem);
      dial.IniString = *init;
    }
    // Without --dial-timeout, TimeoutMs keeps the value TDialSettings starts with; the default
    // named in the help text is not set here, so the two must agree.
    if (timeout) {
      bool ok = false;
      // toUInt reports failure through ok for text that is no whole number, for a negative one and
      // for one too large, so abc, 1.5 and -5 are all refused. A plain 0 converts well and needs
      // its own test.
      const uint seconds = QString::fromStdString(*timeout).toUInt(&ok);
      if (!ok || seconds == 0 || seconds > 3600)
        return UsageProblem(Tr("CommandLine", "--dial-timeout needs seconds from 1 to 3600"));
      // The upper limit keeps the product small: 3600 seconds become 3600000 ms, well within 32
      // bits, and 60 become 60000.
      dial.TimeoutMs = seconds * 1000;
    }
    // Assigned only after number, port count, initialisation command and timeout have been
    // checked, so options do not carry a half-filled dial setting.
    options.Dial = dial;
  } else if (init || timeout || parser.isSet(set.Pulse)) {
    // Reached when --dial is absent but one of its companions is given, as in --init ATE0 alone.
    // They would have no effect on a direct connection, so the command is refused instead of
    // running without them.
    return UsageProblem(Tr("CommandLine", "--init, --pulse and --dial-timeout go with --dial"));
  }
  // Stands last so that a more specific mistake is reported first. Help needs no port, so the
  // caller can get options with Help set and an empty Ports, and must look at Help before using
  // the ports.
  if (!options.Help && options.Ports.empty()) return UsageProblem(Tr("CommandLine", "missing --port"));
  return options;
}

// Joins hand-written text with the option list made from a fresh TFlashOptionSet, so that part
// follows the declarations by itself. The usage lines, exit statuses and JSON fields are typed out
// here and must be changed by hand together with the parser's rules and with TJsonReport.
std::string FlashHelpText() {
  return Tr("CommandLine",
            "usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]\n"
            "                     [--trace FILE] [--quiet | --json] [--require-confirmation]\n"
            "                     [--if-older] [--records FILE|URL | --no-records]\n"
            "       quorlix flash --port DEV --dial NUMBER [--init AT...] [--pulse] [--dial-timeout S] ...\n"
            "\n"
            "Flashes the gateway on every named port at once and prints each port's result.\n"
            "\n") +
         OptionHelp(TFlashOptionSet().All()) +
         Tr("CommandLine",
            "\n"
            "Image files: what FILE holds says how it is read, never its name: S-records,\n"
            "Intel HEX, a 32-bit ELF file (its loadable segments at their load addresses),\n"
            "or else a binary file whose first 131072 bytes are the flash. A record file\n"
            "places its data within the flash at 0E0000h-0FFFFFh, each byte once, and ends\n"
            "with its end record (S7, S8 or S9; Intel HEX type 01) or, for S-records, with an\n"
            "S5 or S6 that counts every data record before it; what a file leaves out is\n"
            "erased (0xFF). The version is the first two bytes of the flash.\n") +
         Tr("CommandLine",
            "\n"
            "Exit status: 0 every port written (or already current with --if-older), 1 a\n"
            "device reported an error or a run failed, 2 the guard timer ended a run, 3 a run\n"
            "was cancelled or left flash mode without writing, 64 usage error, 66 image file\n"
            "not readable. An interrupt (Ctrl-C) or TERM ends every run, closes its port and\n"
            "exits with 128 + the signal's number.\n"
            "\n"
            "With --json each line is one of:\n"
            "  {\"event\": \"start\", \"port\": P}\n"
            "  {\"event\": \"answer\", \"port\": P, \"variant\": N, \"version\": \"MAJOR.MINOR\" or null}\n"
            "  {\"event\": \"progress\", \"port\": P, \"done\": BLOCKS, \"total\": BLOCKS}\n"
            "  {\"event\": \"result\", \"port\": P, \"text\": T, \"outcome\": O, \"reason\": W,\n"
            "   \"exit\": N, \"confirmed\": true|false, \"seconds\": S, \"hint\": H or null, \"record\": R,\n"
            "   \"record_id\": ID or null, \"started_utc\": T, \"ended_utc\": T,\n"
            "   \"image_version\": V or null, \"image_sha256\": H or null}\n"
            "T is the result text and H what to check or do after a failure, both in the\n"
            "language of the run (scripts read O, which never changes with it): one of\n"
            "written, not-written, device-error, time-out, failed, already-current (with\n"
            "--if-older), unknown (stopped after the write command, before the device's end\n"
            "answer: it may hold the new image); exit is that port's exit status; confirmed\n"
            "is true when the device's own end answer decided the outcome. W says why, in one\n"
            "word that never changes: written, unconfirmed, already-current, not-newer,\n"
            "cancelled, unknown-variant, device-left, device-error, guard-time-out,\n"
            "port-missing, permission, port-busy, not-a-port, port-error, no-answer,\n"
            "silent-during-blocks, repeats-exhausted, link-failed, network, not-transparent,\n"
            "connection-closed, carrier-lost, dial-failed, image-file, interrupted,\n"
            "interrupted-after-write (the README lists every reason, with those of the\n"
            "window, station and records). R says where the run's record went: written (to\n"
            "the store), pending (the store could not take it: it waits in a spool file in\n"
            "~/.local/share/quorlix and is written by the next run that can), failed (not\n"
            "even the spool could keep it) or off (--no-records). The store never changes a\n"
            "run's exit status.\n"
            "\n"
            "Examples:\n"
            "  quorlix flash --port /dev/ttyUSB0 --port /dev/ttyUSB1 --yes --trace flash.log\n"
            "  quorlix flash --port /dev/ttyUSB0 --if-older --records "
            "postgresql://bench@db.example:5432/flash\n"
            "  quorlix flash --port rfc2217://192.168.10.20:2217 --yes\n"
            "  quorlix flash --port /dev/ttyACM0 --dial \"0711 123456\" --init ATE0 --yes\n");
}

}  // namespace quorlix
