// Whole flash runs of the shipped variant-0 image into gateway-sim, timed
// against the floor that the line procedure's own timing allows: what is left
// after it is what the tool itself costs.
//   bench_flash [--quick] [--only TEXT] [--runs N] [--program FILE] [--ports N]
//     --quick: unpaced only, one run; --only: the settings whose name holds TEXT;
//     --runs: runs per single-port setting (median and spread are printed);
//     --program: time another build of the tool (for before/after comparisons);
//     --ports: ports of the many-ports row (64 unless given)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchChildren.h"
#include "FirmwareImage.h"
#include "StationBench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quorlix::bench;
using quorlix::TFirmwareImage;
using quorlix::TPayload;

// The window's settings: RTOCharDelayTime 1100 us, RTOExtraDelayTime 2 ms,
// WaitForAnswer3964R 2000 ms.
constexpr double kCharDelayMs = 1.1;
constexpr double kExtraDelayMs = 2.0;
constexpr double kAnswerIntervalMs = 2000.0;

// The receive pause the tool waits out after a burst of n bytes.
double PauseMs(std::size_t n) {
  return kCharDelayMs * static_cast<double>(n) + kExtraDelayMs;
}

// Data bytes with DLE doubled, then DLE ETX BCC.
std::size_t FramedSize(const TPayload& Data) {
  return Data.size() + static_cast<std::size_t>(std::count(Data.begin(), Data.end(), 0x10)) + 3;
}

struct TFloor {
  double PausesMs = 0;        // receive pauses of every read the run needs
  std::size_t LineBytes = 0;  // bytes both sides send
  // Separate sends of the device; behind a USB adapter each waits for the
  // adapter's next chunk, on average half its latency timer.
  std::size_t DeviceSends = 0;
  double Ms(unsigned Baud) const {
    const double line = Baud == 0 ? 0.0 : static_cast<double>(LineBytes) * 10000.0 / Baud;
    return PausesMs + kAnswerIntervalMs + line;
  }
};

// One telegram from the tool: STX, the device's DLE, the telegram, the device's DLE.
void HostTelegram(TFloor& Floor, const TPayload& Data) {
  Floor.PausesMs += 2 * PauseMs(1);
  Floor.LineBytes += 1 + 1 + FramedSize(Data) + 1;
  Floor.DeviceSends += 2;
}
// One telegram from the device: its STX, the tool's DLE, the telegram, the tool's DLE.
void DeviceTelegram(TFloor& Floor, const TPayload& Data) {
  Floor.PausesMs += PauseMs(1) + PauseMs(FramedSize(Data));
  Floor.LineBytes += 1 + 1 + FramedSize(Data) + 1;
  Floor.DeviceSends += 2;
}

TFloor FloorOf(const TFirmwareImage& Image) {
  TFloor floor;
  HostTelegram(floor, quorlix::FlashModeRequest());
  DeviceTelegram(floor, TPayload{0x00, 0x02, 0x00, 0x05, 0x14});
  for (const auto& telegram : Image.BlockTelegrams()) HostTelegram(floor, telegram);
  HostTelegram(floor, quorlix::LeaveFlashMode(quorlix::kLeaveAndWrite));
  DeviceTelegram(floor, TPayload{0x00, 0x02, 0xF0, 0x0A, 0x01});
  return floor;
}

struct TRun {
  double WallMs = 0;
  double CpuMs = 0;
  int ExitStatus = -1;
};

// A run that did not end with exit status 0 is reported and left out.
bool Succeeded(const char* Name, const std::optional<TRun>& Run) {
  if (Run && Run->ExitStatus == 0) return true;
  std::printf("%-28s run failed (exit status %d)\n", Name, Run ? Run->ExitStatus : -1);
  return false;
}

// One result row over the successful runs: wall time and the tool's CPU as
// median and spread, the floor, the median's ratio to it, the target or "-".
void PrintRow(const char* Name, const std::vector<TRun>& Runs, double FloorMs, double Target) {
  if (Runs.empty()) return;
  std::vector<double> walls;
  std::vector<double> cpus;
  for (const auto& run : Runs) walls.push_back(run.WallMs), cpus.push_back(run.CpuMs);
  const TStat wall = StatOf(walls);
  const TStat cpu = StatOf(cpus);
  const std::string target = Target > 0 ? std::to_string(Target).substr(0, 4) : "-";
  std::printf("%-28s %4zu %10.0f %8.0f %10.0f %7.3f %8s %10.0f %8.0f\n", Name, Runs.size(), wall.Median,
              wall.Spread, FloorMs, wall.Median / FloorMs, target.c_str(), cpu.Median, cpu.Spread);
}

