// The worker-to-main-thread hand-over: it runs on the main thread, blocks the
// worker until done, and can be withdrawn before it starts.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "KorvMainThread.h"
#include "KorvSystem.h"
#include "PtySupport.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;

TEST(KorvMainThread, RunsOnTheMainThreadAndWaitsForIt) {
  std::atomic<bool> workerReturned{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    EXPECT_TRUE(RunOnMainThread([&] { ranOnMain = IsMainThread(); }));
    workerReturned = true;
  });
  ASSERT_TRUE(test::PumpUntil([&] { return workerReturned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);

  // On the main thread itself the call runs at once.
  bool direct = false;
  EXPECT_TRUE(RunOnMainThread([&] { direct = true; }));
  EXPECT_TRUE(direct);
}

TEST(KorvMainThread, AHandOverCanBeWithdrawnBeforeItStarts) {
  auto handOver = std::make_shared<TKorvHandOver>();
  std::atomic<int> result{-1};
  bool ran = false;
  std::thread worker([&] { result = handOver->Run([&] { ran = true; }) ? 1 : 0; });
  // Without pumping, the call stays posted.
  while (handOver->State() != TKorvHandOver::TState::Posted) std::this_thread::sleep_for(1ms);
  handOver->Withdraw();
  worker.join();
  EXPECT_EQ(result, 0);
  test::PumpFor(20ms);
  EXPECT_FALSE(ran) << "a withdrawn call must not run later";

  // While it runs, the main thread sees it running; a withdrawal then has no effect.
  TKorvHandOver::TState seen = TKorvHandOver::TState::Idle;
  std::thread second([&] {
    result = handOver->Run([&] {
      seen = handOver->State();
      handOver->Withdraw();
    })
                 ? 1
                 : 0;
  });
  ASSERT_TRUE(test::PumpUntil([&] { return result.load() == 1; }));
  second.join();
  EXPECT_EQ(seen, TKorvHandOver::TState::Running);

  handOver->Shutdown();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return handOver->Run([] {}); }).get());
}

TEST(KorvSystem, TickCountFollowsTheSteadyClock) {
  const std::uint32_t before = GetTickCount();
  Sleep(20);
  const std::uint32_t elapsed = GetTickCount() - before;  // unsigned: safe across the wrap
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace quorlix
