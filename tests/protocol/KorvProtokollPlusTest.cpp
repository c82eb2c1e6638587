// Block mode driven through the scripted line: every row of its receive and
// timer tables, the endings of an own series, refusal and lock, the retry
// limits and the end of a worked-off series.
#include <gtest/gtest.h>

#include <memory>

#include "KorvPlaces.h"
#include "ProtokollTestLink.h"

namespace quorlix::test {
namespace {

// The data byte 0x41, DLE ETX, and the BCC as the XOR of everything before it: 0x41 ^ 0x10 ^ 0x03
// = 0x52.
const TBytes kTeleA{0x41, 0x10, 0x03, 0x52};
const TBytes kTeleB{0x42, 0x10, 0x03, 0x51};
// The same two telegrams with the CRC ending (CRC-32 of 0x4x 0x10 0x03).
const TBytes kTeleACrc{0x41, 0x10, 0x03, 0x5D, 0xD2, 0x7D, 0x0E};
const TBytes kTeleBCrc{0x42, 0x10, 0x03, 0x5F, 0x94, 0xC3, 0x57};
// The data 41 10 42 with its DLE doubled. The BCC happens to be 0x10, the value of DLE itself, and
// is not doubled.
const TBytes kWorked{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x10};
// The same data, still doubled; the CRC covers the doubled bytes and DLE ETX and is stored high
// byte first.
const TBytes kWorkedCrc{0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0xE5, 0xEA, 0xA2, 0x32};
// The BCC is right, as the first five bytes XOR to 0, but 0x42 follows a single DLE. The block
// passes the test of its ending and fails only when the DLEs are undoubled.
const TBytes kSpoiled{0x41, 0x10, 0x42, 0x10, 0x03, 0x00};
// A complete telegram that carries no data, to be told apart from an empty block, which is no
// telegram.
const TBytes kNoData{0x10, 0x03, 0x13};
// The CRC telegram of 0x42 with its last byte one too high.
const TBytes kBadCrc{0x42, 0x10, 0x03, 0x5F, 0x94, 0xC3, 0x58};

struct TSetup {
  bool SendRequest = false;
  // Written before the state is entered. It cannot be combined with BlockReceiving, because a
  // locked receiver answers the toggle that leads there with NAK.
  bool RecieveLock = false;
  bool RecieveEnd = false;  // written once in BlockReceiving
};

// Brings a fresh component into State with Queued telegrams (0x41, 0x42, …).
// Sending states queue before they get there; receiving states queue after.
std::unique_ptr<TProtokollHarness> Enter(TPlusState State, int Queued, TSetup Setup = {}) {
  auto h = std::make_unique<TProtokollHarness>();
  const auto queueAll = [&] {
    for (int i = 0; i < Queued; ++i) h->Queue({static_cast<std::uint8_t>(0x41 + i)});
  };
  if (State == TPlusState::Offline) {
    // The machine has to stay Offline although the link reads as connected. The link therefore
    // loses its pointer to the component before Start, and IsConnected is set by hand afterwards.
    h->Link.Protokoll = nullptr;
    h->Start(TProtokoll::p3964RPlus);
    h->Link.IsConnected = true;
    queueAll();
    h->Sent();
    return h;
  }
  h->Start(TProtokoll::p3964RPlus);
  // The DLE after our STX is followed by the toggle only if block mode is requested; otherwise the
  // telegram itself goes out. Both block-sending states therefore need the request, whatever Setup
  // says.
  h->Com.SetP3964RPBlockModeSendRequest(Setup.SendRequest || State == TPlusState::AwaitingToggleAck ||
                                        State == TPlusState::BlockSending);
  h->Com.SetP3964RPBlockModeRecieveLock(Setup.RecieveLock);
  switch (State) {
    // Idle can only be entered with nothing queued, because a telegram queued in Idle sends its
    // STX at once and the state check below would fail. AckingStx lasts only as long as one write
    // and cannot be held here at all; it has a test of its own.
    case TPlusState::Idle:
    case TPlusState::Offline:
    case TPlusState::AckingStx:
      queueAll();
      break;
    case TPlusState::Receiving:
      // The partner's STX comes first, so telegrams queued now wait instead of starting a
      // connection of their own.
      h->Receive(kStxOnly);
      queueAll();
      break;
    case TPlusState::BlockReceiving:
      h->Receive(kStxOnly);
      h->Receive(kToggle);
      queueAll();
      break;
    case TPlusState::AwaitingStxAck:
      queueAll();
      break;
    case TPlusState::AwaitingTelegramAck:
      queueAll();
      h->Receive(kDleOnly);
      break;
    case TPlusState::AwaitingToggleAck:
      queueAll();
      h->Receive(kDleOnly);
      break;
    case TPlusState::BlockSending:
      queueAll();
      // The first DLE answers the STX and brings out the toggle, the second accepts the toggle and
      // brings out the first telegram.
      h->Receive(kDleOnly);
      h->Receive(kDleOnly);
      break;
    case TPlusState::ConflictReceiving:
      queueAll();
      // Our STX is already out when the partner's arrives, which makes this a conflict and not a
      // plain reception.
      h->Receive(kStxOnly);
      break;
  }
  // Outside block reception this write is ignored, so it has to wait until the state is reached.
  if (Setup.RecieveEnd) h->Com.SetP3964RPBlockModeRecieveEnd(true);
  EXPECT_EQ(h->Com.PlusState(), State);
  // Throws away what was written on the way here, so that a row lists only its own answers.
  h->Sent();
  h->Link.DelayWrites = 0;
  // Entering a block state has already written the delays once. They are set back to 250, and the
  // property to 7, so that a further write shows both in the count and in the values.
  h->Link.RtoExtraMs = h->Link.WtoExtraMs = 250;
  h->Com.SetP3964RPExtryDelayTime(7);
  return h;
}

struct TReceiveRow {
  const char* Name;
  TPlusState From;
  int Queued;
  TBytes Block;
  std::vector<TBytes> Writes;
  TPlusState To;
  TSetup Setup = {};
  // The data after unpacking. It is also empty for a telegram without data, so only DataEvents
  // tells that case from nothing delivered.
  TBytes Rx = {};
  int DataEvents = 0;
  // How often the extra delays of the serial side were written after Enter had set the count back
  // to zero.
  int DelayWrites = 0;
  std::int32_t SendTries = 0;
};

TEST(ReceivePlus, AnswersEveryRowOfTheTable) {
  using S = TPlusState;
  const TSetup none{};
  const TSetup locked{false, true, false};
  const TSetup ending{false, false, true};
  const TSetup request{true, false, false};
  // The answer to a block depends on the state as much as on its bytes. DLE alone, for example,
  // brings out the toggle, a plain telegram or the next telegram of a series, or ends the series
  // when the queue is empty. The CRC ending that Receiving accepts with DLE is answered with NAK
  // after a conflict.
  const TReceiveRow rows[] = {
      {"idle, STX", S::Idle, 0, kStxOnly, {{0x10}}, S::Receiving},
      {"idle, other", S::Idle, 0, {0x02, 0x41}, {}, S::Idle},

      {"receiving, BCC ending", S::Receiving, 0, kWorked, {{0x10}}, S::Idle, none, {0x41, 0x10, 0x42}, 1},
      {"receiving, CRC ending", S::Receiving, 0, kWorkedCrc, {{0x10}}, S::Idle, none, {0x41, 0x10, 0x42}, 1},
      {"receiving, no data", S::Receiving, 0, kNoData, {{0x10}}, S::Idle, none, {}, 1},
      {"receiving, spoiled", S::Receiving, 0, kSpoiled, {{0x15}, {0x10}}, S::Idle, none, {}, 1},
      {"receiving, toggle", S::Receiving, 0, kToggle, {{0x10}}, S::BlockReceiving, none, {}, 0, 1},
      {"receiving, toggle, locked", S::Receiving, 0, kToggle, {{0x15}}, S::Idle, locked},
      {"receiving, wrong CRC", S::Receiving, 0, kBadCrc, {{0x15}}, S::Idle},
      {"receiving, empty block", S::Receiving, 0, {}, {{0x15}}, S::Idle},

      {"block rx, BCC ending",
       S::BlockReceiving,
       0,
       kWorked,
       {{0x10}},
       S::BlockReceiving,
       none,
       {0x41, 0x10, 0x42},
       1},
      {"block rx, CRC ending", S::BlockReceiving, 0, kTeleBCrc, {{0x10}}, S::BlockReceiving, none, {0x42}, 1},
      {"block rx, end with own telegrams",
       S::BlockReceiving,
       1,
       kTeleBCrc,
       {{0x02}},
       S::AwaitingStxAck,
       ending,
       {0x42},
       1},
      {"block rx, end without own telegrams",
       S::BlockReceiving,
       0,
       kTeleBCrc,
       {{0x10}},
       S::BlockReceiving,
       ending,
       {0x42},
       1},
      {"block rx, no data", S::BlockReceiving, 0, kNoData, {}, S::BlockReceiving},
      {"block rx, spoiled", S::BlockReceiving, 0, kSpoiled, {{0x15}}, S::BlockReceiving},
      {"block rx, toggle", S::BlockReceiving, 0, kToggle, {{0x10}}, S::BlockReceiving},
      {"block rx, wrong CRC", S::BlockReceiving, 0, kBadCrc, {{0x15}}, S::BlockReceiving},
      {"block rx, empty block", S::BlockReceiving, 0, {}, {{0x15}}, S::BlockReceiving},

      {"stx ack, DLE, request", S::AwaitingStxAck, 1, kDleOnly, {kToggle}, S::AwaitingToggleAck, request},
      {"stx ack, DLE", S::AwaitingStxAck, 1, kDleOnly, {kTeleA}, S::AwaitingTelegramAck},
      {"stx ack, STX", S::AwaitingStxAck, 1, kStxOnly, {{0x10}}, S::ConflictReceiving},
      {"stx ack, other", S::AwaitingStxAck, 1, kNakOnly, {}, S::Idle},

      {"telegram ack, DLE, last", S::AwaitingTelegramAck, 1, kDleOnly, {}, S::Idle},
      {"telegram ack, DLE, more", S::AwaitingTelegramAck, 2, kDleOnly, {{0x02}}, S::AwaitingStxAck},
      {"telegram ack, DLE STX", S::AwaitingTelegramAck, 2, {0x10, 0x02}, {{0x10}}, S::Receiving},
      {"telegram ack, NAK", S::AwaitingTelegramAck, 1, kNakOnly, {{0x15}}, S::Idle, none, {}, 0, 0, 1},

      {"toggle ack, DLE", S::AwaitingToggleAck, 1, kDleOnly, {kTeleA}, S::BlockSending, none, {}, 0, 1},
      {"toggle ack, NAK", S::AwaitingToggleAck, 1, kNakOnly, {}, S::Idle},
      {"toggle ack, ending in NAK", S::AwaitingToggleAck, 1, {0x41, 0x15}, {}, S::Idle},
      {"toggle ack, other", S::AwaitingToggleAck, 1, {0x41}, {{0x02}}, S::AwaitingStxAck, none, {}, 0, 0, 1},

      {"block tx, DLE, more", S::BlockSending, 2, kDleOnly, {kTeleBCrc}, S::BlockSending},
      {"block tx, DLE, last", S::BlockSending, 1, kDleOnly, {}, S::Idle},
      {"block tx, STX", S::BlockSending, 2, kStxOnly, {{0x10}}, S::Receiving},
      {"block tx, NAK", S::BlockSending, 2, kNakOnly, {kTeleACrc}, S::BlockSending, none, {}, 0, 0, 1},
      {"block tx, empty block", S::BlockSending, 1, {}, {kTeleACrc}, S::BlockSending, none, {}, 0, 0, 1},

      {"conflict, BCC ending",
       S::ConflictReceiving,
       1,
       kWorked,
       {{0x10}},
       S::Idle,
       none,
       {0x41, 0x10, 0x42},
       1},
      {"conflict, CRC ending", S::ConflictReceiving, 1, kWorkedCrc, {{0x15}}, S::Idle},
      {"conflict, no data", S::ConflictReceiving, 1, kNoData, {}, S::Idle},
      {"conflict, toggle, locked",
       S::ConflictReceiving,
       1,
       kToggle,
       {{0x10}},
       S::BlockReceiving,
       locked,
       {},
       0,
       1},
      {"conflict, DLE", S::ConflictReceiving, 1, kDleOnly, {kTeleA}, S::AwaitingTelegramAck},
      {"conflict, other", S::ConflictReceiving, 1, {0x41}, {{0x15}}, S::Idle},

      {"offline, STX", S::Offline, 1, kStxOnly, {}, S::Offline},
  };
  for (const TReceiveRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto h = Enter(row.From, row.Queued, row.Setup);
    // A whole telegram or a valid answer is handled within this call. For those the character
    // delay fired next must change nothing.
    h->Receive(row.Block);
    // A block that is no whole telegram is judged once the character delay
    // time has passed without more bytes, as in 3964R.
    h->Com.CharDelayTimer().Fire();
    EXPECT_FALSE(h->Com.CharDelayTimer().Enabled());
    EXPECT_EQ(h->Sent(), row.Writes);
    EXPECT_EQ(h->Com.PlusState(), row.To);
    EXPECT_EQ(h->DataEvents, row.DataEvents);
    EXPECT_EQ(h->Link.DelayWrites, row.DelayWrites);
    // In the other rows the delays keep the 250 from Enter, and the unchanged count already proves
    // it.
    if (row.DelayWrites > 0) {
      EXPECT_EQ(h->Link.RtoExtraMs, 7u);
      EXPECT_EQ(h->Link.WtoExtraMs, 7u);
    }
    EXPECT_EQ(h->Com.SendTries(), row.SendTries);
    // The timer runs in Idle too, since a tick there is what starts a waiting telegram or raises a
    // postponed report.
    EXPECT_EQ(h->Com.AnswerTimer().Enabled(), row.To != S::Offline);
    EXPECT_EQ(h->Com.TakeRxCluster(), row.Rx);
    EXPECT_TRUE(h->Reports.empty());
  }
}

// Split by the transport anywhere, a telegram is joined before it is judged,
// in every state that receives one, with either ending.
TEST(ReceivePlus, ATelegramSplitAnywhereIsJoined) {
  using S = TPlusState;
  const struct {
    const char* Name;
    S From;
    TBytes Telegram;
    S To;
  } cases[] = {
      {"receiving, BCC ending", S::Receiving, kWorked, S::Idle},
      {"receiving, CRC ending", S::Receiving, kWorkedCrc, S::Idle},
      {"conflict, BCC ending", S::ConflictReceiving, kWorked, S::Idle},
      {"block rx, CRC ending", S::BlockReceiving, kWorkedCrc, S::BlockReceiving},
  };
  for (const auto& c : cases) {
    // The cuts run from 1 to one less than the length, so neither part is empty: six cuts for the
    // seven bytes of kWorked, nine for the ten of kWorkedCrc.
    for (std::size_t cut = 1; cut < c.Telegram.size(); ++cut) {
      SCOPED_TRACE(std::string(c.Name) + ", cut at " + std::to_string(cut));
      // A conflict needs a telegram of our own on its way; the other states are entered without
      // one.
      auto h = Enter(c.From, c.From == S::ConflictReceiving ? 1 : 0);
      h->Receive(TBytes(c.Telegram.begin(), c.Telegram.begin() + static_cast<std::ptrdiff_t>(cut)));
      // No first part may pass for a whole telegram. Cut at 7, the CRC telegram ends in 10 03 E5,
      // which looks like a BCC ending, but the BCC would have to be 0x10, so the part is held
      // back.
      EXPECT_TRUE(h->Sent().empty());
      EXPECT_TRUE(h->Com.CharDelayTimer().Enabled());
      h->Receive(TBytes(c.Telegram.begin() + static_cast<std::ptrdiff_t>(cut), c.Telegram.end()));
      EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
      EXPECT_EQ(h->Com.PlusState(), c.To);
      EXPECT_EQ(h->DataEvents, 1);
      EXPECT_EQ(h->Com.TakeRxCluster(), (TBytes{0x41, 0x10, 0x42}));
    }
  }
}

TEST(ReceivePlus, AckingStxIgnoresBlocksAndTimesOutWithNak) {
  // AckingStx lasts as long as the DLE write; the partner's block, and then a
  // timer tick, arrive inside that write.
  TProtokollHarness h;
  h.Start(TProtokoll::p3964RPlus);
  std::vector<TPlusState> seen;
  h.Link.OnWrite = [&](const TBytes&) {
    h.Link.OnWrite = nullptr;
    seen.push_back(h.Com.PlusState());
    h.Receive(kToggle);  // what Receiving would accept
    seen.push_back(h.Com.PlusState());
    h.Tick();
    seen.push_back(h.Com.PlusState());
  };
  h.Receive(kStxOnly);
  // The toggle leaves the state as it was; the tick then gives the reception up and goes to Idle
  // while the write of the DLE has not yet returned.
  EXPECT_EQ(seen, (std::vector<TPlusState>{TPlusState::AckingStx, TPlusState::AckingStx, TPlusState::Idle}));
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x10}, {0x15}}));
  // Accepting the toggle would have written the delays, so zero confirms that it was ignored and
  // not just left unanswered.
  EXPECT_EQ(h.Link.DelayWrites, 0);
}

