// The plain 3964R machine driven through the scripted line: every row of its
// receive and timer tables, the retry limits, the conflict path and the
// end-of-queue event.
#include <gtest/gtest.h>

#include <memory>

#include "ProtokollTestLink.h"

namespace quorlix::test {
namespace {

// 0x41 stored as 0x41 DLE ETX BCC.
const TBytes kTeleA{0x41, 0x10, 0x03, 0x52};
const TBytes kTeleB{0x42, 0x10, 0x03, 0x51};
// The worked example: data 0x41 0x10 0x42.
const TBytes kWorked{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x10};
// Data 0x41 DLE 0x42: a DLE followed by a stray byte.
const TBytes kSpoiled{0x41, 0x10, 0x42, 0x10, 0x03, 0x00};
// Looks like data 0x41 DLE with a lone DLE last, but the DLE before ETX is the
// second half of a doubled one: no telegram ends here.
const TBytes kDoubledDleBeforeEtx{0x41, 0x10, 0x10, 0x03, 0x42};
const TBytes kBadBcc{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x11};
const TBytes kNoData{0x10, 0x03, 0x13};

// Brings a fresh component into State with Queued telegrams (0x41, 0x42, …)
// in its send queue, and forgets what it wrote on the way.
std::unique_ptr<TProtokollHarness> Enter(TLinkState State, int Queued) {
  auto h = std::make_unique<TProtokollHarness>();
  const auto queueAll = [&] {
    for (int i = 0; i < Queued; ++i) h->Queue({static_cast<std::uint8_t>(0x41 + i)});
  };
  if (State == TLinkState::Offline) {
    // Connected line, but no connection reported to the machine yet.
    h->Link.Protokoll = nullptr;
    h->Start(TProtokoll::p3964R);
    h->Link.IsConnected = true;
    queueAll();
    h->Sent();
    return h;
  }
  h->Start(TProtokoll::p3964R);
  switch (State) {
    case TLinkState::Idle:
    case TLinkState::Offline:
    case TLinkState::AckingStx:
      break;
    case TLinkState::Receiving:
      h->Receive(kStxOnly);
      break;
    case TLinkState::AwaitingStxAck:
      queueAll();
      break;
    case TLinkState::AwaitingTelegramAck:
      queueAll();
      h->Receive(kDleOnly);
      break;
    case TLinkState::ConflictReceiving:
      queueAll();
      h->Receive(kStxOnly);
      break;
  }
  EXPECT_EQ(h->Com.LinkState(), State);
  h->Sent();
  return h;
}

struct TReceiveRow {
  const char* Name;
  TLinkState From;
  int Queued;
  TBytes Block;
  std::vector<TBytes> Writes;
  TLinkState To;
  TBytes Rx = {};  // the one telegram expected in the receive queue
  int DataEvents = 0;
  std::uint32_t SendQueueAfter = 0;
  std::int32_t SendTries = 0;
};

TEST(Receive3964R, AnswersEveryRowOfTheTable) {
  using S = TLinkState;
  const TReceiveRow rows[] = {
      {"idle, STX alone", S::Idle, 0, kStxOnly, {{0x10}}, S::Receiving},
      {"idle, block ending in STX", S::Idle, 0, {0x41, 0x03, 0x02}, {{0x10}}, S::Receiving},
      {"idle, STX not last", S::Idle, 0, {0x02, 0x41}, {}, S::Idle},
      {"idle, empty block", S::Idle, 0, {}, {}, S::Idle},
      {"idle, only DLE", S::Idle, 0, {0x10, 0x10}, {}, S::Idle},

      {"receiving, worked example", S::Receiving, 0, kWorked, {{0x10}}, S::Idle, {0x41, 0x10, 0x42}, 1},
      {"receiving, no data", S::Receiving, 0, kNoData, {{0x10}}, S::Idle, {}, 1},
      {"receiving, doubled DLE before ETX", S::Receiving, 0, kDoubledDleBeforeEtx, {{0x15}}, S::Idle},
      {"receiving, spoiled", S::Receiving, 0, kSpoiled, {{0x15}, {0x10}}, S::Idle, {}, 1},
      {"receiving, wrong BCC", S::Receiving, 0, kBadBcc, {{0x15}}, S::Idle},
      {"receiving, first half", S::Receiving, 0, {0x41, 0x10, 0x10, 0x42}, {{0x15}}, S::Idle},
      {"receiving, empty block", S::Receiving, 0, {}, {{0x15}}, S::Idle},
      {"receiving, only DLE", S::Receiving, 0, {0x10, 0x10, 0x10}, {{0x15}}, S::Idle},
      {"receiving, CRC ending",
       S::Receiving,
       0,
       {0x42, 0x10, 0x03, 0x5F, 0x94, 0xC3, 0x57},
       {{0x15}},
       S::Idle},

      {"stx ack, DLE", S::AwaitingStxAck, 1, kDleOnly, {kTeleA}, S::AwaitingTelegramAck, {}, 0, 1},
      {"stx ack, STX", S::AwaitingStxAck, 1, kStxOnly, {{0x10}}, S::ConflictReceiving, {}, 0, 1},
      {"stx ack, DLE STX", S::AwaitingStxAck, 1, {0x10, 0x02}, {{0x10}}, S::ConflictReceiving, {}, 0, 1},
      {"stx ack, NAK", S::AwaitingStxAck, 1, kNakOnly, {}, S::Idle, {}, 0, 1},
      {"stx ack, two DLE", S::AwaitingStxAck, 1, {0x10, 0x10}, {}, S::Idle, {}, 0, 1},
      {"stx ack, empty block", S::AwaitingStxAck, 1, {}, {}, S::Idle, {}, 0, 1},

      {"telegram ack, DLE, last", S::AwaitingTelegramAck, 1, kDleOnly, {}, S::Idle, {}, 0, 0},
      {"telegram ack, DLE, more", S::AwaitingTelegramAck, 2, kDleOnly, {{0x02}}, S::AwaitingStxAck, {}, 0, 1},
      {"telegram ack, DLE STX", S::AwaitingTelegramAck, 2, {0x10, 0x02}, {{0x10}}, S::Receiving, {}, 0, 1},
      {"telegram ack, DLE other", S::AwaitingTelegramAck, 2, {0x10, 0x41}, {}, S::Idle, {}, 0, 1},
      {"telegram ack, NAK", S::AwaitingTelegramAck, 1, kNakOnly, {{0x15}}, S::Idle, {}, 0, 1, 1},
      {"telegram ack, empty block", S::AwaitingTelegramAck, 1, {}, {{0x15}}, S::Idle, {}, 0, 1, 1},

      {"conflict, telegram", S::ConflictReceiving, 1, kWorked, {{0x10}}, S::Idle, {0x41, 0x10, 0x42}, 1, 1},
      {"conflict, no data", S::ConflictReceiving, 1, kNoData, {}, S::Idle, {}, 0, 1},
      {"conflict, spoiled", S::ConflictReceiving, 1, kSpoiled, {{0x15}}, S::Idle, {}, 0, 1},
      {"conflict, DLE", S::ConflictReceiving, 1, kDleOnly, {kTeleA}, S::AwaitingTelegramAck, {}, 0, 1},
      {"conflict, other", S::ConflictReceiving, 1, {0x41}, {{0x15}}, S::Idle, {}, 0, 1},
      {"conflict, empty block", S::ConflictReceiving, 1, {}, {{0x15}}, S::Idle, {}, 0, 1},

      {"offline, STX", S::Offline, 1, kStxOnly, {}, S::Offline, {}, 0, 1},
      {"offline, DLE", S::Offline, 1, kDleOnly, {}, S::Offline, {}, 0, 1},
  };
  for (const TReceiveRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto h = Enter(row.From, row.Queued);
    h->Receive(row.Block);
    // A block that is no whole telegram is judged once the character delay
    // time has passed without more bytes.
    h->Com.CharDelayTimer().Fire();
    EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
    EXPECT_EQ(h->Sent(), row.Writes);
    EXPECT_EQ(h->Com.LinkState(), row.To);
    EXPECT_EQ(h->DataEvents, row.DataEvents);
    EXPECT_EQ(h->Com.SendQueueCount(), row.SendQueueAfter);
    EXPECT_EQ(h->Com.SendTries(), row.SendTries);
    EXPECT_EQ(h->Com.AnswerTimer().Enabled(), row.To != S::Offline);
    EXPECT_EQ(h->Com.TakeRxCluster(), row.Rx);
    EXPECT_EQ(h->Com.RxClusterSize(), 0u);
    EXPECT_TRUE(h->Reports.empty());
  }
}

TEST(Receive3964R, AckingStxIgnoresBlocksAndTimesOutWithNak) {
  // AckingStx lasts as long as the DLE write; the line plays a partner whose
  // block, and then a timer tick, arrive inside that write.
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  std::vector<TLinkState> seen;
  std::vector<std::size_t> writes;
  h.Link.OnWrite = [&](const TBytes&) {
    h.Link.OnWrite = nullptr;
    seen.push_back(h.Com.LinkState());
    h.Receive(kDleOnly);  // a block that the sending states would act on
    seen.push_back(h.Com.LinkState());
    writes.push_back(h.Link.Written.size());
    h.Tick();
    seen.push_back(h.Com.LinkState());
  };
  h.Receive(kStxOnly);
  EXPECT_EQ(seen, (std::vector<TLinkState>{TLinkState::AckingStx, TLinkState::AckingStx, TLinkState::Idle}));
  EXPECT_EQ(writes, std::vector<std::size_t>{1});  // nothing for the block
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x10}, {0x15}}));
}

