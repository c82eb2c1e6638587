// `quorlix station --json` on several simulated benches of gateways: how long
// each gateway's flash takes against one flash's floor, and how long a port
// stands idle between one gateway's result and the next gateway's answer.
#include "StationBench.h"

#include <dirent.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "BenchChildren.h"

namespace quorlix::bench {

namespace {

using Clock = std::chrono::steady_clock;

// One line of the station's output, cut down to what the figures need. A field the line lacks
// stays empty, so events of other kinds can be kept in the list and are passed over later.
struct TEvent {
  std::string Name;
  std::string Port;
  std::string Outcome;
  // Taken from this process's clock when the line was read, not from the line itself; lines that
  // arrive in one read share it.
  Clock::time_point At;
};

// The text value of "Key" in one of the station's JSON lines (ports and
// event names hold no escapes).
std::string Field(const std::string& Line, const std::string& Key) {
  // The opening quote of the value is part of the search text, so only text values written without
  // a space after the colon are found. For "port" in {"event":"answer","port":"/dev/pts/3"} the
  // head is 8 characters long, and the value runs from there to the next quote.
  const std::string head = "\"" + Key + "\":\"";
  auto at = Line.find(head);
  if (at == std::string::npos) return {};
  at += head.size();
  return Line.substr(at, Line.find('"', at) - at);
}

// A file that can't be opened gives an empty string, which the callers read as a bench that is not
// empty yet or as gateways never written.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What is wrong with a simulator's log, or nothing: each of its gateways
// written exactly once.
std::string LogProblem(const std::string& Log, int Devices) {
  std::map<int, int> written;
  std::istringstream lines(Log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("flash written to") == std::string::npos) continue;
    int device = 0;
    if (std::sscanf(line.c_str(), "dev %d:", &device) != 1) return "a write outside a gateway: " + line;
    ++written[device];
  }
  // Looking up a missing gateway adds it with a count of 0, so after this loop the map holds at
  // least the numbers 1 to Devices. A larger size then means a number outside that range: with 3
  // devices, a write by dev 4 makes the size 4.
  for (int device = 1; device <= Devices; ++device)
    if (written[device] != 1)
      return "gateway " + std::to_string(device) + " written " + std::to_string(written[device]) + " times";
  return written.size() == static_cast<std::size_t>(Devices) ? std::string()
                                                             : "a gateway past the last written";
}

struct TFigures {
  std::vector<double> FlashMs;  // answer to result, one per gateway
  std::vector<double> GapMs;    // result to the next gateway's answer
  int Written = 0;
  int Results = 0;
};

// Walks the events once per port, since the ports' lines are interleaved. Answers at 1000 and
// 15000 ms with results at 9000 and 23000 ms give two flashes of 8000 ms and one gap of 6000 ms. A
// port with n complete flashes in a row so yields n - 1 gaps.
TFigures FiguresOf(const std::vector<TEvent>& Events, const std::vector<std::string>& Ports) {
  TFigures figures;
  const auto ms = [](Clock::time_point From, Clock::time_point To) {
    return std::chrono::duration<double, std::milli>(To - From).count();
  };
  for (const auto& port : Ports) {
    // At most one of the two is set at a time: an answer waits for its result, or a result waits
    // for the next answer. They point into Events, which must stay unchanged meanwhile.
    const TEvent* answer = nullptr;
    const TEvent* result = nullptr;
    for (const auto& event : Events) {
      if (event.Port != port) continue;
      if (event.Name == "answer") {
        // A repeated answer with no result between adds no gap; it only moves the start of the
        // flash.
        if (result != nullptr) figures.GapMs.push_back(ms(result->At, event.At));
        answer = &event;
        result = nullptr;
      } else if (event.Name == "result") {
        // Counted even without an answer before it, so a surplus result shows in the totals
        // although it gives no flash time.
        ++figures.Results;
        figures.Written += event.Outcome == "written" ? 1 : 0;
        if (answer != nullptr) figures.FlashMs.push_back(ms(answer->At, event.At));
        answer = nullptr;
        result = &event;
      }
    }
  }
  return figures;
}

// Needs at least one value, as it divides by the count.
double Mean(const std::vector<double>& Values) {
  double sum = 0;
  for (const double value : Values) sum += value;
  return sum / static_cast<double>(Values.size());
}

// Ends the station as Ctrl-C would; its exit status, or -1.
int Interrupt(pid_t Pid, rusage& Usage) {
  ::kill(Pid, SIGINT);
  int status = 0;
  // Allows about 30 s for an orderly end. After that the process is killed and waited for, so it
  // leaves no zombie and Usage is filled on this path as well.
  for (int i = 0; i < 300; ++i) {
    if (::wait4(Pid, &status, WNOHANG, &Usage) == Pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(Pid, SIGKILL);
  ::wait4(Pid, &status, 0, &Usage);
  return -1;
}

}  // namespace

// Returns the number of failed checks, 0 for a good run. The simulators come first because the
// station's arguments need their ports.
int StationRow(const TStationSetting& Setting, const std::string& Folder) {
  std::vector<std::unique_ptr<TSim>> sims;
  std::vector<std::string> ports;
  std::vector<std::string> logs;
  for (int i = 1; i <= Setting.Ports; ++i) {
    logs.push_back(Folder + "/sim-" + std::to_string(i) + ".log");
    sims.push_back(std::make_unique<TSim>(
        std::vector<std::string>{"--baud", "0", "--devices", std::to_string(Setting.Devices), "--stay-ms",
                                 std::to_string(Setting.StayMs), "--away-ms", std::to_string(Setting.AwayMs),
                                 "--flash-out", Folder + "/dump-" + std::to_string(i) + ".bin"},
        logs.back()));
    // Ports and logs share their index, which the simulator check relies on to name the port of a
    // faulty log.
    ports.push_back(sims.back()->Port);
  }
  std::vector<std::string> args = {ToolProgram, "station", "--json", "--records", Folder + "/station.sqlite"};
  for (const auto& port : ports) args.insert(args.end(), {"--port", port});
  const auto start = Clock::now();
  TChild station = Spawn(args, false, nullptr);
  if (station.Pid < 0) {
    std::printf("%s: the station did not start\n", Setting.Name);
    return 1;
  }

  // Every line is stamped as it arrives, until each bench is empty: its last
  // gateway has stayed and gone without being written again.
  const int gateways = Setting.Ports * Setting.Devices;
  // Ports work side by side, so only the devices of one port count. With 3 devices, a stay of 2000
  // ms and 1000 ms away, the limit is 9000 + 60000 = 69000 ms after the start.
  const auto deadline =
      start + std::chrono::milliseconds(Setting.Devices * (Setting.StayMs + Setting.AwayMs) +
                                        Setting.Devices * 20000);
  std::vector<TEvent> events;
  std::string pending;
  bool ended = false;
  auto looked = start;
  const auto benchesEmpty = [&logs, &looked] {
    // The logs grow by a line per telegram: looked at once a second.
    if (Clock::now() - looked < std::chrono::seconds(1)) return false;
    looked = Clock::now();
    return std::all_of(logs.begin(), logs.end(), [](const auto& log) {
      return FileText(log).find("bench empty") != std::string::npos;
    });
  };
  // Three things end the loop: the station closes its output, the deadline passes, or every log
  // reports an empty bench.
  while (!ended && Clock::now() < deadline && !benchesEmpty()) {
    pollfd p{station.Out, POLLIN, 0};
    // The 200 ms limit brings a silent station back to the loop's conditions; without it the
    // deadline and the logs would go unchecked.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(station.Out, buffer, sizeof buffer);
    ended = n <= 0;
    // Stamped right after the read, so the time spent on parsing doesn't enter the figures.
    const auto now = Clock::now();
    pending.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    // A read may end in the middle of a line. Each pass takes one full line and erases it with its
    // newline; the rest stays in pending until more bytes complete it.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      events.push_back({Field(line, "event"), Field(line, "port"), Field(line, "outcome"), now});
    }
  }
  // Taken before the interrupt, so the session's time leaves out the shutdown, while the CPU time
  // below covers the station's whole life.
  const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  rusage usage{};
  const int exitStatus = Interrupt(station.Pid, usage);
  ::close(station.Out);
  const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;

  int failures = 0;
  std::printf("%s\n", Setting.Name);
  const TFigures figures = FiguresOf(events, ports);
  // Both totals are compared because a gateway may have a result that is not "written", and an
  // extra result would otherwise go unnoticed.
  if (exitStatus != 0 || figures.Results != gateways || figures.Written != gateways) {
    std::printf("%-28s run failed (exit status %d, %d results, %d written of %d gateways)\n", "  station",
                exitStatus, figures.Results, figures.Written, gateways);
    ++failures;
  }
  // The simulators' own logs are checked apart from the station's reports, so a gateway flashed
  // twice shows even if the station's totals match.
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const std::string problem = LogProblem(FileText(logs[i]), Setting.Devices);
    if (problem.empty()) continue;
    std::printf("%-28s %s: %s\n", "  simulator", ports[i].c_str(), problem.c_str());
    ++failures;
  }
  std::printf("%-28s %4d %10.0f %8s %10s %7s %8s %10.0f\n", "  whole session", 1, wallMs, "-", "-", "-", "-",
              cpuMs);
  if (!figures.FlashMs.empty()) {
    const TStat flash = StatOf(figures.FlashMs);
    std::printf("%-28s %4zu %10.0f %8.0f %10.0f %7.3f\n", "  flash per device", figures.FlashMs.size(),
                flash.Median, flash.Spread, Setting.FlashFloorMs, flash.Median / Setting.FlashFloorMs);
  }
  if (!figures.GapMs.empty()) {
    // The gateway stays on its port for the stay after its flash; what the
    // station adds is the rest of the gap, bounded by the time the next one
    // is away plus the time it may take to meet a gateway put in.
    std::vector<double> overhead;
    // With a stay of 2000 ms, 1000 ms away and 500 ms to meet the next gateway, a gap of 3200 ms
    // leaves 1200 ms against a bound of 1500 ms, a ratio of 0.8.
    for (const double gap : figures.GapMs) overhead.push_back(gap - Setting.StayMs);
    const double bound = Setting.AwayMs + Setting.MeetWithinMs;
    const double mean = Mean(overhead);
    std::printf("%-28s %4zu %10.0f %8.0f %10.0f %7.3f\n", "  between devices, past stay", overhead.size(),
                mean, StatOf(overhead).Spread, bound, mean / bound);
  }
  return failures;
}