TEST(ReceivePlus, AcknowledgementsAndRefusalChangeQueueAndProperties) {
  auto sending = Enter(TPlusState::BlockSending, 2);
  // An STX in place of the DLE takes the first telegram off the queue as an acknowledgement would,
  // and only the second remains.
  sending->Receive(kStxOnly);  // the partner interrupts: our telegram counts as delivered
  EXPECT_EQ(sending->Com.SendQueueCount(), 1u);

  auto refused = Enter(TPlusState::AwaitingToggleAck, 1);
  // The NAK refuses block mode, not the telegram, which stays queued and can still go out the
  // ordinary way.
  refused->Receive(kNakOnly);
  EXPECT_FALSE(refused->Com.P3964RPBlockModeSendRequest());
  EXPECT_TRUE(refused->Com.P3964RPBlockModeSendLock());
  EXPECT_EQ(refused->Com.SendQueueCount(), 1u);
}

TEST(ReceivePlus, AGarbledAnswerToEveryBlockModeRequestEndsAtTheSendLimit) {
  auto h = Enter(TPlusState::AwaitingStxAck, 1, {.SendRequest = true});
  // In each round DLE brings out the toggle, and the garbled answer raises SendTries by one.
  // Rounds 1 to 5 start over with STX; in round 6 the limit is reached and NAK ends the attempt.
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    h->Receive(kDleOnly);
    h->Receive({0x41});  // neither DLE nor NAK
    const TBytes next = round < 6 ? TBytes{0x02} : TBytes{0x15};
    EXPECT_EQ(h->Sent(), (std::vector<TBytes>{kToggle, next}));
    EXPECT_EQ(h->Com.SendTries(), round);
  }
  EXPECT_EQ(h->Com.PlusState(), TPlusState::Idle);
  // The report is raised by the first tick in Idle, not together with the NAK. Its code is the
  // number of tries, and the telegram stays queued.
  h->Tick();
  EXPECT_TRUE(h->Sent().empty());
  ASSERT_EQ(h->Reports.size(), 1u);
  EXPECT_EQ(h->Reports[0].Place, kPlaceSendFailedPlus);
  EXPECT_EQ(h->Reports[0].Code, 6u);
  EXPECT_EQ(h->Com.SendQueueCount(), 1u);
}

