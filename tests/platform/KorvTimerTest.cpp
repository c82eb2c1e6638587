/*
 * Checks the timer both by hand and in real time. Fire() and RemainingMs() are called directly,
 * while scheduled ticks arrive only as PumpFor processes Qt events. Where ticks matter, OnTimer
 * lambdas count them in locals, so handler and timer must stay in the same scope.
 */
#include "KorvTimer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace quorlix {
namespace {

// Polls in slices of at most 5 ms until the time is up, so the test thread itself delivers the
// ticks.
void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(KorvTimer, FireRunsOneTickOnlyWhileEnabled) {
  TObject sender;
  TKorvTimer timer(&sender);
  timer.SetInterval(60000);
  int ticks = 0;
  TObject* seen = nullptr;
  timer.OnTimer = [&](TObject* s) {
    ++ticks;
    seen = s;
  };
  timer.Fire();
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  timer.Fire();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(seen, &sender);
  timer.SetEnabled(false);
  timer.Fire();
  EXPECT_EQ(ticks, 1);
}

TEST(KorvTimer, TicksRepeatedlyOnTheEventLoopAndStopsWhenDisabled) {
  TKorvTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    // Disables the timer from inside its own tick. 200 ms leaves room for many more 5 ms ticks, so
    // exactly 3 shows that it stopped.
    if (++ticks == 3) timer.SetEnabled(false);
  };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  PumpFor(200);
  EXPECT_EQ(ticks, 3);
}

TEST(KorvTimer, EnablingARunningTimerStartsAFullNewInterval) {
  TKorvTimer timer;
  timer.SetInterval(2000);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms at most about 1700 of 2000 remain, so a later value above 1900 can only come from
  // a restart.
  ASSERT_LT(timer.RemainingMs(), 1800);
  timer.SetEnabled(true);
  EXPECT_GT(timer.RemainingMs(), 1900);

  // Fire() runs its tick and starts the interval over as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  timer.Fire();
  EXPECT_GT(timer.RemainingMs(), 1900);
  timer.SetEnabled(false);
  EXPECT_EQ(timer.RemainingMs(), -1);
}

TEST(KorvTimer, AZeroIntervalNeverTicksOnTheEventLoop) {
  TKorvTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetInterval(0);
  timer.SetEnabled(true);
  PumpFor(100);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(timer.RemainingMs(), -1);
  // Going from a running interval to 0 stops it too.
  timer.SetInterval(5);
  timer.SetInterval(0);
  PumpFor(100);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(timer.Enabled());
}

}  // namespace
}  // namespace quorlix
