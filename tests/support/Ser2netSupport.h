// ser2net (Debian's serial device server) for tests: started on a
// configuration of its own in front of a terminal, on a loopback port.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KorvNetworkDevice.h"
#include "KorvSerialDevice.h"

extern char** environ;

namespace quorlix::test {

inline std::string Ser2netProgram() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// ser2net on its own configuration: one telnet accepter with serial port
// control on 127.0.0.1, bridged to a terminal.
class TSer2net {
 public:
  TSer2net(const std::string& Program, const std::string& Dir, const std::string& Device,
           std::uint16_t Port) {
    const std::string config = Dir + "/ser2net.yaml";
    std::ofstream(config) << "connection: &gateway\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << Port << "\n"
                          << "  connector: serialdev," << Device << ",9600n81,local\n"
                          << "  options:\n"
                          << "    kickolduser: true\n";
    const std::string log = Dir + "/ser2net.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {Program, "-n", "-c", config, "-P", Dir + "/ser2net.pid"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&Pid_, Program.c_str(), &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TSer2net() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGTERM);
    // One that never took up its configuration may not heed TERM.
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(Pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(Pid_, &status, WNOHANG) == 0) Kill();
  }
  TSer2net(const TSer2net&) = delete;
  TSer2net& operator=(const TSer2net&) = delete;
  bool Started() const { return Pid_ > 0; }
  // Ends it at once, as a crash or a power cut would.
  void Kill() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGKILL);
    ::waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }

 private:
  pid_t Pid_ = -1;
};

// Waits until something accepts connections on the port.
inline bool WaitForListener(std::uint16_t Port) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    auto probe = CreateNetworkSerialDevice();
    if (probe->Open(PortAddressOf("tcp://127.0.0.1:" + std::to_string(Port))) == ERROR_SUCCESS) {
      probe->Close();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace quorlix::test