TEST(Receive3964R, JudgesOnlyTheNewestOfSeveralWaitingBlocks) {
  auto h = Enter(TLinkState::Idle, 0);
  h->ReceiveTogether({kStxOnly, {0x41}});
  EXPECT_TRUE(h->Sent().empty());
  EXPECT_EQ(h->Com.LinkState(), TLinkState::Idle);
  EXPECT_TRUE(h->Link.Incoming.empty());

  h->ReceiveTogether({{0x41}, {0x42}, kStxOnly});
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
  EXPECT_EQ(h->Com.LinkState(), TLinkState::Receiving);
}

// Data 0x41 DLE ETX 0x42: its first five framed bytes pass the plain ending
// test (DLE ETX, XOR 0), but that DLE is the second half of a doubled one.
const TBytes kFalseEnding{0x41, 0x10, 0x10, 0x03, 0x42, 0x10, 0x03, 0x13};
const TBytes kFalseEndingData{0x41, 0x10, 0x03, 0x42};

TEST(Receive3964R, ASplitTelegramIsJoinedWithinTheCharacterDelay) {
  struct Case {
    const char* Name;
    TLinkState From;
    TBytes Telegram;
    TBytes Data;
  };
  for (const Case& c :
       {Case{"receiving", TLinkState::Receiving, kWorked, {0x41, 0x10, 0x42}},
        Case{"receiving, false ending", TLinkState::Receiving, kFalseEnding, kFalseEndingData},
        Case{"conflict", TLinkState::ConflictReceiving, kWorked, {0x41, 0x10, 0x42}},
        Case{"conflict, false ending", TLinkState::ConflictReceiving, kFalseEnding, kFalseEndingData}}) {
    for (std::size_t cut = 1; cut < c.Telegram.size(); ++cut) {
      SCOPED_TRACE(std::string(c.Name) + ", cut at " + std::to_string(cut));
      auto h = Enter(c.From, 1);
      h->Receive(TBytes(c.Telegram.begin(), c.Telegram.begin() + static_cast<std::ptrdiff_t>(cut)));
      EXPECT_TRUE(h->Sent().empty());
      EXPECT_EQ(h->Com.LinkState(), c.From);
      EXPECT_TRUE(h->Com.CharDelayTimer().Enabled());
      h->Receive(TBytes(c.Telegram.begin() + static_cast<std::ptrdiff_t>(cut), c.Telegram.end()));
      EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
      EXPECT_EQ(h->Com.LinkState(), TLinkState::Idle);
      EXPECT_EQ(h->DataEvents, 1);
      EXPECT_EQ(h->Com.TakeRxCluster(), c.Data);
      EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
      EXPECT_TRUE(h->Com.AnswerTimer().Enabled());
    }
  }
}