struct TTickRow {
  const char* Name;
  TPlusState From;
  int Queued;
  std::vector<TBytes> Writes;
  TPlusState To;
  // Counts intervals without an answer to the STX, to the toggle or to a telegram in block mode.
  std::int32_t ConnectTries = 0;
  // Counts failed deliveries. Silence after an ordinary telegram belongs here as well and not to
  // ConnectTries.
  std::int32_t SendTries = 0;
};

TEST(TickPlus, AnswersEveryRowOfTheTable) {
  using S = TPlusState;
  // In block mode silence and refusal lead to different repetitions: a tick repeats the telegram
  // with its BCC ending, while a NAK in the table above repeats it with the CRC.
  const TTickRow rows[] = {
      {"idle, nothing queued", S::Idle, 0, {}, S::Idle},
      {"block rx, nothing queued", S::BlockReceiving, 0, {}, S::Idle},
      {"block rx, own telegram", S::BlockReceiving, 1, {{0x02}}, S::AwaitingStxAck},
      {"stx ack", S::AwaitingStxAck, 1, {{0x02}}, S::AwaitingStxAck, 1},
      {"telegram ack", S::AwaitingTelegramAck, 1, {{0x15}}, S::Idle, 0, 1},
      {"toggle ack", S::AwaitingToggleAck, 1, {{0x02}}, S::AwaitingStxAck, 1},
      {"block tx, repeated with BCC", S::BlockSending, 2, {kTeleA}, S::BlockSending, 1},
      {"receiving", S::Receiving, 0, {{0x15}}, S::Idle},
      {"conflict", S::ConflictReceiving, 1, {{0x15}}, S::Idle},
  };
  for (const TTickRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto h = Enter(row.From, row.Queued);
    h->Tick();
    EXPECT_EQ(h->Sent(), row.Writes);
    EXPECT_EQ(h->Com.PlusState(), row.To);
    EXPECT_EQ(h->Com.ConnectTries(), row.ConnectTries);
    EXPECT_EQ(h->Com.SendTries(), row.SendTries);
    EXPECT_TRUE(h->Com.AnswerTimer().Enabled());
    // No tick removes a telegram from the queue; only the partner's answer can do that.
    EXPECT_EQ(h->Com.SendQueueCount(), static_cast<std::uint32_t>(row.Queued));
  }
}

