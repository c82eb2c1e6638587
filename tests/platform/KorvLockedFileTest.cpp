// A file taken in turns: a signal that arrives while its lock is awaited
// (Ctrl-C on a program with a handler) does not give the lock up, and a
// line appended after a torn one starts on a line of its own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "KorvLockedFile.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

std::atomic<int> gSignalled{0};

void Note(int) {
  ++gSignalled;
}

TEST(LockedFile, ASignalWhileTheLockIsAwaitedDoesNotGiveItUp) {
  test::TSimTempDir dir;
  const std::string path = dir.File("spool.jsonl");
  // No SA_RESTART: the wait for the lock returns EINTR, as under a handler
  // that stops the runs.
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  std::promise<pthread_t> waiter;
  std::future<bool> locked;
  {
    const TLockedFile holder(path, TFileAccess::faAppend, TFileLock::flExclusive);
    ASSERT_TRUE(holder.IsOpen());
    locked = std::async(std::launch::async, [&] {
      waiter.set_value(::pthread_self());
      const TLockedFile file(path, TFileAccess::faAppend, TFileLock::flExclusive);
      return file.IsOpen();
    });
    const pthread_t thread = waiter.get_future().get();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::pthread_kill(thread, SIGUSR1);
    }
    EXPECT_EQ(locked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  }
  EXPECT_TRUE(locked.get());
  EXPECT_GT(gSignalled.load(), 0);
  ::sigaction(SIGUSR1, &before, nullptr);
}

TEST(LockedFile, ALineAfterATornOneStartsAfreshAndAWholeOneNeedsNoBreak) {
  test::TSimTempDir dir;
  const std::string path = dir.File("spool.jsonl");
  { std::ofstream(path) << "whole\ntorn"; }
  {
    const TLockedFile file(path, TFileAccess::faAppend, TFileLock::flExclusive);
    ASSERT_EQ(file.AppendLine("next"), std::nullopt);
    ASSERT_EQ(file.AppendLine("last"), std::nullopt);
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "whole\ntorn\nnext\nlast\n");
}

}  // namespace
}  // namespace quorlix
