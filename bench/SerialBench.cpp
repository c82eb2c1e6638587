// What the serial component adds to the line: the delay from the last byte of
// a burst to OnRxClusterEvent, next to what the receive pause rule asks for,
// and the CPU an open port costs while the line is silent.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "KorvSerialCom.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TPty {
  TPty() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&Master, &Slave, name, &raw, nullptr) == 0) Path = name;
  }
  ~TPty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
  int Master = -1;
  int Slave = -1;
  std::string Path;
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Burst of `bytes` bytes with the window's receive timing (1100 us per
// character, 2 ms extra): one iteration is one burst until its cluster.
void BM_BurstToCluster(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  TPty pty;
  quorlix::TObject owner;
  quorlix::TKorvSerialCom com(&owner);
  com.SetXTOAuto(false);
  com.SetRTOCharDelayTime(1100);
  com.SetRTOExtraDelayTime(2);
  com.SetComPort(pty.Path);
  com.SetActive(true);
  if (!com.Active()) {
    state.SkipWithError("port did not open");
    return;
  }
  Clock::time_point arrived{};
  bool got = false;
  com.OnRxClusterEvent = [&](quorlix::TObject*) {
    arrived = Clock::now();
    got = true;
    std::uint32_t count = 0;
    std::uint32_t errors = 0;
    while (com.PeekRxClusterSize() > 0) com.ReadRxCluster(count, errors);
  };
  const std::vector<char> burst(bytes, 'x');
  std::vector<double> delaysMs;
  for (auto _ : state) {
    got = false;
    const auto sent = Clock::now();
    if (write(pty.Master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size())) {
      state.SkipWithError("write failed");
      break;
    }
    while (!got) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = std::chrono::duration<double, std::milli>(arrived - sent).count();
    delaysMs.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    QCoreApplication::processEvents();
  }
  com.SetActive(false);
  if (delaysMs.empty()) return;
  std::sort(delaysMs.begin(), delaysMs.end());
  const double ruleMs = 1100.0 * bytes / 1000.0 + 2.0;
  const double median = delaysMs[delaysMs.size() / 2];
  state.counters["rule_ms"] = ruleMs;
  state.counters["median_ms"] = median;
  state.counters["median_over_rule_ms"] = median - ruleMs;
  state.counters["p90_ms"] = delaysMs[delaysMs.size() * 9 / 10];
}
BENCHMARK(BM_BurstToCluster)
    ->Arg(1)
    ->Arg(67)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// An open port on a silent line for the given number of seconds.
void BM_SilentOpenPortCpu(benchmark::State& state) {
  TPty pty;
  quorlix::TObject owner;
  quorlix::TKorvSerialCom com(&owner);
  com.SetComPort(pty.Path);
  com.SetActive(true);
  if (!com.Active()) {
    state.SkipWithError("port did not open");
    return;
  }
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuBefore = CpuSeconds();
    const auto before = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(state.range(0) * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    cpu += CpuSeconds() - cpuBefore;
    wall += std::chrono::duration<double>(Clock::now() - before).count();
  }
  com.SetActive(false);
  state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_SilentOpenPortCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
