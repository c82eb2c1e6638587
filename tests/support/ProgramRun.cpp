/*
 * Forks a child with its output sent to two files in /tmp, then reaps it and reads the files back.
 * The constructor starts the program at once, and Wait polls for its end up to a deadline. Pid_
 * ties the methods together: it is positive while a child is still to be reaped and -1 after Wait,
 * when Signal and the destructor's kill do nothing.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorlix::test {

namespace {

std::string Slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// mkstemp fills in the X's in place and creates the file, which is why the child can open it
// without O_CREAT.
std::string TempPath(const char* Tag) {
  std::string pattern = std::string("/tmp/quorlix-") + Tag + "-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

}  // namespace

std::string QuorlixProgram() {
  return QUORLIX_PROGRAM;
}

TProgramProcess::TProgramProcess(const std::string& Program, const std::vector<std::string>& Args,
                                 std::optional<TRunAs> RunAs, const TEnvironmentChanges& Environment)
    : OutPath_(TempPath("out")), ErrPath_(TempPath("err")) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Program.c_str()));
  for (const auto& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Built before the fork: the child of a threaded process may not allocate.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  for (const std::string& change : Environment) {
    // For a bare "PATH" find gives npos, so substr takes the whole string as the name.
    const std::string name = change.substr(0, change.find('='));
    // The "=" in the comparison spares "PATHEXT=..." when "PATH" changes. Setting also removes the
    // old entry first, so a later change to the same name wins.
    std::erase_if(variables,
                  [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) variables.push_back(change);
  }
  // Taken once the list is final, since growing it could move the strings.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  Pid_ = ::fork();
  if (Pid_ == 0) {
    // No terminal on any standard stream: the program must not ask.
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened before the change of user, because mkstemp gives the file mode 0600.
    const int out = ::open(OutPath_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(ErrPath_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The user goes last: setgroups and setgid need the privilege that setuid gives up.
    if (RunAs && (::setgroups(0, nullptr) != 0 || ::setgid(RunAs->Gid) != 0 || ::setuid(RunAs->Uid) != 0))
      ::_exit(kCannotStart);
    ::execve(Program.c_str(), argv.data(), envp.data());
    ::_exit(kCannotStart);
  }
}

TProgramProcess::~TProgramProcess() {
  if (Pid_ > 0) {
    ::kill(Pid_, SIGKILL);
    ::waitpid(Pid_, nullptr, 0);
  }
  ::unlink(OutPath_.c_str());
  ::unlink(ErrPath_.c_str());
}

void TProgramProcess::Signal(int Number) {
  if (Pid_ > 0) ::kill(Pid_, Number);
}

std::string TProgramProcess::OutSoFar() const {
  return Slurp(OutPath_);
}

TProgramResult TProgramProcess::Wait(std::chrono::milliseconds Timeout) {
  TProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  int status = 0;
  while (Pid_ > 0) {
    const pid_t done = ::waitpid(Pid_, &status, WNOHANG);
    if (done == Pid_) break;
    // Tested after waitpid, so even a zero timeout notices a child that has already ended.
    if (std::chrono::steady_clock::now() > deadline) {
      result.TimedOut = true;
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Once reaped, the number may pass to another process, which must not get our signals.
  Pid_ = -1;
  // An exit code is kept as it is; death by SIGKILL (9) gives 128 + 9 = 137.
  result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = Slurp(OutPath_);
  result.Err = Slurp(ErrPath_);
  return result;
}

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Timeout, const TEnvironmentChanges& Environment) {
  TProgramProcess process(Program, Args, std::nullopt, Environment);
  return process.Wait(Timeout);
}

}  // namespace quorlix::test
