// Runs gateway-sim as a child process for a test. The first line the simulator
// prints is the path of its terminal; its standard error (one line per
// telegram) goes to a file that the test can read at any moment, so a chatty
// run can never block on a full pipe. The destructor stops the process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quorlix::test {

// Path of the gateway-sim program of this build; empty when it was not built.
std::string GatewaySimProgram();

class TGatewaySimProcess {
 public:
  // Starts the simulator with `args` and waits for its terminal path.
  explicit TGatewaySimProcess(const std::vector<std::string>& args = {},
                              std::chrono::milliseconds startTimeout = std::chrono::seconds(10));
  // Stops it: closes its input, then SIGTERM and SIGKILL as last resorts.
  ~TGatewaySimProcess();
  TGatewaySimProcess(const TGatewaySimProcess&) = delete;
  TGatewaySimProcess& operator=(const TGatewaySimProcess&) = delete;

  // True once the terminal path has arrived.
  bool Started() const { return !PortPath_.empty(); }
  // Why it did not start (including what it wrote to standard error).
  const std::string& StartError() const { return StartError_; }
  // The device end of its terminal, e.g. "/dev/pts/4".
  const std::string& PortPath() const { return PortPath_; }
  pid_t Pid() const { return Pid_; }

  // Everything it has logged so far, and the same split into lines.
  std::string Log() const;
  std::vector<std::string> LogLines() const;
  // Lines that contain `text`.
  std::size_t CountLog(const std::string& text) const;
  // Waits (sleeping, not pumping events) until the log contains `text`.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  const std::string& LogPath() const { return LogPath_; }

  bool Running();
  // Closes its standard input, which ends it, and waits; returns the exit
  // status (128 + signal when killed), or -1 when it was not running.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends a signal to it.
  void Signal(int signal);

 private:
  int WaitExit(std::chrono::milliseconds timeout);

  pid_t Pid_ = -1;
  int Stdin_ = -1;
  int Stdout_ = -1;
  int ExitStatus_ = -1;
  std::string PortPath_;
  std::string StartError_;
  std::string LogPath_;
};

// Runs gateway-sim to its end (for --help and refused arguments).
struct TSimRunResult {
  int ExitStatus = -1;
  std::string Out;
  std::string Err;
};
TSimRunResult RunGatewaySim(const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A scratch directory removed with everything in it at the end of the test.
// The simulator's lines that refuse a telegram (a NAK other than the one that
// ends a bare presence STX, which no telegram followed).
inline std::vector<std::string> RefusedTelegrams(const TGatewaySimProcess& Sim) {
  std::vector<std::string> refused;
  for (const auto& line : Sim.LogLines())
    if (line.find("NAK") != std::string::npos && line.find("no telegram after DLE") == std::string::npos)
      refused.push_back(line);
  return refused;
}

class TSimTempDir {
 public:
  TSimTempDir();
  ~TSimTempDir();
  TSimTempDir(const TSimTempDir&) = delete;
  TSimTempDir& operator=(const TSimTempDir&) = delete;

  const std::string& Path() const { return Path_; }
  std::string File(const std::string& name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};

// The whole content of a file (empty when it cannot be read).
std::vector<unsigned char> ReadWholeFile(const std::string& path);

}  // namespace quorlix::test
