// What both machines make of a block that waits beside a damage mark, and
// of a closing DLE ETX that is no closing one: 3964R and block mode take
// each the same way.
#include <gtest/gtest.h>

#include <string>

#include "ProtokollTestLink.h"

namespace quorlix::test {
namespace {

const char* Name(TProtokoll Procedure) {
  return Procedure == TProtokoll::p3964R ? "3964R" : "block mode";
}

// Our telegram is on the line and awaits the device's DLE; the DLE arrives
// together with damaged input (before it or after it). The damage belongs to
// no telegram of the device's, so the acknowledgement stands: the telegram
// leaves the queue and is never sent again.
TEST(KorvProtokollReceive, ADamageMarkNeverHidesTheAcknowledgementBesideIt) {
  for (const TProtokoll procedure : {TProtokoll::p3964R, TProtokoll::p3964RPlus}) {
    for (const bool damageFirst : {false, true}) {
      SCOPED_TRACE(std::string(Name(procedure)) + (damageFirst ? ", damage before" : ", damage after"));
      TProtokollHarness h;
      h.Start(procedure);
      h.Queue({0x41});
      ASSERT_EQ(h.Sent(), (std::vector<TBytes>{kStxOnly}));
      h.Receive(kDleOnly);
      ASSERT_EQ(h.Sent(), (std::vector<TBytes>{{0x41, 0x10, 0x03, 0x52}}));
      if (damageFirst) h.Link.PushDamage();
      h.Link.Incoming.push_back(kDleOnly);
      if (!damageFirst) h.Link.PushDamage();
      h.Com.KorvModemComDataRecieveEvent(nullptr);
      EXPECT_EQ(h.Com.SendQueueCount(), 0u);
      // Nothing is refused, and no repetition follows on the next ticks.
      for (int i = 0; i < 3; ++i) h.Tick();
      EXPECT_EQ(h.ReadyEvents, 1);
      for (const TBytes& write : h.Sent()) EXPECT_NE(write, (TBytes{0x41, 0x10, 0x03, 0x52}));
      EXPECT_EQ(h.Com.TelegramsRepeated(), 0u);
    }
  }
}

// 41 10 10 03 42 holds a closing-looking DLE ETX and a block check that
// fits, but its DLE is the second half of a doubled one: no telegram ends
// there. Held for the rest, then refused with NAK, nothing delivered.
TEST(KorvProtokollReceive, DleEtxBehindADoubledDleEndsNoTelegram) {
  const TBytes doubledDleBeforeEtx{0x41, 0x10, 0x10, 0x03, 0x42};
  for (const TProtokoll procedure : {TProtokoll::p3964R, TProtokoll::p3964RPlus}) {
    SCOPED_TRACE(Name(procedure));
    TProtokollHarness h;
    h.Start(procedure);
    h.Receive(kStxOnly);
    ASSERT_EQ(h.Sent(), (std::vector<TBytes>{kDleOnly}));
    h.Receive(doubledDleBeforeEtx);
    EXPECT_TRUE(h.Sent().empty()) << "judged before its rest could come";
    EXPECT_TRUE(h.Com.CharDelayTimer().Enabled());
    h.Com.CharDelayTimer().Fire();
    EXPECT_EQ(h.Sent(), (std::vector<TBytes>{kNakOnly}));
    EXPECT_EQ(h.DataEvents, 0);
    EXPECT_EQ(h.Com.RxClusterSize(), 0u);

    // The same bytes with their true end are one telegram: 41 10 03 42.
    h.Receive(kStxOnly);
    h.Sent();
    h.Receive({0x41, 0x10, 0x10, 0x03, 0x42, 0x10, 0x03, 0x13});
    EXPECT_EQ(h.Sent(), (std::vector<TBytes>{kDleOnly}));
    ASSERT_EQ(h.DataEvents, 1);
    EXPECT_EQ(h.Com.TakeRxCluster(), (TBytes{0x41, 0x10, 0x03, 0x42}));
  }
}

}  // namespace
}  // namespace quorlix::test
