// Program entry: one dispatch on the first argument. Without arguments the
// program opens the window; each command is one small function.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "DIDUrivu.h"
#include "FirmwareImage.h"
#include "KorvFunctions.h"

#ifndef QUORLIX_VERSION
#define QUORLIX_VERSION "0.0.0"
#endif

namespace {

using namespace quorlix;

int PrintUsage(std::ostream& out) {
  out << "usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]\n"
         "                     [--trace FILE] [--quiet]\n"
         "       quorlix flash --help    the flash options in full\n"
         "       quorlix --version   program and image versions\n"
         "       quorlix ports       serial ports, one per line\n"
         "       quorlix --help      this text\n"
         "       quorlix [--port DEV]  the window, with DEV preselected\n";
  return EXIT_SUCCESS;
}

int PrintVersion(std::ostream& out) {
  const auto images = LoadShippedImages();
  out << "quorlix " << QUORLIX_VERSION << "\n";
  if (!images) {
    std::cerr << "quorlix: the embedded firmware images are missing\n";
    return kExitFailed;
  }
  const struct {
    const char* name;
    int variant;
    const TFirmwareImage& image;
  } rows[] = {{"M16CNA", 0, images->ImageM16CNA}, {"M16CN4", 1, images->ImageM16CN4}};
  for (const auto& row : rows)
    out << row.name << " (variant " << row.variant << "): version " << row.image.VersionText() << ", "
        << row.image.NonErasedBlockCount() << " non-erased blocks\n";
  return EXIT_SUCCESS;
}

int PrintPorts(std::ostream& out) {
  for (const std::string& port : ListComPorts()) out << port << "\n";
  return EXIT_SUCCESS;
}

int Flash(int argc, char** argv, const std::vector<std::string>& args) {
  const auto parsed = ParseFlashOptions(std::vector<std::string>(args.begin() + 1, args.end()));
  if (const auto* error = std::get_if<TUsageError>(&parsed)) {
    std::cerr << "quorlix flash: " << error->Text << " (see quorlix flash --help)\n";
    return kExitUsage;
  }
  QCoreApplication app(argc, argv);
  const bool interactive = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  return RunFlashCommand(std::get<TFlashOptions>(parsed), {std::cin, std::cout, std::cerr, interactive});
}

// The window. A port given here is preselected, and offered even when the
// port discovery does not list it (a pseudo-terminal, for instance).
int OpenWindow(int argc, char** argv, const std::string& port) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  TLONQuorlixOptions options;
  options.ExePath = argv[0];
  if (!port.empty()) {
    options.ComPort = port;
    options.Ports = ListComPorts();
    const QString wanted = QString::fromStdString(port);
    bool listed = false;
    for (const std::string& p : *options.Ports)
      listed = listed || QString::fromStdString(p).compare(wanted, Qt::CaseInsensitive) == 0;
    if (!listed) options.Ports->push_back(port);
  }
  TLONQuorlix window(options);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? std::string() : args.front();
  if (args.empty()) return OpenWindow(argc, argv, "");
  if (command == "--port" && args.size() == 2) return OpenWindow(argc, argv, args[1]);
  if (command == "--version") return PrintVersion(std::cout);
  if (command == "ports") return PrintPorts(std::cout);
  if (command == "flash") return Flash(argc, argv, args);
  if (command == "--help" || command == "-h") return PrintUsage(std::cout);
  std::cerr << "quorlix: unknown command: " << command << " (see quorlix --help)\n";
  return kExitUsage;
}
