// What the store learns from the system: which file a path names now, how
// many descriptors are left, and a bound on a library's wait on its socket.
#include "KorvFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "KorvStallGuard.h"
#include "KorvSystem.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

TEST(KorvFiles, FileIdentityFollowsTheFileNotThePath) {
  test::TSimTempDir dir;
  const std::string file = dir.File("store"), other = dir.File("other");
  std::ofstream(file) << "a";
  std::ofstream(other) << "b";
  const auto first = FileIdentity(file);
  ASSERT_TRUE(first);
  ASSERT_EQ(::symlink(file.c_str(), dir.File("link").c_str()), 0);
  EXPECT_EQ(FileIdentity(dir.File("link")), first);
  ASSERT_EQ(std::rename(file.c_str(), dir.File("moved").c_str()), 0);
  EXPECT_EQ(FileIdentity(dir.File("moved")), first);
  EXPECT_EQ(FileIdentity(file), std::nullopt);
  ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
  ASSERT_TRUE(FileIdentity(file));
  EXPECT_NE(FileIdentity(file), first);
}

TEST(KorvFiles, DescriptorsAvailableSeesTheLimitComing) {
  // The limit is lowered in a child of its own, not in the test's process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    // Every descriptor taken, then exactly two given back.
    int last = -1;
    for (int fd; (fd = ::dup(0)) >= 0;) last = fd;
    ::close(last);
    ::close(last - 1);
    const bool two = DescriptorsAvailable(2), three = DescriptorsAvailable(3),
               twoAgain = DescriptorsAvailable(2);
    ::_exit(two && !three && twoAgain ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3 and again 2 free descriptors misjudged";
}

TEST(KorvSystem, TheDescriptorLimitIsRaisedToTheHardOne) {
  // In a child of its own: a soft limit of 64 under a hard one of 4096.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{64, 4096};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    RaiseDescriptorLimit();
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(4);
    // A thousand descriptors at once, as that many ports would hold.
    for (int i = 0; i < 1000; ++i)
      if (::dup(0) < 0) ::_exit(2);
    ::_exit(limit.rlim_cur == 4096 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KorvStallGuard, ABlockedReadEndsAtTheBoundAndADisarmedGuardLeavesTheSocketAlone) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A guard that never fires fails the test instead of hanging it.
  const timeval safety{10, 0};
  ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &safety, sizeof safety), 0);
  { TStallGuard guard(pair[0], std::chrono::milliseconds(20)); }
  ASSERT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_EQ(::recv(pair[0], &byte, 1, 0), 1) << "a guard that was disarmed in time cut the socket";
  {
    TStallGuard guard(pair[0], std::chrono::milliseconds(100));
    // Nothing comes: only the guard ends this wait.
    EXPECT_EQ(::recv(pair[0], &byte, 1, 0), 0);
    EXPECT_TRUE(guard.Fired());
  }
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(LibpqSocket(nullptr), -1);
}

}  // namespace
}  // namespace quorlix