TEST(TickPlus, OfflineStopsTheTimer) {
  TProtokollHarness h;
  h.Com.SetLink(&h.Link);
  // The connect event reaches the 3964R machine, which starts the timer. The component is not
  // switched on, so the change of procedure leaves the timer running while the block-mode machine
  // is still Offline.
  h.Com.SetProtokoll(TProtokoll::p3964R);
  h.Com.KorvModemComConnectEvent(nullptr);
  h.Com.SetProtokoll(TProtokoll::p3964RPlus);
  ASSERT_TRUE(h.Com.AnswerTimer().Enabled());
  h.Tick();
  EXPECT_FALSE(h.Com.AnswerTimer().Enabled());
  EXPECT_EQ(h.Com.PlusState(), TPlusState::Offline);
}

TEST(ProtokollPlus, OwnSeriesStartsWithBccThenUsesCrcAndEndsInIdleWithOneReadyEvent) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964RPlus);
  // A delay of 0 is a valid setting and must be written like any other, not taken to mean that
  // none is set.
  h.Com.SetP3964RPExtryDelayTime(0);
  h.Com.SetP3964RPBlockModeSendRequest(true);
  h.Queue({0x41});
  h.Queue({0x42});
  h.Queue({0x41, 0x10, 0x42});
  h.Receive(kDleOnly);  // STX answered: request block mode
  h.Receive(kDleOnly);  // accepted
  // The delays are written when block mode is accepted, once for the whole series and not for each
  // telegram.
  EXPECT_EQ(h.Link.DelayWrites, 1);
  EXPECT_EQ(h.Link.RtoExtraMs, 0u);
  EXPECT_EQ(h.Link.WtoExtraMs, 0u);
  // Each DLE from here on takes the acknowledged telegram off the queue and sends the next; the
  // one after the third telegram finds the queue empty.
  h.Receive(kDleOnly);
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Com.PlusState(), TPlusState::BlockSending);
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, kToggle, kTeleA, kTeleBCrc, kWorkedCrc}));
  EXPECT_EQ(h.Com.SendQueueCount(), 0u);
  EXPECT_EQ(h.Com.PlusState(), TPlusState::Idle);

  // No repetition from the empty queue; the end of the series is announced
  // once, one interval later.
  h.Tick();
  // The second tick makes sure that the announcement is not repeated.
  h.Tick();
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_EQ(h.ReadyEvents, 1);
  EXPECT_TRUE(h.Reports.empty());
}

