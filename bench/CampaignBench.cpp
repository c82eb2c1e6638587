// A campaign across hosts: gateway-sim processes paced at 9600 baud behind
// their own RFC 2217 servers on loopback, worked by two `quorlix campaign
// run` processes (two hosts) sharing one SQLite store. Prints the wall time
// against two rounds of the one-flash floor (the same image flashed alone
// with `quorlix flash`) and against two rounds of one `quorlix flash` on
// --jobs ports at once, and the time from a host's death to its gateways
// being taken by the other. Each figure is the median of several runs.
//   bench_campaign [--gateways N] [--jobs N] [--runs N] [--lease SECONDS] [--program FILE]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchChildren.h"

namespace {

using namespace quorlix::bench;
using Clock = std::chrono::steady_clock;

// 24 blocks of version 9.99, newer than the simulators' 5.20.
void WriteImage(const std::string& Path) {
  std::vector<unsigned char> bytes(131072, 0xFF);
  for (int k = 0; k < 24; ++k)
    for (int i = 0; i < 64; ++i)
      bytes[static_cast<std::size_t>(k * 89 % 2048 * 64 + i)] = static_cast<unsigned char>(k + i);
  bytes[0] = 9;
  bytes[1] = 99;
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 131072);
}

// A paced simulator serving RFC 2217 on a port of its own choosing; its URL
// is the second line it prints.
struct TNetSim {
  TNetSim() : Sim({"--baud", "9600", "--listen", "rfc2217:0"}) { Url = ReadLine(Sim.Child.Out); }
  TSim Sim;
  std::string Url;
};

