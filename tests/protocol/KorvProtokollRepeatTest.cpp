// When a failed transmission goes out again, in both machines: the first
// repetition of a telegram waits only for a quiet line, the later ones for
// the answer interval, with the counters and reports as before.
#include <gtest/gtest.h>

#include <memory>

#include "KorvPlaces.h"
#include "ProtokollTestLink.h"

namespace quorlix::test {
namespace {

constexpr std::uint32_t kIntervalMs = 2000;
// 0x41 stored as 0x41 DLE ETX BCC.
const TBytes kTeleA{0x41, 0x10, 0x03, 0x52};
const TBytes kTeleB{0x42, 0x10, 0x03, 0x51};
// A DLE with one bit flipped on the way.
const TBytes kGarbledDle{0x14};

const TProtokoll kProcedures[] = {TProtokoll::p3964R, TProtokoll::p3964RPlus};

bool Idle(const TProtokollHarness& H) {
  return H.Com.Protokoll() == TProtokoll::p3964RPlus ? H.Com.PlusState() == TPlusState::Idle
                                                     : H.Com.LinkState() == TLinkState::Idle;
}

bool AwaitingStxAck(const TProtokollHarness& H) {
  return H.Com.Protokoll() == TProtokoll::p3964RPlus ? H.Com.PlusState() == TPlusState::AwaitingStxAck
                                                     : H.Com.LinkState() == TLinkState::AwaitingStxAck;
}

// Switched on with the interval the window uses; 0x41 queued, its STX taken.
std::unique_ptr<TProtokollHarness> StartWithTelegram(TProtokoll Procedure) {
  auto h = std::make_unique<TProtokollHarness>();
  h->Com.SetWaitForAnswer3964R(static_cast<std::int32_t>(kIntervalMs));
  h->Start(Procedure);
  h->Queue({0x41});
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x02}});
  return h;
}

// How long the machine, idle after a failure, waits before it asks again.
std::uint32_t PauseBeforeRequest(TProtokollHarness& H) {
  EXPECT_TRUE(Idle(H));
  EXPECT_TRUE(H.Com.AnswerTimer().Enabled());
  return H.Com.AnswerTimer().Interval();
}

// The idle tick asks again; the request then gets the whole interval.
void ExpectRequestOnTick(TProtokollHarness& H) {
  H.Tick();
  EXPECT_EQ(H.Sent(), std::vector<TBytes>{{0x02}});
  EXPECT_TRUE(AwaitingStxAck(H));
  EXPECT_EQ(H.Com.AnswerTimer().Interval(), kIntervalMs);
}

struct TFailure {
  const char* Name;
  // From AwaitingStxAck with our STX out: the way the transmission fails.
  void (*Fail)(TProtokollHarness&);
  std::vector<TBytes> Writes;  // what we answer the failure with
  std::int32_t SendTries;
};

const TFailure kFailures[] = {
    {"telegram rejected with NAK",
     [](TProtokollHarness& h) {
       h.Receive(kDleOnly);
       h.Receive(kNakOnly);
     },
     {kTeleA, {0x15}}, 1},
    {"telegram not acknowledged",
     [](TProtokollHarness& h) {
       h.Receive(kDleOnly);
       h.Tick();
     },
     {kTeleA, {0x15}}, 1},
    {"garbled answer to the STX", [](TProtokollHarness& h) { h.Receive(kGarbledDle); }, {}, 0},
    {"NAK answer to the STX", [](TProtokollHarness& h) { h.Receive(kNakOnly); }, {}, 0},
};

TEST(QuickRepeat, TheFirstRepeatAfterEachFailureWaitsOnlyForAQuietLine) {
  for (const TProtokoll procedure : kProcedures) {
    for (const TFailure& failure : kFailures) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(procedure) << ": " << failure.Name);
      auto h = StartWithTelegram(procedure);
      failure.Fail(*h);
      EXPECT_EQ(h->Sent(), failure.Writes);
      EXPECT_EQ(h->Com.SendTries(), failure.SendTries);
      EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
      EXPECT_LE(h->Com.AnswerTimer().RemainingMs(), static_cast<std::int32_t>(TKorvProtokollCom::QuickRepeatMs()));
      ExpectRequestOnTick(*h);
      h->Receive(kDleOnly);
      h->Receive(kDleOnly);
      EXPECT_EQ(h->Sent(), std::vector<TBytes>{kTeleA});
      EXPECT_EQ(h->Com.SendQueueCount(), 0u);
      EXPECT_TRUE(h->Reports.empty());
    }
  }
}

TEST(QuickRepeat, LaterRepetitionsKeepTheIntervalUpToTheSendLimit) {
  for (const TProtokoll procedure : kProcedures) {
    SCOPED_TRACE(static_cast<int>(procedure));
    auto h = StartWithTelegram(procedure);
    std::vector<std::uint32_t> pauses;
    for (int transmission = 1; transmission <= 6; ++transmission) {
      h->Receive(kDleOnly);
      EXPECT_EQ(h->Sent(), std::vector<TBytes>{kTeleA});
      h->Receive(kNakOnly);
      EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
      pauses.push_back(PauseBeforeRequest(*h));
      if (transmission < 6) ExpectRequestOnTick(*h);
    }
    EXPECT_EQ(pauses, (std::vector<std::uint32_t>{TKorvProtokollCom::QuickRepeatMs(), kIntervalMs, kIntervalMs,
                                                  kIntervalMs, kIntervalMs, kIntervalMs}));
    EXPECT_EQ(h->Com.TelegramsRepeated(), 5u);
    EXPECT_EQ(h->Com.NaksSeen(), 6u);

    h->Tick();
    EXPECT_TRUE(h->Sent().empty());
    ASSERT_EQ(h->Reports.size(), 1u);
    EXPECT_EQ(h->Reports[0].Place,
              procedure == TProtokoll::p3964RPlus ? kPlaceSendFailedPlus : kPlaceSendFailed3964R);
    EXPECT_EQ(h->Reports[0].Code, 6u);
    EXPECT_EQ(h->Reports[0].Msg, "Senden nicht erfolgreich !");
    EXPECT_EQ(h->Com.SendQueueCount(), 1u);
  }
}

