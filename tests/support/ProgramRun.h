// Runs the quorlix program as a child process, as a production bench would, and
// collects its exit status and output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorlix::test {

struct TProgramResult {
  int ExitStatus = -1;  // 128 + signal when it had to be killed
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

// Changes to the environment the child gets: "NAME=VALUE" sets, "NAME"
// alone removes.
using TEnvironmentChanges = std::vector<std::string>;

// Path of the quorlix program of this build.
std::string QuorlixProgram();

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          std::chrono::milliseconds Timeout, const TEnvironmentChanges& Environment = {});

// A user and group the child runs as instead of ours (needs root).
struct TRunAs {
  unsigned Uid = 0;
  unsigned Gid = 0;
};

// Exit status of a child that could not start the program (as TRunAs, for
// instance, where the build folder is out of that user's reach).
inline constexpr int kCannotStart = 127;

// A child that runs until Wait(): several flash commands at once.
class TProgramProcess {
 public:
  TProgramProcess(const std::string& Program, const std::vector<std::string>& Args,
                  std::optional<TRunAs> RunAs = std::nullopt, const TEnvironmentChanges& Environment = {});
  int Pid() const { return Pid_; }
  ~TProgramProcess();
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;
  TProgramResult Wait(std::chrono::milliseconds Timeout);
  void Signal(int Number);
  // What it has written to standard output so far.
  std::string OutSoFar() const;

 private:
  int Pid_ = -1;
  std::string OutPath_;
  std::string ErrPath_;
};

}  // namespace quorlix::test