TEST(ProtokollPlus, RefusedRequestLocksBlockModeUntilTheApplicationClearsTheLock) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964RPlus);
  h.Com.SetP3964RPBlockModeSendRequest(true);
  h.Queue({0x41});
  h.Receive(kDleOnly);
  h.Receive(kNakOnly);
  EXPECT_FALSE(h.Com.P3964RPBlockModeSendRequest());
  EXPECT_TRUE(h.Com.P3964RPBlockModeSendLock());
  // The tick in Idle starts again with STX. As the request is now cleared, the DLE brings out the
  // telegram itself and no second toggle.
  h.Tick();
  h.Receive(kDleOnly);
  EXPECT_EQ(h.Sent(), (std::vector<TBytes>{{0x02}, kToggle, {0x02}, kTeleA}));
  EXPECT_EQ(h.Com.PlusState(), TPlusState::AwaitingTelegramAck);

  // A request has no effect while the lock is set, so the application has to clear the lock first
  // and then ask again.
  h.Com.SetP3964RPBlockModeSendRequest(true);
  EXPECT_FALSE(h.Com.P3964RPBlockModeSendRequest());
  h.Com.SetP3964RPBlockModeSendLock(false);
  h.Com.SetP3964RPBlockModeSendRequest(true);
  EXPECT_TRUE(h.Com.P3964RPBlockModeSendRequest());
  // Setting the lock also withdraws a request that is already standing.
  h.Com.SetP3964RPBlockModeSendLock(true);
  EXPECT_FALSE(h.Com.P3964RPBlockModeSendRequest());
}