TEST(Receive3964R, ATelegramInThreePartsOrWaitingTogetherIsJoined) {
  auto h = Enter(TLinkState::Receiving, 0);
  h->Receive({0x41, 0x10});
  h->Receive({0x10, 0x03});
  h->Receive({0x42, 0x10, 0x03});
  EXPECT_TRUE(h->Sent().empty());
  h->Receive({0x13});
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
  EXPECT_EQ(h->Com.TakeRxCluster(), kFalseEndingData);

  // Both parts already wait when the notification comes: the start is not
  // dropped as an older block would be.
  h = Enter(TLinkState::Receiving, 0);
  h->ReceiveTogether({{0x41, 0x10, 0x10}, {0x42, 0x10, 0x03}, {0x10}});
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
  EXPECT_EQ(h->Com.TakeRxCluster(), (TBytes{0x41, 0x10, 0x42}));
}

TEST(Receive3964R, ARestAfterTheCharacterDelayIsTooLate) {
  // The start is rejected when the delay passes; the rest then meets Idle,
  // which ignores it (as it ignores every block that does not end in STX).
  auto h = Enter(TLinkState::Receiving, 0);
  h->Receive({0x41, 0x10, 0x10, 0x42});
  EXPECT_TRUE(h->Sent().empty());
  h->Com.CharDelayTimer().Fire();
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
  EXPECT_EQ(h->Com.LinkState(), TLinkState::Idle);
  EXPECT_TRUE(h->Com.AnswerTimer().Enabled());
  h->Receive({0x10, 0x03, 0x10});
  EXPECT_TRUE(h->Sent().empty());
  EXPECT_EQ(h->DataEvents, 0);
  EXPECT_EQ(h->Com.RxClusterSize(), 0u);

  // The delay is the published one; each arriving part starts it afresh.
  EXPECT_EQ(h->Com.CharDelayTimer().Interval(), 220u);
}