// A setting measured once.
bool PrintSingleRow(const char* Name, const std::optional<TRun>& Run, double FloorMs, double Target) {
  if (!Succeeded(Name, Run)) return false;
  PrintRow(Name, {*Run}, FloorMs, Target);
  return true;
}

// What the tool holds while it runs: threads and open descriptors, at most.
struct TLoad {
  int Threads = 0;
  int Descriptors = 0;
};

void SampleLoad(pid_t Pid, TLoad& Load) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) Load.Threads = std::max(Load.Threads, std::atoi(line.c_str() + 8));
  int descriptors = 0;
  if (DIR* dir = ::opendir(("/proc/" + std::to_string(Pid) + "/fd").c_str())) {
    while (const dirent* entry = ::readdir(dir)) descriptors += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  Load.Descriptors = std::max(Load.Descriptors, descriptors);
}

// With SoftFileLimit the tool starts with that soft descriptor limit (and the
// hard one it would get), as from a login with the usual limits.
std::optional<TRun> FlashPorts(const std::vector<std::string>& Ports, TLoad* Load = nullptr,
                               rlim_t SoftFileLimit = 0) {
  std::vector<std::string> args;
  rlimit files{};
  if (SoftFileLimit > 0 && ::getrlimit(RLIMIT_NOFILE, &files) == 0 && ::access("/usr/bin/prlimit", X_OK) == 0)
    args = {"/usr/bin/prlimit",
            "--nofile=" + std::to_string(std::min(SoftFileLimit, files.rlim_max)) + ":" +
                (files.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(files.rlim_max)),
            "--"};
  args.insert(args.end(), {ToolProgram, "flash", "--quiet", "--yes"});
  for (const auto& port : Ports) args.insert(args.end(), {"--port", port});
  const auto start = Clock::now();
  TChild child = Spawn(args, false, nullptr);
  if (child.Pid < 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // Looks at the tool now and then while it runs, without reaping it.
  while (Load != nullptr) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0)
      break;
    SampleLoad(child.Pid, *Load);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ::wait4(child.Pid, &status, 0, &usage);
  TRun run;
  run.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.CpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(child.Out);
  return run;
}