TEST(ProtokollPlus, ReceiveEndAndReceiveLockHoldOnlyInBlockReception) {
  TProtokollHarness h;
  h.Start(TProtokoll::p3964RPlus);
  // Ignored in Idle, as there is no series of the partner to end.
  h.Com.SetP3964RPBlockModeRecieveEnd(true);
  EXPECT_FALSE(h.Com.P3964RPBlockModeRecieveEnd());
  // The lock can be set in any state, but it asks for an end only while a series is being
  // received.
  h.Com.SetP3964RPBlockModeRecieveLock(true);
  EXPECT_TRUE(h.Com.P3964RPBlockModeRecieveLock());
  EXPECT_FALSE(h.Com.P3964RPBlockModeRecieveEnd());
  h.Com.SetP3964RPBlockModeRecieveLock(false);

  h.Receive(kStxOnly);
  h.Receive(kToggle);
  ASSERT_EQ(h.Com.PlusState(), TPlusState::BlockReceiving);
  h.Com.SetP3964RPBlockModeRecieveEnd(true);
  EXPECT_TRUE(h.Com.P3964RPBlockModeRecieveEnd());
  // Cleared first, so that the true below can only come from setting the lock.
  h.Com.SetP3964RPBlockModeRecieveEnd(false);
  h.Com.SetP3964RPBlockModeRecieveLock(true);
  EXPECT_TRUE(h.Com.P3964RPBlockModeRecieveEnd());
}