TEST(Receive3964R, AStartThatNeverEndsIsJudgedOnceLongerThanAnyTelegram) {
  // A chattering line delivers faster than the character delay: the held
  // start must not grow without end, nor keep the answer from going out.
  auto h = Enter(TLinkState::Receiving, 0);
  const TBytes noise(1000, 0x41);
  std::vector<TBytes> sent;
  std::size_t parts = 0;
  while (sent.empty() && parts < 10) {
    h->Receive(noise);
    ++parts;
    sent = h->Sent();
    EXPECT_LE(h->Com.HeldSize(), TKorvProtokollCom::kMaxHeldBytes);
  }
  EXPECT_EQ(parts, TKorvProtokollCom::kMaxHeldBytes / noise.size() + 1);
  EXPECT_EQ(sent, std::vector<TBytes>{{0x15}});
  EXPECT_EQ(h->Com.LinkState(), TLinkState::Idle);
  EXPECT_EQ(h->Com.HeldSize(), 0u);
  EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
  EXPECT_EQ(h->DataEvents, 0);
}

TEST(Receive3964R, AHeldStartIsForgottenByATimeOutOrADisconnect) {
  auto h = Enter(TLinkState::Receiving, 0);
  h->Receive({0x41, 0x10, 0x10});
  h->Tick();  // the answer time ran out first
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
  EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
  h->Receive(kStxOnly);
  h->Receive({0x42, 0x10, 0x03, 0x10});  // the forgotten start would have made it whole
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{{0x10}, {0x15}}));
  EXPECT_EQ(h->DataEvents, 0);

  h = Enter(TLinkState::Receiving, 0);
  h->Receive({0x41, 0x10, 0x10});
  h->Link.SetActive(false);
  EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
  h->Link.SetActive(true);
  h->Receive(kStxOnly);
  h->Receive({0x42, 0x10, 0x03, 0x51});
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{{0x10}, {0x10}}));
  EXPECT_EQ(h->Com.TakeRxCluster(), TBytes{0x42});
}

struct TTickRow {
  const char* Name;
  TLinkState From;
  int Queued;
  std::vector<TBytes> Writes;
  TLinkState To;
  std::int32_t ConnectTries = 0;
  std::int32_t SendTries = 0;
};