// A port on 127.0.0.1 that nothing listens on right now.
unsigned FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  unsigned port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// ser2net bridging a telnet port with serial port control to a terminal.
struct TSer2net {
  TSer2net(const std::string& Device, unsigned Port) {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
      if (::access(path, X_OK) == 0) Program = path;
    if (Program.empty()) return;
    Config = "/tmp/bench-flash-ser2net-" + std::to_string(::getpid()) + ".yaml";
    std::ofstream(Config) << "connection: &gateway\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << Port
                          << "\n  connector: serialdev," << Device << ",9600n81,local\n";
    Child = Spawn({Program, "-n", "-c", Config, "-P", Config + ".pid"}, false, nullptr);
    // Up once it accepts a connection.
    for (int i = 0; i < 200; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(Port));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) {
        Ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~TSer2net() {
    if (Child.Pid > 0) {
      ::kill(Child.Pid, SIGTERM);
      ::waitpid(Child.Pid, nullptr, 0);
      ::close(Child.Out);
    }
    if (!Config.empty()) {
      std::remove(Config.c_str());
      std::remove((Config + ".pid").c_str());
    }
  }
  std::string Program;
  std::string Config;
  TChild Child;
  bool Ready = false;
};

struct TSetting {
  const char* Name;
  unsigned Baud;
  unsigned ChunkMs;
  double Target;
};

// A noisy line. Its limit is the floor plus what the simulator's log shows
// was done again: a repeated telegram costs its exchange once more and our
// NAK; a reception the device gave up (it answered our STX with a DLE we
// could not read) costs the STX, that answer, the device's character delay
// and its NAK; a repeated telegram of the device costs its exchange and our
// NAK.
constexpr double kDeviceCharDelayMs = 220.0;

struct TNoisySetting {
  const char* Name;
  unsigned Baud;
  const char* Faults;
  double Target;
};

struct TRepeats {
  std::size_t HostTelegrams = 0;
  std::size_t FailedReceptions = 0;
  std::size_t DeviceTelegrams = 0;
  // Receptions of one telegram after its first repetition: each waited for
  // an answer interval, which only the first repetition is spared.
  std::size_t IntervalsKept = 0;
};

// Counted over one run's simulator log; Telegrams is how many the run sends.
TRepeats RepeatsInLog(const std::string& Path, std::size_t Telegrams) {
  std::ifstream log(Path);
  std::string line;
  std::size_t received = 0;
  std::map<std::string, int> seen;
  TRepeats repeats;
  while (std::getline(log, line)) {
    const bool rx = line.rfind("rx ", 0) == 0;
    if (line.rfind("rx STX alone", 0) == 0 || (rx && line.find(" spoiled ") != std::string::npos)) {
      ++repeats.FailedReceptions;
    } else if (rx && line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[3]))) {
      ++received;
      // "rx N Kind Detail -> ...": the telegram is Kind and Detail.
      const std::size_t from = line.find(' ', 3);
      const std::size_t to = line.find(" -> ");
      if (from != std::string::npos && to != std::string::npos && to > from &&
          ++seen[line.substr(from + 1, to - from - 1)] > 2)
        ++repeats.IntervalsKept;
    } else if (line.rfind("tx ", 0) == 0 && (line.find(" -> rejected") != std::string::npos ||
                                             line.find(" -> no acknowledgement") != std::string::npos)) {
      ++repeats.DeviceTelegrams;
    }
  }
  repeats.HostTelegrams = received > Telegrams ? received - Telegrams : 0;
  return repeats;
}

double LineMs(double Bytes, unsigned Baud) {
  return Baud == 0 ? 0.0 : Bytes * 10000.0 / Baud;
}

