// Who holds a terminal and which group may open it: the facts behind the
// hints for a port that is busy or denied.
#include "KorvPortDiagnosis.h"

#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace quorlix {
namespace {

TEST(KorvPortDiagnosis, FindsEveryProcessThatHoldsTheTerminalAndTheOneThatLocksIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string path = ::ttyname(slave);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, "portholder");
    ::flock(slave, LOCK_EX | LOCK_NB);
    ::close(ready[0]);
    [[maybe_unused]] const auto n = ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  // This process has it open too (openpty); the child inherited it.
  const auto holders = PortHolders(path);
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_LT(holders[0].Pid, holders[1].Pid);
  for (const auto& holder : holders) {
    EXPECT_TRUE(holder.Pid == ::getpid() || holder.Pid == child) << holder.Pid;
    if (holder.Pid == child) {
      EXPECT_EQ(holder.Name, "portholder");
    }
  }

  // Of the two, the child holds the lock.
  const auto lockers = PortLockers(path);
  ASSERT_EQ(lockers.size(), 1u);
  EXPECT_EQ(lockers[0].Pid, child);
  EXPECT_EQ(lockers[0].Name, "portholder");

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(slave);
  const auto after = PortHolders(path);
  EXPECT_TRUE(after.empty()) << after.front().Pid;
  EXPECT_TRUE(PortLockers(path).empty());
  ::close(master);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(PortHolders("/dev/quorlix-no-such-port").empty());
}

TEST(KorvPortDiagnosis, NamesTheGroupOfTheDeviceAndWhetherThisSessionHasIt) {
  const std::string file = "/dev/shm/quorlix-group-" + std::to_string(::getpid());
  std::ofstream(file) << "x";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const TDeviceGroup own = DeviceGroup(file);
  EXPECT_EQ(own.Name, ::getgrgid(::getegid())->gr_name);
  EXPECT_TRUE(own.InSession);
  EXPECT_FALSE(own.MayOpen);  // a group that may only read cannot use a port
  ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
  EXPECT_TRUE(DeviceGroup(file).MayOpen);

  const struct group* dialout = ::getgrnam("dialout");
  if (::geteuid() == 0 && dialout != nullptr) {
    bool inSession = ::getegid() == dialout->gr_gid;
    std::vector<gid_t> groups(64);
    const int count = ::getgroups(64, groups.data());
    for (int i = 0; i < count; ++i) inSession = inSession || groups[i] == dialout->gr_gid;
    ASSERT_EQ(::chown(file.c_str(), 0, dialout->gr_gid), 0);
    const TDeviceGroup other = DeviceGroup(file);
    EXPECT_EQ(other.Name, "dialout");
    EXPECT_EQ(other.InSession, inSession);
  }
  ::unlink(file.c_str());
  EXPECT_TRUE(DeviceGroup("/dev/quorlix-no-such-port").Name.empty());
}

}  // namespace
}  // namespace quorlix
