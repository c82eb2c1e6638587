// The processes the flash bench starts: the tool under measurement and
// gateway-sim, each with its standard output on a pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace quorlix::bench {

// The middle value (the mean of the middle two for an even count) and the
// spread, max - min.
struct TStat {
  double Median = 0;
  double Spread = 0;
};

inline TStat StatOf(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return {(Values[(n - 1) / 2] + Values[n / 2]) / 2, Values.back() - Values.front()};
}

// The tool under measurement; --program replaces it.
inline std::string ToolProgram = QUORLIX_PROGRAM;

struct TChild {
  pid_t Pid = -1;
  int Out = -1;
};

// Standard error goes to ErrPath (the simulator's log, or nowhere).
inline TChild Spawn(const std::vector<std::string>& Args, bool KeepStdinOpen, int* StdinWriteEnd,
                    const std::string& ErrPath = "/dev/null") {
  int out[2];
  int in[2];
  // Kept out of every other child (the tool among them): only dup2 hands
  // them on, to this child alone.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TChild child;
  if (posix_spawn(&child.Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (KeepStdinOpen) {
    *StdinWriteEnd = in[1];
  } else {
    ::close(in[1]);
  }
  child.Out = out[0];
  return child;
}

inline std::string ReadLine(int Fd) {
  std::string line;
  char c = 0;
  pollfd p{Fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0 && ::read(Fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A gateway-sim of variant 0 with version 5.20, its log in LogPath.
struct TSim {
  explicit TSim(const std::vector<std::string>& Extra, const std::string& LogPath = "/dev/null") {
    std::vector<std::string> args = {QUORLIX_GATEWAY_SIM, "--variant", "0", "--version", "5.20"};
    args.insert(args.end(), Extra.begin(), Extra.end());
    Child = Spawn(args, true, &Stdin, LogPath);
    Port = ReadLine(Child.Out);
  }
  ~TSim() {
    ::close(Stdin);
    ::kill(Child.Pid, SIGTERM);
    ::waitpid(Child.Pid, nullptr, 0);
    ::close(Child.Out);
  }
  TSim(const TSim&) = delete;
  TSim& operator=(const TSim&) = delete;
  TChild Child;
  int Stdin = -1;
  std::string Port;
};

// A folder under the temporary directory, removed with everything in it.
struct TScratchFolder {
  explicit TScratchFolder(const std::string& Name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (Name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~TScratchFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  std::string Path;
};

}  // namespace quorlix::bench
