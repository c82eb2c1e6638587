// Program entry: the options before the command word, then one dispatch on
// that word, whose own options each command parses. Without arguments the
// program opens the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "CampaignCommand.h"
#include "CommandLine.h"
#include "DIDUrivu.h"
#include "FirmwareImage.h"
#include "FlashCommand.h"
#include "KorvCommandLine.h"
#include "KorvPortInfo.h"
#include "KorvSystem.h"
#include "KorvText.h"
#include "PortListing.h"
#include "RecordsCommand.h"
#include "StationCommand.h"

#ifndef QUORLIX_VERSION
// Stands in when the build defines no version; --version prints it.
#define QUORLIX_VERSION "0.0.0"
#endif

namespace {

using namespace quorlix;

// The options that stand before a command (or alone).
struct TProgramOptionSet {
  QCommandLineOption Port{QStringList{"port"},
                          OptionText(Tr("CommandLine", "open the window with DEV preselected")), "DEV"};
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Version{QStringList{"V", "version"},
                             OptionText(Tr("CommandLine", "program and image versions"))};
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};

  // Feeds both the parser in main and the table in PrintUsage, so an option added as a member has
  // to be added here too.
  QList<QCommandLineOption> All() const { return {Port, Lang, Version, Help}; }
};

// The options of `quorlix ports`.
struct TPortsOptionSet {
  QCommandLineOption Json{QStringList{"json"},
                          OptionText(Tr("CommandLine",
                                        "a JSON array of objects with the keys name, kind, description,\n"
                                        "vid, pid, serial, by_id and console (null where unknown)"))};
  QCommandLineOption Lang = LanguageOption();
  QCommandLineOption Help{QStringList{"h", "help"}, OptionText(Tr("CommandLine", "this text"))};

  QList<QCommandLineOption> All() const { return {Json, Lang, Help}; }
};

// Prints the one-line message on stderr and returns the status, so that callers can write `return
// UsageError(...)`. An empty Command stands for the program itself; with "ports" the line starts
// "quorlix ports:" and ends by pointing to `quorlix ports --help`.
int UsageError(const std::string& Command, const std::string& Text) {
  const std::string program = Command.empty() ? "quorlix" : "quorlix " + Command;
  std::cerr << program << ": " << Text << " " << Fill(Tr("CommandLine", "(see %1 --help)"), program) << "\n";
  return kExitUsage;
}

// The command lines are written by hand and only the option table is generated, so a new command
// needs its lines here as well as its branch in main.
int PrintUsage(std::ostream& out) {
  out << Tr("CommandLine",
            "usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]\n"
            "                     [--trace FILE] [--quiet | --json] [--if-older]\n"
            "                     [--records FILE|URL | --no-records]\n"
            "       quorlix flash --help    the flash options in full\n"
            "       quorlix ports [--json]  serial ports, one per line with what each is\n"
            "       quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always] [--json]\n"
            "                               gateway after gateway, unattended (see station --help)\n"
            "       quorlix records [--since TIME] [--port DEV] [--outcome O] [--csv | --json]\n"
            "                               the record of every run, newest first\n"
            "       quorlix [--port DEV]    the window, with DEV preselected\n"
            "\n")
      << Tr("CommandLine",
            "       quorlix campaign create|run|status|report|set|resume|list|show|delete ...\n"
            "                               a fleet of gateways brought to one image (see campaign --help)\n"
            "\n")
      << OptionHelp(TProgramOptionSet().All());
  return EXIT_SUCCESS;
}

// The program's own version is printed before the images are looked at, so it appears even when
// they are missing. In that case the message goes to stderr and the status is 1.
int PrintVersion(std::ostream& out) {
  const auto images = LoadShippedImages();
  out << "quorlix " << QUORLIX_VERSION << "\n";
  if (!images) {
    std::cerr << "quorlix: " << Tr("CommandLine", "the shipped firmware images are missing from the program")
              << "\n";
    return kExitFailed;
  }
  // The rows refer to the images and do not copy them, so `images` has to outlive the loop. The
  // variant numbers are the ones a device's answer carries, 0 for ImageM16CNA and 1 for
  // ImageM16CN4.
  const struct {
    const char* name;
    int variant;
    const TFirmwareImage& image;
  } rows[] = {{"M16CNA", 0, images->ImageM16CNA}, {"M16CN4", 1, images->ImageM16CN4}};
  for (const auto& row : rows)
    out << Fill(Tr("CommandLine", "%1 (variant %2): version %3, %4 non-erased blocks"), row.name, row.variant,
                row.image.VersionText(), row.image.NonErasedBlockCount())
        << "\n";
  return EXIT_SUCCESS;
}

// Runs without an application object, since it only describes the ports and prints. A parse
// problem is reported before --help is looked at.
int Ports(const std::vector<std::string>& args) {
  const TPortsOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  if (const auto problem = ParseOptions(parser, args)) return UsageError("ports", *problem);
  if (parser.isSet(set.Help)) {
    std::cout << Tr("CommandLine",
                    "usage: quorlix ports [--json]\n\n"
                    "Lists the serial ports, one per line with what each is: its kind, USB ids,\n"
                    "serial number, driver, stable /dev/serial/by-id link, and whether it is the\n"
                    "system console.\n\n")
              << OptionHelp(set.All());
    return EXIT_SUCCESS;
  }
  const std::vector<TPortInfo> ports = DescribeComPorts();
  std::cout << (parser.isSet(set.Json) ? PortsJson(ports) : PortLines(ports));
  return EXIT_SUCCESS;
}