// MeanFramed: a block telegram's framed size on average; AnswerFramed: the
// device's answer's.
double NoisyLimitMs(double FloorMs, const TRepeats& Repeats, double MeanFramed, double AnswerFramed,
                    unsigned Baud) {
  const double telegram = 2 * PauseMs(1) + LineMs(1 + 1 + MeanFramed + 1 + 1, Baud);
  const double reception = 2 * PauseMs(1) + kDeviceCharDelayMs + LineMs(3, Baud);
  const double answer = PauseMs(1) + PauseMs(static_cast<std::size_t>(AnswerFramed)) +
                        LineMs(1 + 1 + AnswerFramed + 1 + 1, Baud);
  return FloorMs + static_cast<double>(Repeats.HostTelegrams) * telegram +
         static_cast<double>(Repeats.FailedReceptions) * reception +
         static_cast<double>(Repeats.DeviceTelegrams) * answer;
}
}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  int runs = 5;
  int manyPorts = 64;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      ToolProgram = argv[++i];
    } else if (std::strcmp(argv[i], "--ports") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      manyPorts = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_flash [--quick] [--only TEXT] [--runs N] [--program FILE] [--ports N]\n");
      return 64;
    }
  }
  const auto wanted = [&only](const char* Name) { return std::string(Name).find(only) != std::string::npos; };
  // Each line as it is measured: a whole pass takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto images = quorlix::LoadShippedImages();
  if (!images) {
    std::fprintf(stderr, "bench_flash: no shipped images\n");
    return 1;
  }
  const TFloor floor = FloorOf(images->ImageM16CNA);
  // The runs record into a data folder of their own, as a real run would,
  // and leave the user's alone.
  const TScratchFolder data("bench-flash-data");
  if (data.Path.empty()) {
    std::fprintf(stderr, "bench_flash: cannot create a temporary folder\n");
    return 1;
  }
  ::setenv("XDG_DATA_HOME", data.Path.c_str(), 1);
  std::printf("flash run of M16CNA (%u blocks, %zu line bytes) into gateway-sim\n",
              images->ImageM16CNA.NonErasedBlockCount(), floor.LineBytes);
  std::printf("%-28s %4s %10s %8s %10s %7s %8s %10s %8s\n", "setting", "runs", "wall ms", "spread",
              "floor ms", "ratio", "target", "tool cpu ms", "spread");

  // 16 ms is a USB adapter's default latency timer, 1 ms what the tool's
  // low-latency request makes of it; only the latter has a target of its own.
  std::vector<TSetting> settings = {{"unpaced", 0, 0, 1.10},
                                    {"9600 baud", 9600, 0, 1.05},
                                    {"9600 baud, 16 ms chunks", 9600, 16, 0},
                                    {"9600 baud, 1 ms chunks", 9600, 1, 1.05}};
  if (quick) settings.resize(1), runs = 1;
  int failures = 0;
  for (const auto& setting : settings) {
    if (!wanted(setting.Name)) continue;
    std::vector<TRun> measured;
    for (int i = 0; i < runs; ++i) {
      TSim sim({"--baud", std::to_string(setting.Baud), "--chunk-ms", std::to_string(setting.ChunkMs)});
      const auto run = FlashPorts({sim.Port});
      if (Succeeded(setting.Name, run)) {
        measured.push_back(*run);
      } else {
        ++failures;
      }
    }
    if (measured.empty()) continue;
    const double floorMs = floor.Ms(setting.Baud);
    PrintRow(setting.Name, measured, floorMs, setting.Target);
    if (setting.ChunkMs > 0) {
      // The same floor plus the adapter's expected latency on every device send.
      const double latencyFloorMs = floorMs + static_cast<double>(floor.DeviceSends) * setting.ChunkMs / 2.0;
      std::vector<double> walls;
      for (const auto& run : measured) walls.push_back(run.WallMs);
      std::printf("%-28s %4s %10s %8s %10.0f %7.3f\n", "  floor + adapter latency", "", "", "",
                  latencyFloorMs, StatOf(walls).Median / latencyFloorMs);
    }
  }

  // Four ports at once: one event loop, four component stacks.
  if (const char* name = "unpaced, 4 ports at once"; wanted(name)) {
    std::vector<std::unique_ptr<TSim>> sims;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
      sims.push_back(std::make_unique<TSim>(std::vector<std::string>{"--baud", "0"}));
      ports.push_back(sims.back()->Port);
    }
    if (!PrintSingleRow(name, FlashPorts(ports), floor.Ms(0), 0)) ++failures;
  }
  if (quick) return failures == 0 ? 0 : 1;

  // A noisy line, each run with a seed of its own (the same seeds for every
  // build compared), timed against the limit of that run's repeats.
  const TNoisySetting noisy[] = {{"9600 baud, 5 % NAK", 9600, "nak=0.05", 1.05},
                                 {"9600 baud, 5 % corrupt", 9600, "corrupt=0.05", 1.15},
                                 {"unpaced, 5 % NAK", 0, "nak=0.05", 1.5}};
  const auto blocks = images->ImageM16CNA.BlockTelegrams();
  double meanFramed = 0;
  for (const auto& telegram : blocks) meanFramed += static_cast<double>(FramedSize(telegram));
  meanFramed /= static_cast<double>(std::max<std::size_t>(blocks.size(), 1));
  const double answerFramed = static_cast<double>(FramedSize(TPayload{0x00, 0x02, 0x00, 0x05, 0x14}));
  // The flash-mode request, the blocks and the leave request.
  const std::size_t hostTelegrams = blocks.size() + 2;
  const std::string noisyLog = data.Path + "/noisy-sim.log";
  for (const auto& setting : noisy) {
    if (!wanted(setting.Name)) continue;
    std::vector<TRun> measured;
    std::vector<double> limits;
    std::vector<double> withIntervals;
    std::vector<double> intervalsKept;
    TRepeats last;
    for (int i = 0; i < runs; ++i) {
      std::optional<TRun> run;
      {
        TSim sim({"--baud", std::to_string(setting.Baud), "--faults", setting.Faults, "--seed",
                  std::to_string(i + 1)},
                 noisyLog);
        run = FlashPorts({sim.Port});
      }
      if (!Succeeded(setting.Name, run)) {
        ++failures;
        continue;
      }
      measured.push_back(*run);
      last = RepeatsInLog(noisyLog, hostTelegrams);
      limits.push_back(NoisyLimitMs(floor.Ms(setting.Baud), last, meanFramed, answerFramed, setting.Baud));
      withIntervals.push_back(limits.back() + static_cast<double>(last.IntervalsKept) * kAnswerIntervalMs);
      intervalsKept.push_back(static_cast<double>(last.IntervalsKept));
    }
    if (measured.empty()) continue;
    PrintRow(setting.Name, measured, StatOf(limits).Median, setting.Target);
    std::printf("%-28s limit %.0f..%.0f ms; last run: %zu telegrams repeated, %zu receptions given up, "
                "%zu device telegrams repeated\n",
                "  floor + repeats", *std::min_element(limits.begin(), limits.end()),
                *std::max_element(limits.begin(), limits.end()), last.HostTelegrams, last.FailedReceptions,
                last.DeviceTelegrams);
    std::vector<double> walls;
    for (const auto& run : measured) walls.push_back(run.WallMs);
    std::printf("%-28s %4s %10s %8s %10.0f %7.3f   (the limit plus %zu kept intervals, median %.0f)\n",
                "  + intervals kept", "", "", "", StatOf(withIntervals).Median,
                StatOf(walls).Median / StatOf(withIntervals).Median, last.IntervalsKept,
                StatOf(intervalsKept).Median);
  }

  // A production station: gateway after gateway on every port.
  if (const char* name = "station, 4 ports × 5 devices, unpaced"; wanted(name)) {
    TStationSetting setting;
    setting.Name = name;
    setting.FlashFloorMs = floor.Ms(0);
    failures += StationRow(setting, data.Path);
  }

  // Ports open with no gateway on them: what a station costs while it waits.
  for (const int ports : {1, 64}) {
    const std::string name = "station idle, " + std::to_string(ports) + (ports == 1 ? " port" : " ports");
    if (wanted(name.c_str())) failures += StationIdleRow(name.c_str(), ports, std::min(runs, 3));
  }

  // A building's worth of gateways at 9600 baud: sixty-four ports (or
  // --ports), one tool. The tool starts with the usual soft descriptor limit
  // of 1024; the bench itself holds two pipes per simulator and takes its
  // hard limit.
  if (const std::string name = "9600 baud, " + std::to_string(manyPorts) + " ports at once";
      wanted(name.c_str())) {
    constexpr rlim_t kUsualSoftLimit = 1024;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::unique_ptr<TSim>> sims;
    std::vector<std::string> ports;
    for (int i = 0; i < manyPorts; ++i) {
      sims.push_back(std::make_unique<TSim>(std::vector<std::string>{"--baud", "9600"}));
      if (sims.back()->Port.empty()) break;
      ports.push_back(sims.back()->Port);
    }
    TLoad load;
    const auto run =
        static_cast<int>(ports.size()) < manyPorts ? std::nullopt : FlashPorts(ports, &load, kUsualSoftLimit);
    if (!PrintSingleRow(name.c_str(), run, floor.Ms(9600), 1.05)) {
      ++failures;
    } else {
      std::printf("%-28s %d threads, %d descriptors at most (started with soft limit %llu)\n",
                  "  tool while running", load.Threads, load.Descriptors,
                  static_cast<unsigned long long>(std::min(kUsualSoftLimit, files.rlim_max)));
      std::printf("%-28s %.0f ms tool cpu per port\n", "", run->CpuMs / manyPorts);
    }
  }

  // One port through a serial device server: ser2net with RFC 2217.
  if (const char* name = "9600 baud, through ser2net"; wanted(name)) {
    TSim sim({"--baud", "9600"});
    const unsigned port = FreeTcpPort();
    TSer2net server(sim.Port, port);
    if (server.Program.empty()) {
      std::printf("%-28s skipped: ser2net is not installed\n", name);
    } else if (!server.Ready) {
      std::printf("%-28s ser2net did not come up\n", name);
      ++failures;
    } else {
      if (!PrintSingleRow(name, FlashPorts({"rfc2217://127.0.0.1:" + std::to_string(port)}), floor.Ms(9600),
                          1.10))
        ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
