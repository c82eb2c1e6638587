/*
 * Runs the simulator as a child process, either kept alive beside a test or run to its end with
 * its output collected. Both ways start it through Spawn and poll waitpid without blocking until a
 * deadline. For the long-lived form, the constructor reads the terminal path from the child's
 * standard output, while standard error goes to a temporary file that the log methods read afresh
 * on each call. ExitStatus_ stays -1 until the child has been reaped; after that its process id
 * may belong to another process, so nothing more is sent to it.
 */
#include "SimSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace quorlix::test {

namespace {

using Clock = std::chrono::steady_clock;

// An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137. Real results are thus never
// negative, which leaves -1 free for "no status yet".
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The trailing X characters are overwritten in place by mkostemp or mkdtemp, so callers need a
// modifiable string and find the real name in it afterwards.
std::string TempFileTemplate(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
}

// Starts `args` with the given descriptors as its standard streams; -1 keeps
// the test's own. Only async-signal-safe calls happen between fork and exec.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err) {
  // Built before the fork because allocating memory is not async-signal-safe. The pointers refer
  // into `args`, and execv needs the closing null.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The copies made by dup2 lack the close-on-exec flag, so they survive execv although the
  // originals carry it.
  if (in >= 0) dup2(in, STDIN_FILENO);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (err >= 0) dup2(err, STDERR_FILENO);
  // Leave nothing of the test (pseudo-terminals, sockets) open in the child.
  close_range(3, ~0u, 0);
  // A blocked signal mask is inherited across execv; clearing it lets the SIGTERM from Stop reach
  // the child.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
  // the test process.
  _exit(127);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string GatewaySimProgram() {
  return QUORLIX_GATEWAY_SIM;
}

// Failures do not throw: PortPath_ stays empty, so Started() is false, and StartError_ holds the
// reason.
TGatewaySimProcess::TGatewaySimProcess(const std::vector<std::string>& args,
                                       std::chrono::milliseconds startTimeout) {
  const std::string program = GatewaySimProgram();
  std::string logTemplate = TempFileTemplate("gateway-sim-log");
  const int logFd = mkostemp(logTemplate.data(), O_CLOEXEC);
  if (logFd < 0) {
    StartError_ = std::string("cannot create the log file: ") + std::strerror(errno);
    return;
  }
  LogPath_ = logTemplate;
  int inPipe[2];
  int outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    close(logFd);
    StartError_ = "pipe failed";
    return;
  }
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(logFd);
    close(inPipe[0]);
    close(inPipe[1]);
    StartError_ = "pipe failed";
    return;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  Pid_ = Spawn(argv, inPipe[0], outPipe[1], logFd);
  // The parent must drop the child's ends. While it held the write end of outPipe, a child that
  // died early would never show up as end of file below.
  close(inPipe[0]);
  close(outPipe[1]);
  close(logFd);
  Stdin_ = inPipe[1];
  Stdout_ = outPipe[0];
  if (Pid_ < 0) {
    StartError_ = "fork failed";
    return;
  }

  std::string line;
  const auto deadline = Clock::now() + startTimeout;
  // The path may arrive in pieces, so chunks are collected up to the first newline. A poll that
  // times out or is interrupted leads back to the deadline check.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{Stdout_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(Stdout_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = line.find('\n');
  // An empty first line counts as no path. The short wait lets a child that is just ending supply
  // its real status for the message; -1 there means none was obtained.
  if (end == std::string::npos || end == 0) {
    const int status = WaitExit(std::chrono::milliseconds(500));
    StartError_ = "gateway-sim gave no terminal path (exit status " + std::to_string(status) + "): " + Log();
    return;
  }
  PortPath_ = line.substr(0, end);
}

TGatewaySimProcess::~TGatewaySimProcess() {
  if (Pid_ > 0 && ExitStatus_ < 0) Stop();
  if (Stdin_ >= 0) close(Stdin_);
  if (Stdout_ >= 0) close(Stdout_);
  if (!LogPath_.empty()) unlink(LogPath_.c_str());
}

std::string TGatewaySimProcess::Log() const {
  return LogPath_.empty() ? std::string() : ReadText(LogPath_);
}

std::vector<std::string> TGatewaySimProcess::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Log());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t TGatewaySimProcess::CountLog(const std::string& text) const {
  std::size_t count = 0;
  for (const std::string& line : LogLines()) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Searches the whole log from its start, so text logged before the call also satisfies it.
bool TGatewaySimProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (Log().find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A zero timeout still makes one waitpid call, so asking here can reap a finished child and store
// its status.
bool TGatewaySimProcess::Running() {
  if (Pid_ <= 0 || ExitStatus_ >= 0) return false;
  return WaitExit(std::chrono::milliseconds(0)) < 0;
}

// Returns the stored status once the child is reaped, since a second waitpid could not fetch it
// again. Otherwise -1 means that no status was obtained in time or waitpid failed.
int TGatewaySimProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (Pid_ <= 0) return -1;
  if (ExitStatus_ >= 0) return ExitStatus_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(Pid_, &status, WNOHANG);
    if (r == Pid_) {
      ExitStatus_ = DecodeStatus(status);
      return ExitStatus_;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Escalates from end of input to SIGTERM to SIGKILL, stopping at the first step that yields a
// status. With the default timeout the waits add up to at most about 5 + 2 + 5 = 12 seconds.
int TGatewaySimProcess::Stop(std::chrono::milliseconds timeout) {
  if (Pid_ <= 0) return -1;
  if (ExitStatus_ >= 0) return ExitStatus_;
  if (Stdin_ >= 0) {
    close(Stdin_);
    Stdin_ = -1;
  }
  if (WaitExit(timeout) >= 0) return ExitStatus_;
  kill(Pid_, SIGTERM);
  if (WaitExit(std::chrono::seconds(2)) >= 0) return ExitStatus_;
  kill(Pid_, SIGKILL);
  return WaitExit(std::chrono::seconds(5));
}

void TGatewaySimProcess::Signal(int signal) {
  if (Pid_ > 0 && ExitStatus_ < 0) kill(Pid_, signal);
}

TSimRunResult RunGatewaySim(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  TSimRunResult result;
  const std::string program = GatewaySimProgram();
  // Lives until the function returns, so both output files are read before its destructor deletes
  // them. Files instead of pipes let the child write any amount while the parent only waits.
  TSimTempDir dir;
  const std::string outPath = dir.File("out");
  const std::string errPath = dir.File("err");
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv, in, out, err);
  close(in);
  close(out);
  close(err);
  if (pid < 0) return result;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result.ExitStatus = DecodeStatus(status);
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie remains. The status is not decoded, so a timeout
      // leaves ExitStatus at -1 rather than 137, with the output so far still collected.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.Out = ReadText(outPath);
  result.Err = ReadText(errPath);
  return result;
}

TSimTempDir::TSimTempDir() {
  std::string name = TempFileTemplate("quorlix-test");
  if (mkdtemp(name.data()) != nullptr) Path_ = name;
}

TSimTempDir::~TSimTempDir() {
  if (Path_.empty()) return;
  // With an error code, remove_all reports file errors there instead of throwing, which would end
  // the program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(Path_, ignored);
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorlix::test
