#include "PrivateNetworkSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "LoopbackSupport.h"

namespace quorlix::test {

namespace {

struct TPrivateNetwork {
  std::string Unavailable = "the private network was not entered";
  std::string Dir;
  std::string Hosts;
  std::string ResolvConf;
  std::string NsSwitch;

  // The mounts end with the process; the files they showed are ours to remove.
  ~TPrivateNetwork() {
    for (const std::string* file : {&Hosts, &ResolvConf, &NsSwitch})
      if (!file->empty()) ::unlink(file->c_str());
    if (!Dir.empty()) ::rmdir(Dir.c_str());
  }
};

TPrivateNetwork& State() {
  static TPrivateNetwork state;
  return state;
}

std::string Failure(const std::string& What, int Error) {
  return What + ": " + std::strerror(Error);
}

// Writes through the existing file (or a new one): a bind mount stays on the
// file it was made with, so replacing it would not be seen.
bool WriteInPlace(const std::string& Path, const std::string& Text) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == Text.size();
}

// The machine's name service switch with hosts from the file, then DNS: the
// rest (users, groups) stays as the machine has it.
std::string NsSwitchText() {
  std::ifstream in("/etc/nsswitch.conf");
  std::ostringstream text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 6, "hosts:") == 0) continue;
    text << line << '\n';
  }
  text << "hosts: files dns\n";
  return text.str();
}

std::string Enter(TPrivateNetwork& State) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorlix-netns-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return Failure("cannot make a folder for the name files", errno);
  State.Dir = dir;
  State.Hosts = dir + "/hosts";
  State.ResolvConf = dir + "/resolv.conf";
  State.NsSwitch = dir + "/nsswitch.conf";
  if (!WriteInPlace(State.Hosts, kDefaultHosts) || !WriteInPlace(State.ResolvConf, kDefaultResolvConf) ||
      !WriteInPlace(State.NsSwitch, NsSwitchText()))
    return Failure("cannot write the name files in " + dir, errno);

  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    const int error = errno;
    return Failure("cannot make a network and mount namespace (unshare)", error) +
           (error == EPERM ? "; the suite needs root (CAP_SYS_ADMIN)" : "");
  }
  // Private before any bind: on a shared root the binds would reach the
  // machine's own mount namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Failure("cannot make the mounts private", errno);
  const struct {
    const std::string& Source;
    const char* Target;
  } binds[] = {{State.Hosts, "/etc/hosts"},
               {State.ResolvConf, "/etc/resolv.conf"},
               {State.NsSwitch, "/etc/nsswitch.conf"}};
  for (const auto& bind : binds)
    if (::mount(bind.Source.c_str(), bind.Target, nullptr, MS_BIND, nullptr) != 0)
      return Failure(std::string("cannot bind a file over ") + bind.Target, errno);
  if (const int error = BringLoopbackUp(); error != 0)
    return Failure("cannot bring lo up in the new network namespace", error);
  return {};
}

}  // namespace

void EnterPrivateNetwork() {
  TPrivateNetwork& state = State();
  state.Unavailable = Enter(state);
}

const std::string& PrivateNetworkUnavailable() {
  return State().Unavailable;
}

bool WriteHostsFile(const std::string& Text) {
  return PrivateNetworkUnavailable().empty() && WriteInPlace(State().Hosts, Text);
}

bool WriteResolvConf(const std::string& Text) {
  return PrivateNetworkUnavailable().empty() && WriteInPlace(State().ResolvConf, Text);
}

}  // namespace quorlix::test