namespace {

// Every thread's voluntary context switches so far: each is one wake-up.
long long WakeUps(pid_t Pid) {
  // A thread that ends between the directory listing and the open adds nothing, and its earlier
  // count is gone too, so a later total can be smaller than an earlier one.
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    // The match must be at the line's start, or the nonvoluntary line, which contains the same
    // words, would count too. The number begins after the 24 characters of the label.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
  }
  ::closedir(dir);
  return total;
}

// Time on a CPU so far, every thread's, in ms (the scheduler's own count:
// clock ticks are too coarse for an idle process).
double CpuMs(pid_t Pid) {
  double ns = 0;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // The first field of schedstat is the time spent on a CPU, in nanoseconds. A file that can't
    // be read adds nothing.
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double onCpu = 0;
    if (stat >> onCpu) ns += onCpu;
  }
  ::closedir(dir);
  return ns / 1e6;
}

}  // namespace

int StationIdleRow(const char* Name, int Ports, int Runs) {
  constexpr auto kSettle = std::chrono::seconds(3);
  constexpr auto kMeasured = std::chrono::seconds(10);
  std::vector<double> wakeUps;
  std::vector<double> cpu;
  for (int run = 0; run < Runs; ++run) {
    std::vector<int> masters;
    std::vector<int> slaves;
    std::vector<std::string> args = {ToolProgram, "station", "--json", "--no-records"};
    for (int i = 0; i < Ports; ++i) {
      int master = -1;
      int slave = -1;
      char path[128] = {};
      // Leaving the loop early makes masters shorter than Ports, and then no station is spawned
      // for this run; the pairs already open are still closed below.
      if (::openpty(&master, &slave, path, nullptr, nullptr) != 0) break;
      termios raw{};
      ::tcgetattr(slave, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(slave, TCSANOW, &raw);
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      ::fcntl(master, F_SETFL, O_NONBLOCK);
      // The slave ends stay open here as well, because on Linux a read from a master fails with
      // EIO once nobody holds its slave.
      masters.push_back(master);
      slaves.push_back(slave);
      args.insert(args.end(), {"--port", path});
    }
    TChild station = masters.size() == static_cast<std::size_t>(Ports) ? Spawn(args, false, nullptr) : TChild{};
    // The STXs are read away, so no line fills up.
    const auto drainFor = [&masters](std::chrono::milliseconds For) {
      // Reads every master until it has nothing left, which works only because the masters don't
      // block. The last pause can carry it past the requested time by up to 250 ms.
      for (const auto end = Clock::now() + For; Clock::now() < end;) {
        char buffer[256];
        for (const int master : masters)
          while (::read(master, buffer, sizeof buffer) > 0) {
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    };
    if (station.Pid > 0) {
      // Start-up work falls into this first wait and stays out of the counts taken after it.
      drainFor(kSettle);
      const long long wakeFrom = WakeUps(station.Pid);
      const double cpuFrom = CpuMs(station.Pid);
      const auto from = Clock::now();
      drainFor(kMeasured);
      const long long wakeTo = WakeUps(station.Pid);
      const double cpuTo = CpuMs(station.Pid);
      // The real elapsed time is used rather than the nominal 10 s, as draining overruns a little.
      const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
      // Drops a run whose thread list could not be read or whose total shrank because a thread
      // ended.
      if (wakeFrom >= 0 && wakeTo >= wakeFrom) {
        // 1200 wake-ups in 10 s on 4 ports come to 30 per second and port.
        wakeUps.push_back(static_cast<double>(wakeTo - wakeFrom) / seconds / Ports);
        cpu.push_back((cpuTo - cpuFrom) / seconds / Ports);
      }
      rusage usage{};
      Interrupt(station.Pid, usage);
      ::close(station.Out);
    }
    for (const int fd : masters) ::close(fd);
    for (const int fd : slaves) ::close(fd);
  }
  std::printf("%s\n", Name);
  // Reached when no run gave a usable measurement. Otherwise the row succeeds whatever its figures
  // are; they are printed, not judged.
  if (wakeUps.empty()) {
    std::printf("%-28s the station did not start\n", "  station");
    return 1;
  }
  const TStat wake = StatOf(wakeUps);
  const TStat load = StatOf(cpu);
  std::printf("%-28s %4zu %10.1f %8.1f %10s %7s %8d\n", "  wake-ups/s per port", wakeUps.size(), wake.Median,
              wake.Spread, "-", "-", 15);
  std::printf("%-28s %4zu %10.2f %8.2f\n", "  cpu ms/s per port", cpu.size(), load.Median, load.Spread);
  return 0;
}

}  // namespace quorlix::bench
