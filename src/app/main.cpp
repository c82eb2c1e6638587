// Program entry: one dispatch on the first argument. Without arguments the
// program will open the window; each command is one small function.
#include <iostream>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "KorvFunctions.h"

#ifndef QUORLIX_VERSION
#define QUORLIX_VERSION "0.0.0"
#endif

namespace {

using namespace quorlix;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsageError = 64;

int PrintUsage(std::ostream& out, int status) {
  out << "usage: quorlix --version   program and image versions\n"
         "       quorlix ports       serial ports, one per line\n"
         "       quorlix --help      this text\n";
  return status;
}

int PrintVersion(std::ostream& out) {
  const auto images = LoadShippedImages();
  out << "quorlix " << QUORLIX_VERSION << "\n";
  if (!images) {
    std::cerr << "quorlix: the embedded firmware images are missing\n";
    return kExitFailure;
  }
  const struct {
    const char* name;
    int variant;
    const TFirmwareImage& image;
  } rows[] = {{"M16CNA", 0, images->ImageM16CNA}, {"M16CN4", 1, images->ImageM16CN4}};
  for (const auto& row : rows)
    out << row.name << " (variant " << row.variant << "): version " << row.image.VersionText() << ", "
        << row.image.NonErasedBlockCount() << " non-erased blocks\n";
  return kExitOk;
}

int PrintPorts(std::ostream& out) {
  for (const std::string& port : ListComPorts()) out << port << "\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? std::string() : args.front();
  if (command == "--version") return PrintVersion(std::cout);
  if (command == "ports") return PrintPorts(std::cout);
  if (command == "--help" || command == "-h") return PrintUsage(std::cout, kExitOk);
  return PrintUsage(std::cerr, kExitUsageError);
}