TEST(ProtokollPlus, EndingThePartnersSeriesSendsOwnTelegramsAndAnnouncesTheirEnd) {
  // With an end requested and a telegram of our own waiting, the partner's telegram is answered
  // with STX where DLE would be usual. It is still delivered.
  auto h = Enter(TPlusState::BlockReceiving, 1, {false, false, true});
  h->Receive(kTeleBCrc);
  // The first DLE answers that STX, the second acknowledges our telegram; one tick later the end
  // of the queue is announced.
  h->Receive(kDleOnly);
  h->Receive(kDleOnly);
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{{0x02}, kTeleA}));
  EXPECT_EQ(h->Com.SendQueueCount(), 0u);
  h->Tick();
  EXPECT_EQ(h->ReadyEvents, 1);
}

TEST(ProtokollPlus, ABlockReceptionEndsAtTheFirstQuietTick) {
  auto h = Enter(TPlusState::BlockReceiving, 0);
  h->Receive(kTeleACrc);
  // A repeated toggle within the series is acknowledged but delivers nothing, so three answers
  // stand against two data events. Both telegram endings are accepted.
  h->Receive(kToggle);
  h->Receive(kTeleB);
  EXPECT_EQ(h->Sent(), (std::vector<TBytes>{{0x10}, {0x10}, {0x10}}));
  EXPECT_EQ(h->DataEvents, 2);
  h->Tick();
  EXPECT_EQ(h->Com.PlusState(), TPlusState::Idle);
}

TEST(ProtokollPlus, BlockDelayIsWrittenOnlyWhenADelayDiffers) {
  // The property is 7, set by Enter. Equal values save the write, and a single differing one is
  // enough to cause it. Without a serial side nothing is written, although 0 differs from 7.
  struct TCase {
    bool HasSerial;
    std::uint32_t Rto, Wto;
    int Writes;
  } cases[] = {{true, 7, 7, 0}, {true, 7, 8, 1}, {true, 6, 7, 1}, {false, 0, 0, 0}};
  for (const TCase& c : cases) {
    auto h = Enter(TPlusState::Receiving, 0);
    h->Link.HasSerial = c.HasSerial;
    h->Link.RtoExtraMs = c.Rto;
    h->Link.WtoExtraMs = c.Wto;
    h->Receive(kToggle);
    EXPECT_EQ(h->Link.DelayWrites, c.Writes);
    // The toggle is acknowledged whether or not the delays had to be written.
    EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x10}});
  }
}

struct TLimitCase {
  const char* Name;
  TPlusState From;
  std::uint32_t Place;
  const char* Msg;
};

