// The simulator as a program: its arguments, its link to the terminal, and how
// it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimRawHost.h"
#include "SimSupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

// Uses the error_code overload, so a missing path or one that is no link gives an empty string
// instead of an exception; the caller's comparison with a terminal path then fails as an ordinary
// expectation.
std::string LinkTarget(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

TEST(GatewaySimProgram, HelpAndRefusedArguments) {
  // The help in the language asked for (the suites run in German).
  for (const auto& [args, usage] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--help"}, "Aufruf: gateway-sim [OPTIONEN]"},
           {{"--lang", "en", "--help"}, "Usage: gateway-sim"}}) {
    const TSimRunResult help = RunGatewaySim(args);
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Out.find(usage), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("silent-after=N"), std::string::npos);
    EXPECT_NE(help.Out.find("--lang de|en"), std::string::npos);
  }

  // Each list is a complete command line. 256 is one more than a byte holds, both as variant and
  // as minor version; "--version" followed by another option counts as a missing value, whereas at
  // the very end of the line it is a valid request.
  const std::vector<std::vector<std::string>> refused = {
      {"--variant", "256"},
      {"--variant"},
      {"--version", "5"},
      {"--version", "5.256"},
      {"--version", "--seed", "1"},
      {"--version="},
      {"--result", "maybe"},
      {"--baud", "fast"},
      {"--split-ms", "soon"},
      {"--faults", "nak=1.5"},
      {"--faults", "nak"},
      {"--faults", "thunder=1"},
      {"--faults", "silent-after=-1"},
      {"--faults", "stall=5000"},
      {"--faults", "stall=x@3"},
      {"--faults", "stall=700000@1"},
      {"--faults", "stall=1.5:100"},
      {"--seed", "x"},
      {"--short-answer=1"},
      {"--bogus"},
      {"--lang", "xx"},
  };
  for (const std::vector<std::string>& args : refused) {
    const TSimRunResult run = RunGatewaySim(args);
    EXPECT_EQ(run.ExitStatus, 64) << args.front();
    EXPECT_TRUE(run.Out.empty()) << args.front();
    EXPECT_NE(run.Err.find("gateway-sim: "), std::string::npos) << args.front();
  }
}

// "--version" has two meanings: with a value it sets what the device answers, as last argument it
// prints the program's own version. "--seed 1" in front shows that only what follows it matters.
TEST(GatewaySimProgram, BareVersionPrintsTheProgramVersion) {
  const TSimRunResult run = RunGatewaySim({"--seed", "1", "--version"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Out, "gateway-sim " QUORLIX_PROJECT_VERSION "\n");
}

TEST(GatewaySimProgram, PrintsAUsableTerminalAndEndsWhenItsInputCloses) {
  TCheckedSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // With start position 0, rfind can match only at the beginning, so this is a prefix test; any
  // other path yields npos.
  EXPECT_EQ(sim.PortPath().rfind("/dev/pts/", 0), 0u) << sim.PortPath();
  {
    // A host may come and go between runs; the terminal stays usable.
    TRawHost first(sim.PortPath());
    ASSERT_TRUE(first.Ok());
    // The content is arbitrary: DLE acknowledges the frame on the link, whatever the device makes
    // of the telegram.
    EXPECT_EQ(first.SendTelegram({0x01}), kRawDle);
  }
  TRawHost second(sim.PortPath());
  ASSERT_TRUE(second.Ok());
  EXPECT_EQ(second.SendTelegram({0x02}), kRawDle);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_NE(sim.Log().find("standard input closed"), std::string::npos);
}

TEST(GatewaySimProgram, LinkIsCreatedReplacedAndRemoved) {
  TSimTempDir dir;
  const std::string link = dir.File("gateway");
  // A stale link from an earlier run is replaced.
  ASSERT_EQ(symlink("/dev/pts/nonexistent", link.c_str()), 0);
  {
    TCheckedSim sim({"--link", link});
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    EXPECT_EQ(LinkTarget(link), sim.PortPath());
    TRawHost host(link);
    ASSERT_TRUE(host.Ok());
    EXPECT_EQ(host.SendTelegram({0x01}), kRawDle);
    // Wait for the signal's log line before Stop(), so that the end is known to come from SIGTERM
    // and not from Stop() itself. The exit status is 0 either way.
    sim.Signal(SIGTERM);
    EXPECT_TRUE(sim.WaitForLog("stopped by signal"));
    EXPECT_EQ(sim.Stop(), 0);
  }
  struct stat st {};
  // lstat looks at the link itself. stat would follow it and also fail on a dangling link, hiding
  // one left behind after its terminal is gone.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";

  // Anything that is no link is left alone and refused.
  const std::string file = dir.File("regular");
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the simulator starts.
  std::ofstream(file) << "keep me";
  const TSimRunResult refused = RunGatewaySim({"--link", file});
  // Status 1, not 64: the argument is well formed, and only the state of the file system makes it
  // unusable.
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_TRUE(refused.Out.empty());
  EXPECT_NE(refused.Err.find("kein symbolischer Link"), std::string::npos);
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
}

}  // namespace
}  // namespace quorlix::test