// The options are parsed before Qt is started, so a usage error returns without an application
// object. --help is not answered here: its flag travels in the options to RunFlashCommand.
int Flash(int argc, char** argv, const std::vector<std::string>& args) {
  const auto parsed = ParseFlashOptions(args);
  if (const auto* error = std::get_if<TProblem>(&parsed)) return UsageError("flash", error->Text);
  // RunFlashCommand runs inside this object's event loop, so it must exist first. Qt keeps a
  // reference to argc, which is this function's parameter and so outlives the object.
  QCoreApplication app(argc, argv);
  return RunFlashCommand(
      std::get<TFlashOptions>(parsed),
      {std::cin, std::cout, std::cerr, StandardStreamsAreTerminal(), StandardOutputColumns()});
}

// Follows the same steps as Flash: parse first, then the application object, then the run in its
// event loop, with --help passed on inside the options.
int Station(int argc, char** argv, const std::vector<std::string>& args) {
  const auto parsed = ParseStationOptions(args);
  if (const auto* error = std::get_if<TProblem>(&parsed)) return UsageError("station", error->Text);
  QCoreApplication app(argc, argv);
  return RunStationCommand(
      std::get<TStationOptions>(parsed),
      {std::cin, std::cout, std::cerr, StandardStreamsAreTerminal(), StandardOutputColumns()});
}

// The window. A port given here is preselected, and offered even when the
// port discovery does not list it (a pseudo-terminal, for instance).
int OpenWindow(int argc, char** argv, const std::string& port) {
  // Without a display Qt would abort in its platform plugin; a bench that
  // typed the wrong command gets one line instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    // Any one of the three variables being set is enough to get past this check, so
    // QT_QPA_PLATFORM=offscreen opens the window without a display server.
    std::cerr
        << "quorlix: "
        << Tr("CommandLine",
              "no display for the window (DISPLAY is not set); without one use `quorlix flash --port PORT`")
        << "\n";
    return kExitNoDisplay;
  }
  // Has to come before the translator is installed and the window is built. As the first of these
  // locals it is also destroyed last, after the window and the translator that depend on it.
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  // Qt's own dialogs (the file chooser) in German too, where Debian's Qt
  // translations are installed.
  QTranslator qtTexts;
  // The file is loaded only for German. If it cannot be loaded, the window still opens and Qt's
  // own dialogs keep their built-in texts. Qt stores only the pointer to the translator, which is
  // why qtTexts lives at function level and not inside this block.
  if (Language() == TLanguage::lgGerman &&
      qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  TLONQuorlixOptions options;
  options.ExePath = argv[0];
  // The port list is gathered here only when a port was named; otherwise the options keep their
  // default and no list is handed over.
  if (!port.empty()) {
    options.ComPort = port;
    options.Ports = DescribeComPorts();
    bool listed = false;
    // Once one entry matches, the || skips further SamePort calls. With /dev/pts/3 given and only
    // /dev/ttyUSB0 discovered, nothing matches and a description of /dev/pts/3 is appended.
    for (const TPortInfo& p : *options.Ports) listed = listed || SamePort(p.Name, port);
    if (!listed) options.Ports->push_back(DescribePort(port));
  }
  TLONQuorlix window(options);
  window.show();
  return app.exec();
}

}  // namespace

// --help and --version are answered before the command word is looked at, so `quorlix --version
// flash` prints the versions and flashes nothing, while in `quorlix flash --help` the option
// belongs to flash.
int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  // First of all: every message from here on is in the chosen language.
  if (const auto problem = TakeLanguageOption(args)) return UsageError("", *problem);
  // Built only after the language option has been taken, because the option texts are translated
  // while the set is constructed.
  const TProgramOptionSet set;
  QCommandLineParser parser;
  parser.addOptions(set.All());
  // Everything after the command word belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // With `quorlix flash --port X --json` the parser sees no option of its own: all four words
  // arrive as positional arguments, and the last three are handed to flash.
  if (const auto failure = ParseArguments(parser, args)) return UsageError("", ParseFailureText(*failure));
  const QStringList positional = parser.positionalArguments();
  if (parser.isSet(set.Help)) return PrintUsage(std::cout);
  if (parser.isSet(set.Version)) return PrintVersion(std::cout);
  // No command word means the window. The value of --port is checked only on this path, as a
  // --port before a command is refused below whatever its value.
  if (positional.isEmpty()) {
    if (const auto problem = CheckValues(parser, {{set.Port, "--port"}})) return UsageError("", *problem);
    return OpenWindow(argc, argv, parser.value(set.Port).toStdString());
  }
  const std::string command = positional.first().toStdString();
  // `quorlix --port X flash` is refused and not ignored: only the words after the command are
  // passed on, so flash would never learn of the port.
  if (parser.isSet(set.Port))
    return UsageError("", Tr("CommandLine", "--port opens the window and goes with no command"));
  std::vector<std::string> rest;
  // Starts at 1 because entry 0 is the command word itself.
  for (qsizetype i = 1; i < positional.size(); ++i) rest.push_back(positional[i].toStdString());
  if (command == "flash") return Flash(argc, argv, rest);
  if (command == "ports") return Ports(rest);
  if (command == "station") return Station(argc, argv, rest);
  if (command == "records") {
    // Qt SQL loads its drivers through the application object.
    QCoreApplication app(argc, argv);
    return RunRecordsCommand(rest, std::cout, std::cerr);
  }
  // The command parses its own words, so unlike flash and station the application object exists
  // before a usage error can be found.
  if (command == "campaign") {
    QCoreApplication app(argc, argv);
    return RunCampaignCommand(
        rest, {std::cin, std::cout, std::cerr, StandardStreamsAreTerminal(), StandardOutputColumns()});
  }
  return UsageError("", Fill(Tr("CommandLine", "unknown command: %1"), command));
}
