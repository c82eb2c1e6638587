// The station's presence look-out on a pseudo-terminal that plays the
// gateway: it sends a bare STX and nothing else, takes a DLE (or the
// gateway's own STX) as presence, and lets the receiver's character delay
// run out before its next STX.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "PtySupport.h"
#include "StationPresence.h"

namespace quorlix {
namespace {

using test::PumpUntil;
using test::TPtyPair;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kNak = 0x15;
// The published procedure's character delay: a receiver that got STX and
// answered DLE waits this long for the telegram before it gives up.
constexpr std::chrono::milliseconds kCharacterDelay{220};

// Pumps the event loop and polls the look-out as the station does.
std::vector<std::uint8_t> NextBytes(TStationPresence& Presence, TPtyPair& Pty, std::size_t Count) {
  std::vector<std::uint8_t> got;
  PumpUntil(
      [&] {
        Presence.Poll();
        const auto more = Pty.Read(Pty.Pending(), std::chrono::milliseconds(0));
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= Count;
      },
      std::chrono::seconds(10));
  return got;
}

TEST(StationPresence, ASilentLineHearsOnlyBareStxs) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TStationPresence presence(pty.DevicePath(), TPresenceMode::pmPing);
  presence.Start();
  const auto bytes = NextBytes(presence, pty, 5);
  ASSERT_GE(bytes.size(), 5u);
  // Never a telegram, so never the flash-mode request: STX alone, again and again.
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kStx; }));
  EXPECT_FALSE(presence.LastSeen().has_value());
  EXPECT_TRUE(presence.Unusable().empty()) << presence.Unusable();
}

TEST(StationPresence, AGatewaysDleIsPresenceAndItsReceiverIsLeftToGiveUp) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TStationPresence presence(pty.DevicePath(), TPresenceMode::pmPing);
  presence.Start();
  ASSERT_EQ(NextBytes(presence, pty, 1), std::vector<std::uint8_t>{kStx});
  pty.Write(std::vector<std::uint8_t>{kDle});
  const auto answeredAt = Clock::now();
  ASSERT_TRUE(PumpUntil([&] {
    presence.Poll();
    return presence.LastSeen().has_value();
  }));
  // The receiver now waits for a telegram: the station sends nothing until
  // it has given up, and then STX alone again (its NAK changes nothing).
  pty.Write(std::vector<std::uint8_t>{kNak});
  const auto next = NextBytes(presence, pty, 1);
  EXPECT_GE(Clock::now() - answeredAt, kCharacterDelay);
  EXPECT_EQ(next, std::vector<std::uint8_t>{kStx});
}

TEST(StationPresence, WhatCountsAsAGatewayAndWhatTheStationSendsBack) {
  struct TCase {
    const char* Name;
    std::uint8_t Reply;
    bool Present;
    std::vector<std::uint8_t> Answer;  // what the station sends back before its next STX
  };
  const std::vector<TCase> cases = {
      {"DLE: a receiver ready for a telegram", kDle, true, {}},
      // The gateway wants to send: a receiver that takes nothing answers NAK.
      {"the gateway's own STX", kStx, true, {kNak}},
      {"a NAK alone", kNak, false, {}},
      {"noise", 0x55, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TStationPresence presence(pty.DevicePath(), TPresenceMode::pmPing);
    presence.Start();
    ASSERT_EQ(NextBytes(presence, pty, 1), std::vector<std::uint8_t>{kStx});
    pty.Write(std::vector<std::uint8_t>{c.Reply});
    std::vector<std::uint8_t> expected = c.Answer;
    expected.push_back(kStx);
    EXPECT_EQ(NextBytes(presence, pty, expected.size()), expected);
    EXPECT_EQ(presence.LastSeen().has_value(), c.Present);
  }
}

TEST(StationPresence, APortThatCannotBeOpenedIsUnusableNotAbsentAndIsTriedAgain) {
  TStationPresence presence("/dev/quorlix-no-such-port", TPresenceMode::pmPing);
  presence.Start();
  ASSERT_TRUE(PumpUntil([&] {
    presence.Poll();
    return !presence.Unusable().empty();
  }));
  EXPECT_EQ(presence.Pings(), 0u);
  EXPECT_FALSE(presence.LastSeen().has_value());
  // Stopping and starting again (after a flash run, say) keeps trying.
  presence.Stop();
  presence.Start();
  PumpUntil(
      [&] {
        presence.Poll();
        return false;
      },
      std::chrono::milliseconds(200));
  EXPECT_FALSE(presence.Unusable().empty());
}

}  // namespace
}  // namespace quorlix