int Wait(pid_t Pid) {
  int status = 0;
  ::waitpid(Pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double Seconds(Clock::time_point Since) {
  return std::chrono::duration<double>(Clock::now() - Since).count();
}

std::vector<std::string> Tool(std::vector<std::string> Args) {
  Args.insert(Args.begin(), ToolProgram);
  return Args;
}

// Runs the tool as HOST with its environment extended; standard output on a pipe.
TChild Host(const std::string& Name, const std::string& Data, const std::vector<std::string>& Args) {
  ::setenv("QUORLIX_CAMPAIGN_HOST", Name.c_str(), 1);
  ::setenv("XDG_DATA_HOME", Data.c_str(), 1);
  return Spawn(Tool(Args), false, nullptr);
}

bool Create(const std::string& Dir, const std::string& Name,
            const std::vector<std::unique_ptr<TNetSim>>& Sims, const std::vector<std::string>& Settings) {
  const std::string inventory = Dir + "/" + Name + ".csv";
  {
    std::ofstream out(inventory);
    out << "name,port\n";
    for (std::size_t i = 0; i < Sims.size(); ++i) out << "gw-" << i << ',' << Sims[i]->Url << '\n';
  }
  std::vector<std::string> args = {"campaign",         "create",    Name,
                                   "--inventory",      inventory,   "--image",
                                   Dir + "/image.bin", "--records", Dir + "/store.sqlite"};
  args.insert(args.end(), Settings.begin(), Settings.end());
  TChild child = Host("bench", Dir, args);
  const int status = Wait(child.Pid);
  ::close(child.Out);
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int gateways = 256;
  int jobs = 64;
  int runs = 3;
  int lease = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--gateways")
      gateways = std::atoi(argv[i + 1]);
    else if (option == "--jobs")
      jobs = std::atoi(argv[i + 1]);
    else if (option == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (option == "--lease")
      lease = std::atoi(argv[i + 1]);
    else if (option == "--program")
      ToolProgram = argv[i + 1];
    else {
      std::fprintf(
          stderr,
          "usage: bench_campaign [--gateways N] [--jobs N] [--runs N] [--lease S] [--program FILE]\n");
      return 64;
    }
  }
  TScratchFolder dir("quorlix-campaign-bench");
  WriteImage(dir.Path + "/image.bin");

  std::vector<double> floors;
  for (int r = 0; r < runs; ++r) {
    TNetSim sim;
    const auto start = Clock::now();
    TChild flash = Host(
        "bench", dir.Path,
        {"flash", "--port", sim.Url, "--image", dir.Path + "/image.bin", "--yes", "--quiet", "--no-records"});
    const int status = Wait(flash.Pid);
    ::close(flash.Out);
    if (status != 0) std::fprintf(stderr, "bench_campaign: the one-flash floor run ended with %d\n", status);
    floors.push_back(Seconds(start));
  }
  const TStat floor = StatOf(floors);

  // One host's round without the campaign: --jobs ports in one `quorlix
  // flash`. What a round costs beyond the one-flash floor is the flash
  // path's with many ports in one process; beyond this, the campaign's.
  std::vector<double> manyFloors;
  for (int r = 0; r < runs; ++r) {
    std::vector<std::unique_ptr<TNetSim>> sims;
    for (int i = 0; i < jobs; ++i) sims.push_back(std::make_unique<TNetSim>());
    std::vector<std::string> args = {"flash", "--image", dir.Path + "/image.bin",
                                     "--yes", "--quiet", "--no-records"};
    for (const auto& sim : sims) args.insert(args.end(), {"--port", sim->Url});
    const auto start = Clock::now();
    TChild flash = Host("bench", dir.Path, args);
    const int status = Wait(flash.Pid);
    ::close(flash.Out);
    if (status != 0) std::fprintf(stderr, "bench_campaign: the %d-port flash ended with %d\n", jobs, status);
    manyFloors.push_back(Seconds(start));
  }
  const TStat manyFloor = StatOf(manyFloors);

  std::vector<double> walls;
  for (int r = 0; r < runs; ++r) {
    std::vector<std::unique_ptr<TNetSim>> sims;
    for (int i = 0; i < gateways; ++i) sims.push_back(std::make_unique<TNetSim>());
    const std::string name = "wall-" + std::to_string(r);
    if (!Create(dir.Path, name, sims, {})) return 1;
    const auto start = Clock::now();
    std::vector<TChild> hosts;
    for (const char* host : {"host-a", "host-b"})
      hosts.push_back(Host(host, dir.Path + "/" + host,
                           {"campaign", "run", name, "--jobs", std::to_string(jobs), "--records",
                            dir.Path + "/store.sqlite"}));
    for (TChild& host : hosts) {
      const int status = Wait(host.Pid);
      ::close(host.Out);
      if (status != 0) std::fprintf(stderr, "bench_campaign: a host ended with %d\n", status);
    }
    walls.push_back(Seconds(start));
  }
  const TStat wall = StatOf(walls);
  const double rounds = static_cast<double>(gateways) / (2.0 * jobs);
  const double ideal = std::max(1.0, std::ceil(rounds)) * floor.Median;

  // A host that dies holding claims: the other takes them once their lease ends.
  std::vector<double> takeovers;
  for (int r = 0; r < runs; ++r) {
    std::vector<std::unique_ptr<TNetSim>> sims;
    for (int i = 0; i < 8; ++i) sims.push_back(std::make_unique<TNetSim>());
    const std::string name = "death-" + std::to_string(r);
    if (!Create(dir.Path, name, sims, {"--lease", std::to_string(lease) + "s"})) return 1;
    TChild doomed =
        Host("doomed", dir.Path + "/doomed",
             {"campaign", "run", name, "--jobs", "8", "--json", "--records", dir.Path + "/store.sqlite"});
    for (int claimed = 0; claimed < 8;) {
      const std::string line = ReadLine(doomed.Out);
      if (line.empty()) break;
      if (line.find("\"claimed\"") != std::string::npos) ++claimed;
    }
    ::kill(doomed.Pid, SIGKILL);
    const auto killed = Clock::now();
    Wait(doomed.Pid);
    ::close(doomed.Out);
    TChild heir =
        Host("heir", dir.Path + "/heir",
             {"campaign", "run", name, "--jobs", "8", "--json", "--records", dir.Path + "/store.sqlite"});
    for (std::string line = ReadLine(heir.Out);; line = ReadLine(heir.Out))
      if (line.find("taken_from") != std::string::npos || line.empty()) break;
    takeovers.push_back(Seconds(killed));
    Wait(heir.Pid);
    ::close(heir.Out);
  }
  const TStat takeover = StatOf(takeovers);

  std::printf(
      "campaign, %d gateways paced 9600 through RFC 2217 on loopback, 2 hosts x --jobs %d (%d runs)\n",
      gateways, jobs, runs);
  std::printf("  one-flash floor        %8.2f s  (spread %.2f)\n", floor.Median, floor.Spread);
  std::printf("  campaign wall time     %8.2f s  (spread %.2f)\n", wall.Median, wall.Spread);
  std::printf("  ratio to %.0f x floor    %8.3f    (target at most 1.10)\n", std::ceil(rounds),
              wall.Median / ideal);
  std::printf("  %d ports in one flash   %8.2f s  (spread %.2f)\n", jobs, manyFloor.Median, manyFloor.Spread);
  std::printf("  ratio to %.0f x that     %8.3f    (the campaign's own share)\n", std::ceil(rounds),
              wall.Median / (std::max(1.0, std::ceil(rounds)) * manyFloor.Median));
  std::printf("  host death to takeover %8.2f s  (spread %.2f; lease %d s)\n", takeover.Median,
              takeover.Spread, lease);
  return 0;
}
