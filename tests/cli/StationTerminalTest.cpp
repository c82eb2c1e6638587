// `quorlix station` on a terminal of 80 columns, as an operator sees it: its
// lines fit without breaking a word, colour only without NO_COLOR, Ctrl-C
// ends the shift with its total; and with --presence enter each Enter is one
// gateway, however often it is pressed for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "CommandLine.h"
#include "JsonEvents.h"
#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "SimSupport.h"

extern char** environ;

namespace quorlix {
namespace {

using test::TGatewaySimProcess;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 80;

// The program with a terminal of kColumns columns as its standard streams;
// what it writes is collected as it comes.
class TTerminalProgram {
 public:
  TTerminalProgram(const std::vector<std::string>& Args, const std::vector<std::string>& Environment) {
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = 30;
    int slave = -1;
    if (::openpty(&Master_, &slave, nullptr, nullptr, &size) != 0) return;
    ::fcntl(Master_, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& change : Environment) replaced = replaced || change.substr(0, change.find('=')) == name;
      if (!replaced) env.push_back(entry);
    }
    for (const auto& change : Environment)
      if (change.find('=') != std::string::npos) env.push_back(change);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = Args;
    args.insert(args.begin(), test::QuorlixProgram());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    if (posix_spawn(&Pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    Reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd p{Master_, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) break;
        if (Stop_) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(Master_, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(M_);
        Out_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~TTerminalProgram() {
    if (Pid_ > 0) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
    Stop_ = true;
    if (Reader_.joinable()) Reader_.join();
    if (Master_ >= 0) ::close(Master_);
  }
  TTerminalProgram(const TTerminalProgram&) = delete;
  TTerminalProgram& operator=(const TTerminalProgram&) = delete;

  bool Started() const { return Pid_ > 0; }
  // Keys typed on the terminal.
  void Type(const std::string& Keys) { [[maybe_unused]] ssize_t n = ::write(Master_, Keys.data(), Keys.size()); }
  void Signal(int Number) { ::kill(Pid_, Number); }
  std::string OutSoFar() const {
    std::lock_guard lock(M_);
    return Out_;
  }
  // Its exit status once it has ended, and everything it wrote.
  int Wait(std::chrono::seconds Timeout) {
    int status = 0;
    for (const auto giveUp = Clock::now() + Timeout; Clock::now() < giveUp;) {
      if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
        Pid_ = -1;
        // What it wrote last is read before the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  int Master_ = -1;
  pid_t Pid_ = -1;
  mutable std::mutex M_;
  std::string Out_;
  std::atomic<bool> Stop_{false};
  std::thread Reader_;
};

template <class TDone>
bool WaitUntil(TDone Done, std::chrono::seconds Timeout = std::chrono::seconds(120)) {
  for (const auto giveUp = Clock::now() + Timeout; Clock::now() < giveUp;) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Done();
}

// What the terminal shows, one entry per line or overwritten line: escape
// sequences taken out, split at every line feed and carriage return.
std::vector<std::string> VisibleLines(const std::string& Out) {
  static const std::regex kEscape("\x1b\\[[0-9;?]*[A-Za-z]");
  const std::string plain = std::regex_replace(Out, kEscape, "");
  std::vector<std::string> lines;
  std::string line;
  for (const char c : plain) {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != '\a') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class StationTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::QuorlixProgram().empty() || test::GatewaySimProgram().empty())
      GTEST_SKIP() << "programs not built";
    test::WriteSmallImage(Dir.File("image.bin"));
  }
  std::vector<std::string> Station(std::vector<std::string> Extra) {
    std::vector<std::string> args = {"station", "--image", Dir.File("image.bin"), "--no-records"};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return args;
  }
  test::TSimTempDir Dir;
};

// A gateway that fails, on a port with a long by-id name: its state line
// must be cut to fit, and where it is cut tells whether a word broke.
TEST_F(StationTerminal, TheBoardFitsEightyColumnsColoursOnlyWithoutNoColorAndCtrlCTellsTheShiftTotal) {
  const std::string link = Dir.File("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  TGatewaySimProcess sim({"--version", "5.20", "--result", "error", "--link", link});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const std::string state = "FAILED: device-error — take it out";
  for (const bool noColor : {false, true}) {
    SCOPED_TRACE(noColor ? "NO_COLOR=1" : "colour allowed");
    TTerminalProgram station(Station({"--port", link, "--lang", "en"}),
                             {"XDG_DATA_HOME=" + Dir.File("data"), noColor ? "NO_COLOR=1" : "NO_COLOR"});
    ASSERT_TRUE(station.Started());
    ASSERT_TRUE(WaitUntil([&] { return station.OutSoFar().find("FAILED") != std::string::npos; }))
        << station.OutSoFar();
    station.Signal(SIGINT);
    EXPECT_EQ(station.Wait(std::chrono::seconds(30)), kExitFailed);
    const std::string out = station.OutSoFar();
    static const std::regex kColour("\x1b\\[[0-9;]*m");
    EXPECT_EQ(std::regex_search(out, kColour), !noColor) << out;
    bool cut = false;
    for (const std::string& line : VisibleLines(out)) {
      EXPECT_LE(QString::fromStdString(line).size(), kColumns) << line;
      // The port's own state line: the state after the name, cut at a word's end.
      const std::string head = link + "  ";
      if (line.rfind(head, 0) != 0 || line.find("FAILED") == std::string::npos) continue;
      const std::string shown = line.substr(head.size());
      ASSERT_EQ(state.compare(0, shown.size(), shown), 0) << line;
      EXPECT_TRUE(shown.size() == state.size() || state[shown.size()] == ' ') << "a word broken: " << line;
      cut = cut || shown.size() < state.size();
    }
    EXPECT_TRUE(cut) << "the name is long enough that the state must be cut: " << out;
    // The shift's total, per port, with the failure's reason (read as one
    // text: it is broken into lines that fit).
    std::string plain;
    for (const std::string& line : VisibleLines(out)) plain += line + ' ';
    plain = std::regex_replace(plain, std::regex(" +"), " ");
    EXPECT_NE(plain.find("shift total"), std::string::npos) << plain;
    EXPECT_NE(plain.find(link + ": 0 written, 0 current, 1 failed (device-error 1)"), std::string::npos) << plain;
  }
}

// Enter pressed twice for one gateway is one run; the next Enter is the next
// gateway (the simulator plays it with the same old version).
TEST_F(StationTerminal, EnterPressedTwiceForOneGatewayStartsOneRun) {
  TGatewaySimProcess sim({"--version", "5.20"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TTerminalProgram station(Station({"--port", sim.PortPath(), "--presence", "enter", "--json"}),
                           {"XDG_DATA_HOME=" + Dir.File("data")});
  ASSERT_TRUE(station.Started());
  const auto count = [&](const char* Name) { return test::JsonEvents(station.OutSoFar(), Name).size(); };
  ASSERT_TRUE(WaitUntil([&] { return count("waiting") >= 1; })) << station.OutSoFar();
  // Nothing goes to the gateway before the operator says it is in.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(sim.CountLog("FlashModeRequest"), 0u) << sim.Log();
  station.Type("\n\n");
  ASSERT_TRUE(WaitUntil([&] { return count("result") >= 1; })) << station.OutSoFar();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(count("result"), 1u) << station.OutSoFar();
  EXPECT_EQ(sim.CountLog("FlashModeRequest"), 1u) << sim.Log();
  station.Type("\n");
  ASSERT_TRUE(WaitUntil([&] { return count("result") >= 2; })) << station.OutSoFar();
  station.Signal(SIGINT);
  EXPECT_EQ(station.Wait(std::chrono::seconds(30)), kExitWritten);
  const auto results = test::JsonEvents(station.OutSoFar(), "result");
  ASSERT_EQ(results.size(), 2u) << station.OutSoFar();
  for (const auto& result : results) EXPECT_EQ(result["outcome"].toString().toStdString(), "written");
  EXPECT_EQ(sim.CountLog("FlashModeRequest"), 2u) << sim.Log();
  EXPECT_EQ(test::JsonEvents(station.OutSoFar(), "summary").size(), 1u) << station.OutSoFar();
}

}  // namespace
}  // namespace quorlix