TEST(ProtokollPlus, UnansweredIntervalsEndInTheirReports) {
  const TLimitCase cases[] = {
      {"connection request", TPlusState::AwaitingStxAck, kPlaceNoStxAnswerPlus,
       "Keine Antwort auf Sendewunsch !"},
      {"block-mode request", TPlusState::AwaitingToggleAck, kPlaceNoToggleAnswer,
       "Keine Antwort auf ToggleBlock !"},
      {"block-mode telegram", TPlusState::BlockSending, kPlaceNoBlockAnswer, "Keine Antwort im Blockmodus !"},
  };
  for (const TLimitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto h = Enter(c.From, 1);
    // Two silent intervals only repeat the request or telegram; the third gives up. For the
    // toggle, the DLE that answers each new STX must not reset the count, or the limit of three
    // would never be reached.
    for (int interval = 1; interval < 3; ++interval) {
      h->Tick();
      // The block-mode request starts over from STX, which the partner answers.
      if (c.From == TPlusState::AwaitingToggleAck) h->Receive(kDleOnly);
      EXPECT_EQ(h->Com.PlusState(), c.From);
      EXPECT_TRUE(h->Reports.empty());
    }
    // Drops the repetitions, so that only what the third tick writes is compared.
    h->Sent();
    h->Tick();
    EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
    ASSERT_EQ(h->Reports.size(), 1u);
    EXPECT_EQ(h->Reports[0].Place, c.Place);
    EXPECT_EQ(h->Reports[0].Code, 3u);
    EXPECT_EQ(h->Reports[0].Msg, c.Msg);
    EXPECT_EQ(h->Reports[0].Noise, 0);
    EXPECT_EQ(h->Com.PlusState(), TPlusState::Idle);
    // Giving up also stops the timer, unlike an ordinary return to Idle. The telegram stays
    // queued, but no tick starts it again by itself.
    EXPECT_FALSE(h->Com.AnswerTimer().Enabled());
    EXPECT_EQ(h->Com.SendQueueCount(), 1u);
    // A failed series also withdraws the request for block mode.
    if (c.From == TPlusState::BlockSending) {
      EXPECT_FALSE(h->Com.P3964RPBlockModeSendRequest());
    }
  }
}

TEST(ProtokollPlus, GivingUpSendsNakBeforeAnApplicationThatSwitchesOffHearsOfIt) {
  // The application ends its run on this report by switching off; the NAK
  // must be on the line by then.
  auto h = Enter(TPlusState::BlockSending, 1);
  // Checks the order from inside the report: the timer must already be stopped when the
  // application is called, and the application may switch off right there.
  h->Com.OnErrorAbortEvent = [&](TObject*, std::uint32_t Place, std::uint32_t, const std::string&,
                                 std::uint8_t) {
    EXPECT_EQ(Place, kPlaceNoBlockAnswer);
    EXPECT_FALSE(h->Com.AnswerTimer().Enabled());
    h->Com.SetActive(false);
  };
  // Two ticks only repeat the telegram; the third, after the written blocks are dropped, gives up.
  h->Tick();
  h->Tick();
  h->Sent();
  h->Tick();
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
  EXPECT_FALSE(h->Com.Active());
  // Offline and not Idle: once the report has returned, the component must not overwrite the state
  // that the switch-off has set.
  EXPECT_EQ(h->Com.PlusState(), TPlusState::Offline);
}

TEST(ProtokollPlus, RejectedBlockTelegramIsRepeatedWithCrcThenGivenUpAndReportedWhenIdle) {
  auto h = Enter(TPlusState::BlockSending, 1);
  // Six refusals are each answered with a repetition, and only the seventh gives up. All the
  // repetitions carry the CRC, although the first sending had the BCC ending.
  for (int reject = 1; reject <= 6; ++reject) {
    h->Receive(kNakOnly);
    EXPECT_EQ(h->Sent(), std::vector<TBytes>{kTeleACrc});
  }
  h->Receive(kNakOnly);
  EXPECT_EQ(h->Sent(), std::vector<TBytes>{{0x15}});
  EXPECT_EQ(h->Com.PlusState(), TPlusState::Idle);
  EXPECT_FALSE(h->Com.P3964RPBlockModeSendRequest());
  EXPECT_TRUE(h->Reports.empty());
  // The refusal limit is reported from Idle on the next tick, whereas the limit for silence is
  // reported at once.
  h->Tick();
  EXPECT_TRUE(h->Sent().empty());
  ASSERT_EQ(h->Reports.size(), 1u);
  EXPECT_EQ(h->Reports[0].Place, kPlaceSendFailedPlus);
  EXPECT_EQ(h->Reports[0].Code, 6u);
  EXPECT_EQ(h->Reports[0].Msg, "Senden nicht erfolgreich !");
  // The undelivered telegram is kept, so the application can decide what becomes of it.
  EXPECT_EQ(h->Com.SendQueueCount(), 1u);
}

}  // namespace
}  // namespace quorlix::test
