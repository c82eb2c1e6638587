#include "KorvTimer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorlix {
namespace {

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
    if (++ticks == 3) timer.SetEnabled(false);
  };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  PumpFor(200);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace quorlix
