// gateway-sim: a virtual LON gateway on a pseudo-terminal, for tests,
// benchmarks and demonstrations of the flash run without hardware.
#include <cstdio>
#include <string>
#include <vector>

#include "GatewaySim.h"
#include "KorvCommandLine.h"
#include "KorvText.h"
#include "SimOptions.h"

#ifndef QUORLIX_VERSION
#define QUORLIX_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  using namespace quorlix::sim;
  TSimOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string failure = quorlix::TakeLanguageOption(args).value_or("");
  if (failure.empty()) failure = ParseSimOptions(args, options);
  if (!failure.empty()) {
    std::fprintf(stderr, "gateway-sim: %s\n%s\n", failure.c_str(),
                 quorlix::Tr("GatewaySim", "Try 'gateway-sim --help'.").c_str());
    return 64;
  }
  if (options.Help) {
    std::fputs(SimHelpText().c_str(), stdout);
    return 0;
  }
  if (options.PrintVersion) {
    std::printf("gateway-sim %s\n", QUORLIX_VERSION);
    return 0;
  }
  TGatewaySim sim(options);
  return sim.Run();
}