TEST(Tick3964R, AnswersEveryRowOfTheTable) {
  using S = TLinkState;
  const TTickRow rows[] = {
      {"idle, nothing queued", S::Idle, 0, {}, S::Idle},
      {"stx ack, first interval", S::AwaitingStxAck, 1, {{0x02}}, S::AwaitingStxAck, 1},
      {"telegram ack", S::AwaitingTelegramAck, 1, {{0x15}}, S::Idle, 0, 1},
      {"receiving", S::Receiving, 0, {{0x15}}, S::Idle},
      {"conflict", S::ConflictReceiving, 1, {{0x15}}, S::Idle},
  };
  for (const TTickRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto h = Enter(row.From, row.Queued);
    h->Tick();
    EXPECT_EQ(h->Sent(), row.Writes);
    EXPECT_EQ(h->Com.LinkState(), row.To);
    EXPECT_EQ(h->Com.ConnectTries(), row.ConnectTries);
    EXPECT_EQ(h->Com.SendTries(), row.SendTries);
    EXPECT_TRUE(h->Com.AnswerTimer().Enabled());
    EXPECT_EQ(h->Com.SendQueueCount(), static_cast<std::uint32_t>(row.Queued));
  }
}

TEST(Tick3964R, OfflineStopsTheTimer) {
  // A connection reported under block mode leaves the timer running when the
  // procedure is switched on an inactive component.
  TProtokollHarness h;
  h.Com.SetLink(&h.Link);
  h.Com.SetProtokoll(TProtokoll::p3964RPlus);
  h.Com.KorvModemComConnectEvent(nullptr);
  h.Com.SetProtokoll(TProtokoll::p3964R);
  ASSERT_TRUE(h.Com.AnswerTimer().Enabled());
  ASSERT_EQ(h.Com.LinkState(), TLinkState::Offline);
  h.Tick();
  EXPECT_FALSE(h.Com.AnswerTimer().Enabled());
  EXPECT_TRUE(h.Sent().empty());
}

TEST(Tick3964R, IdleStepStartsAWaitingTelegram) {
  auto h = Enter(TLinkState::AwaitingStxAck, 1);
  h->Receive(kNakOnly);  // not counted: back to Idle with the telegram queued
  ASSERT_EQ(h->Com.LinkState(), TLinkState::Idle);
  h->Tick();
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x02}});
  EXPECT_EQ(h->Com.LinkState(), TLinkState::AwaitingStxAck);
  EXPECT_TRUE(h->Com.ReadyPending());
  EXPECT_EQ(h->Com.SendTries(), 0);
  EXPECT_EQ(h->Com.ConnectTries(), 0);
}

TEST(Protokoll3964R, WorkedExampleGoesOutAfterTheStxDleExchange) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41, 0x10, 0x42});
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, kWorked}));
  EXPECT_EQ(h.Com.SendQueueCount(), 0u);
}

TEST(Protokoll3964R, UnansweredRequestSendsThreeStxThenNakAndReports) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Tick();
  h.Tick();
  EXPECT_TRUE(h.Reports.empty());
  h.Tick();
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x02}, {0x02}, {0x15}}));
  ASSERT_EQ(h.Reports.size(), 1u);
  EXPECT_EQ(h.Reports[0].Sender, &h.Com);
  EXPECT_EQ(h.Reports[0].Place, 0x3031u);
  EXPECT_EQ(h.Reports[0].Code, 3u);
  EXPECT_EQ(h.Reports[0].Msg, "Keine Antwort auf Sendewunsch !");
  EXPECT_EQ(h.Reports[0].Noise, 0);
  EXPECT_EQ(h.Com.LinkState(), TLinkState::Idle);
  EXPECT_FALSE(h.Com.AnswerTimer().Enabled());
  EXPECT_EQ(h.Com.SendQueueCount(), 1u);

  // The count is kept: a received block restarts the timer, the idle tick
  // asks again, and the next unanswered interval fails at once.
  h.Receive({0x41});
  h.Tick();
  h.Tick();
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x15}}));
  ASSERT_EQ(h.Reports.size(), 2u);
  EXPECT_EQ(h.Reports[1].Code, 4u);
}