TEST(QuickRepeat, EveryTelegramHasItsOwnQuickRepeat) {
  auto h = StartWithTelegram(TProtokoll::p3964R);
  h->Queue({0x42});
  h->Receive(kDleOnly);
  h->Receive(kNakOnly);
  h->Sent();
  EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
  ExpectRequestOnTick(*h);
  h->Receive(kDleOnly);
  h->Receive(kDleOnly);  // 0x41 taken; 0x42's STX follows at once
  h->Receive(kDleOnly);
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{kTeleA, {0x02}, kTeleB}));
  h->Receive(kNakOnly);
  EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
}

TEST(QuickRepeat, AnswersToTheStxThatAreNoDleGetTwoQuickRequestsAtMost) {
  // The first quick STX may reach a device that answered with a DLE we could
  // not read and still waits for our telegram; its NAK comes after the
  // character delay, and the second quick STX finds it ready.
  auto h = StartWithTelegram(TProtokoll::p3964R);
  h->Receive(kGarbledDle);
  EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
  ExpectRequestOnTick(*h);
  h->Receive(kNakOnly);
  EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
  ExpectRequestOnTick(*h);
  // A device that keeps refusing our STX is asked at the interval from now
  // on, as it always was.
  for (int refusal = 0; refusal < 3; ++refusal) {
    h->Receive(kNakOnly);
    EXPECT_EQ(PauseBeforeRequest(*h), kIntervalMs);
    ExpectRequestOnTick(*h);
  }
  EXPECT_EQ(h->Com.SendTries(), 0);

  // The telegram's own quick repeat is apart from the request's: its first
  // failed transmission after quick requests is repeated quickly too, and
  // the telegram's second failure waits for the interval.
  auto g = StartWithTelegram(TProtokoll::p3964R);
  for (int request = 0; request < 2; ++request) {
    g->Receive(kGarbledDle);
    ExpectRequestOnTick(*g);
  }
  for (const std::uint32_t pause : {TKorvProtokollCom::QuickRepeatMs(), kIntervalMs}) {
    g->Receive(kDleOnly);
    g->Receive(kNakOnly);
    EXPECT_EQ(g->Sent(), (std::vector<TBytes>{kTeleA, {0x15}}));
    EXPECT_EQ(PauseBeforeRequest(*g), pause);
    ExpectRequestOnTick(*g);
  }
}

TEST(QuickRepeat, TheQuickPauseWaitsForTheLineToBeQuiet) {
  for (const TProtokoll procedure : kProcedures) {
    SCOPED_TRACE(static_cast<int>(procedure));
    auto h = StartWithTelegram(procedure);
    h->Receive(kDleOnly);
    h->Receive(kNakOnly);
    h->Sent();
    // The partner's own request behind its NAK is served first, with the
    // whole interval for its telegram; the repeat follows a quiet line.
    h->Receive(kStxOnly);
    EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
    EXPECT_FALSE(Idle(*h));
    EXPECT_EQ(h->Com.AnswerTimer().Interval(), kIntervalMs);
    h->Receive({0x05, 0x10, 0x03, 0x16});
    EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
    EXPECT_EQ(h->DataEvents, 1);
    EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
    // Stray bytes in Idle restart the pause.
    h->Com.AnswerTimer().SetEnabled(false);
    h->Receive({0x00});
    EXPECT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
    ExpectRequestOnTick(*h);
  }
}

TEST(QuickRepeat, ANewConnectionOrSwitchOnAsksAtTheInterval) {
  auto h = StartWithTelegram(TProtokoll::p3964R);
  h->Receive(kDleOnly);
  h->Receive(kNakOnly);
  ASSERT_EQ(PauseBeforeRequest(*h), TKorvProtokollCom::QuickRepeatMs());
  h->Com.KorvModemComDisconnectEvent(nullptr);
  h->Com.KorvModemComConnectEvent(nullptr);
  EXPECT_EQ(PauseBeforeRequest(*h), kIntervalMs);

  // Both quick requests spent, then switched off and on: a fresh allowance.
  auto g = StartWithTelegram(TProtokoll::p3964R);
  for (int request = 0; request < 2; ++request) {
    g->Receive(kGarbledDle);
    ExpectRequestOnTick(*g);
  }
  g->Receive(kGarbledDle);
  ASSERT_EQ(PauseBeforeRequest(*g), kIntervalMs);
  g->Com.SetActive(false);
  g->Com.SetActive(true);
  g->Queue({0x41});
  g->Receive(kGarbledDle);
  EXPECT_EQ(PauseBeforeRequest(*g), TKorvProtokollCom::QuickRepeatMs());
}

TEST(QuickRepeat, ALowerAnswerIntervalBoundsThePause) {
  TProtokollHarness h;
  h.Com.SetWaitForAnswer3964R(10);
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Receive(kNakOnly);
  EXPECT_EQ(PauseBeforeRequest(h), 10u);
}

}  // namespace
}  // namespace quorlix::test