TEST(Protokoll3964R, RejectedTelegramIsTransmittedSixTimesThenReportedOnEveryIdleTick) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  int transmissions = 0;
  for (int round = 0; round < 10 && h.Com.SendTries() < 6; ++round) {
    if (round > 0) h.Tick();  // the idle tick sends STX again
    EXPECT_EQ(h.Sent(), std::vector<TBytes>{{0x02}});
    h.Receive(kDleOnly);
    EXPECT_EQ(h.Sent(), std::vector<TBytes>{kTeleA});
    ++transmissions;
    h.Receive(kNakOnly);
    EXPECT_EQ(h.Sent(), std::vector<TBytes>{{0x15}});
  }
  EXPECT_EQ(transmissions, 6);
  EXPECT_TRUE(h.Reports.empty());

  for (int tick = 1; tick <= 3; ++tick) {
    h.Tick();
    EXPECT_TRUE(h.Sent().empty());
    ASSERT_EQ(h.Reports.size(), static_cast<std::size_t>(tick));
    EXPECT_EQ(h.Reports.back().Place, 0x3030u);
    EXPECT_EQ(h.Reports.back().Code, 6u);
    EXPECT_EQ(h.Reports.back().Msg, "Senden nicht erfolgreich !");
  }
  EXPECT_EQ(h.Com.SendQueueCount(), 1u);
  EXPECT_EQ(h.ReadyEvents, 0);

  // Switching off and on again resets the counters and empties the queues.
  h.Com.SetActive(false);
  EXPECT_EQ(h.Com.SendTries(), 0);
  h.Com.SetActive(true);
  EXPECT_EQ(h.Com.SendQueueCount(), 0u);
}

TEST(Protokoll3964R, MissingTelegramAcknowledgementCountsAsAFailedTransmission) {
  auto h = Enter(TLinkState::AwaitingTelegramAck, 1);
  h->Tick();  // no DLE: our NAK
  h->Tick();  // idle tick: ask again
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{{0x15}, {0x02}}));
  EXPECT_EQ(h->Com.SendTries(), 1);
  h->Receive(kDleOnly);
  h->Receive(kDleOnly);
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{kTeleA});
  EXPECT_EQ(h->Com.SendTries(), 0);
  EXPECT_EQ(h->Com.SendQueueCount(), 0u);
}

TEST(Protokoll3964R, ConflictGivesWayTakesThePartnersTelegramAndAsksAgain) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Receive(kStxOnly);  // the partner asks at the same time
  h.Receive(kWorked);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x10}, {0x10}}));
  EXPECT_EQ(h.DataEvents, 1);
  EXPECT_EQ(h.Com.TakeRxCluster(), (TBytes{0x41, 0x10, 0x42}));
  EXPECT_EQ(h.Com.LinkState(), TLinkState::Idle);

  h.Tick();
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, kTeleA}));
  EXPECT_EQ(h.Com.ConnectTries(), 0);
  EXPECT_EQ(h.Com.SendTries(), 0);
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 1);
}

TEST(Protokoll3964R, SuccessfulReadyComesOncePerWorkedOffQueue) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Queue({0x42});
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);  // first acknowledged; STX for the second
  h.Queue({0x43});      // added while the queue is being worked off
  for (int i = 0; i < 4; ++i) h.Receive(kDleOnly);
  EXPECT_EQ(h.Com.SendQueueCount(), 0u);
  EXPECT_EQ(h.ReadyEvents, 0);
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 1);
  EXPECT_FALSE(h.Com.ReadyPending());
  h.Tick();
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 1);

  h.Queue({0x44});
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 2);
}

TEST(Protokoll3964R, HandlersMaySendFromTheirEvents) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  // The answer is acknowledged and the state is Idle before the event, so a
  // telegram queued from the handler asks for the line at once.
  h.OnData = [&] {
    EXPECT_EQ(h.Com.TakeRxCluster(), (TBytes{0x41, 0x10, 0x42}));
    h.Com.SendString("B");
  };
  h.Receive(kStxOnly);
  h.Receive(kWorked);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x10}, {0x10}, {0x02}}));
  EXPECT_EQ(h.Com.LinkState(), TLinkState::AwaitingStxAck);

  h.OnReady = [&] { h.Com.SendString("C"); };
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  h.Sent();
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 1);
  EXPECT_EQ(h.Sent(), std::vector<TBytes>{{0x02}});
  EXPECT_TRUE(h.Com.ReadyPending());
}

TEST(Protokoll3964R, ADleAfterTheSecondStxIsServedAtOnce) {
  // At most one STX can be stale in the device; it spoils the block check,
  // so the device would answer NAK rather than take a wrong telegram.
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Tick();  // no answer: the STX goes out again
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x02}, kTeleA}));
  EXPECT_EQ(h.Com.LinkState(), TLinkState::AwaitingTelegramAck);
  EXPECT_EQ(h.Com.SendTries(), 0);
}

TEST(Protokoll3964R, ADleAfterTheThirdStxIsNotTrustedAndTheRequestStartsOver) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  h.Tick();
  h.Tick();             // no answer twice: three STX are out
  h.Receive(kDleOnly);  // may answer the first while the device holds two more
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x02}, {0x02}}));
  EXPECT_EQ(h.Com.LinkState(), TLinkState::Idle);
  EXPECT_EQ(h.Com.SendTries(), 1);
  EXPECT_EQ(h.Com.ConnectTries(), 0);
  EXPECT_TRUE(h.Com.AnswerTimer().Enabled());

  // The device's reception runs out with its NAK; the next idle tick asks
  // with one STX, whose DLE is plain again.
  h.Receive(kNakOnly);
  h.Tick();
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, kTeleA}));
  EXPECT_EQ(h.Com.SendQueueCount(), 0u);
  EXPECT_EQ(h.Com.SendTries(), 0);
  h.Tick();
  EXPECT_EQ(h.ReadyEvents, 1);
  EXPECT_TRUE(h.Reports.empty());
}

TEST(Protokoll3964R, ADeviceThatIsAlwaysLateEndsAtTheSendLimit) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  for (int round = 1; round <= 6; ++round) {
    if (round > 1) h.Tick();  // the idle step asks anew
    h.Tick();
    h.Tick();  // third STX of the request
    h.Receive(kDleOnly);
    EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, {0x02}, {0x02}})) << "round " << round;
    EXPECT_EQ(h.Com.SendTries(), round);
  }
  h.Tick();
  EXPECT_TRUE(h.Sent().empty());
  ASSERT_EQ(h.Reports.size(), 1u);
  EXPECT_EQ(h.Reports[0].Place, 0x3030u);
  EXPECT_EQ(h.Reports[0].Code, 6u);
  EXPECT_EQ(h.Com.SendQueueCount(), 1u);
}

TEST(Protokoll3964R, TelegramQueuedBeforeTheConnectionWaitsForTheFirstTick) {
  TProtokollHarness h;
  h.Link.Protokoll = nullptr;  // the line reports nothing by itself
  h.Start(TProtokoll::p3964R);
  h.Queue({0x41});
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_EQ(h.Com.LinkState(), TLinkState::Offline);

  h.Link.IsConnected = true;
  h.Com.KorvModemComConnectEvent(nullptr);
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_TRUE(h.Com.AnswerTimer().Enabled());
  h.Tick();
  EXPECT_EQ(h.Sent(), std::vector<TBytes>{{0x02}});
}

TEST(Protokoll3964R, DisconnectKeepsTheQueueAndTheTelegramStartsOverAfterReconnect) {
  auto h = Enter(TLinkState::AwaitingTelegramAck, 1);
  h->Com.KorvModemComDisconnectEvent(nullptr);
  EXPECT_EQ(h->Com.LinkState(), TLinkState::Offline);
  EXPECT_FALSE(h->Com.AnswerTimer().Enabled());
  h->Receive(kDleOnly);  // ignored while offline
  EXPECT_EQ(h->Com.SendQueueCount(), 1u);

  h->Com.KorvModemComConnectEvent(nullptr);
  h->Tick();
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x02}});
}

TEST(Protokoll3964R, NothingIsWrittenWhileTheLineIsNotConnected) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964R);
  h.Link.IsConnected = false;
  h.Queue({0x41});
  h.Tick();
  h.Receive(kStxOnly);
  EXPECT_TRUE(h.Sent().empty());
  // The machine runs on as if the partner had not answered.
  EXPECT_EQ(h.Com.LinkState(), TLinkState::ConflictReceiving);
}

}  // namespace
}  // namespace quorlix::test
