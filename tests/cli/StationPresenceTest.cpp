// The station's presence look-out on a pseudo-terminal that plays the
// gateway: it sends a bare STX and nothing else, takes a DLE (or the
// gateway's own STX) as presence, and lets the receiver's character delay
// run out before its next STX. On a scripted line: the presence lines. It
// borrows the flash run's serial component, whose handlers hear nothing of
// it and are theirs again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "FakeSerialDeviceSupport.h"
#include "KorvSerialDevice.h"
#include "PtySupport.h"
#include "StationPresence.h"

namespace quorlix {
namespace {

using test::PumpUntil;
using test::TFakeSerialDevice;
using test::TPtyPair;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kNak = 0x15;
// The published procedure's character delay: a receiver that got STX and
// answered DLE waits this long for the telegram before it gives up.
constexpr std::chrono::milliseconds kCharacterDelay{220};

// The flash run's serial component for a port, as the station shares it.
struct TSharedPort {
  explicit TSharedPort(const std::string& Path) : Com(nullptr) { Com.SetComPort(Path); }
  TSharedPort(const std::string& Path, std::unique_ptr<TFakeSerialDevice> Device)
      : Device(Device.get()), Com(nullptr, std::move(Device)) {
    Com.SetComPort(Path);
  }
  TFakeSerialDevice* Device = nullptr;
  TKorvSerialCom Com;
};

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
  TSharedPort port(pty.DevicePath());
  TStationPresence presence(port.Com, TPresenceMode::pmPing);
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
  TSharedPort port(pty.DevicePath());
  TStationPresence presence(port.Com, TPresenceMode::pmPing);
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
    TSharedPort port(pty.DevicePath());
    TStationPresence presence(port.Com, TPresenceMode::pmPing);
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
  TSharedPort port("/dev/quorlix-no-such-port");
  TStationPresence presence(port.Com, TPresenceMode::pmPing);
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

TEST(StationPresence, TheRunsHandlersHearNothingOfTheLookOutAndAreTheirsAgainAfterIt) {
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TSharedPort port(pty.DevicePath());
  int runHeard = 0;
  port.Com.OnRxClusterEvent = [&](TObject*) { ++runHeard; };
  port.Com.OnProcessError = [&](TObject*, std::uint32_t, std::uint32_t, const std::string&, std::uint8_t) {
    ++runHeard;
  };
  TStationPresence presence(port.Com, TPresenceMode::pmPing);
  presence.Start();
  ASSERT_EQ(NextBytes(presence, pty, 1), std::vector<std::uint8_t>{kStx});
  pty.Write(std::vector<std::uint8_t>{kDle});
  ASSERT_TRUE(PumpUntil([&] {
    presence.Poll();
    return presence.LastSeen().has_value();
  }));
  presence.Stop();
  EXPECT_EQ(runHeard, 0) << "the gateway's DLE reached the run's components";
  EXPECT_FALSE(port.Com.Active()) << "the run opens the port itself";
  // The run's own session on the same component: its handlers hear it again.
  port.Com.SetActive(true);
  ASSERT_TRUE(port.Com.Active());
  pty.Write(std::vector<std::uint8_t>{0x55});
  EXPECT_TRUE(PumpUntil([&] { return runHeard > 0; }));
  port.Com.SetActive(false);
}

// A presence line: on is a gateway, off is none; the other lines say nothing.
TEST(StationPresence, APresenceLineIsTheGatewayAndNoOtherLineCounts) {
  struct TCase {
    TPresenceMode Mode;
    std::uint32_t Line;
  };
  const TCase cases[] = {{TPresenceMode::pmDsr, MS_DSR_ON},
                         {TPresenceMode::pmCts, MS_CTS_ON},
                         {TPresenceMode::pmDcd, MS_RLSD_ON},
                         {TPresenceMode::pmRi, MS_RING_ON}};
  constexpr std::uint32_t kAll = MS_DSR_ON | MS_CTS_ON | MS_RLSD_ON | MS_RING_ON;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    TSharedPort port("/dev/fake", std::make_unique<TFakeSerialDevice>());
    TStationPresence presence(port.Com, c.Mode);
    port.Device->SetModemStatus(kAll & ~c.Line);
    presence.Start();
    const auto poll = [&](auto Done) {
      return PumpUntil([&] {
        presence.Poll();
        return Done();
      });
    };
    ASSERT_TRUE(poll([&] { return presence.MissingSince().has_value(); }));
    EXPECT_FALSE(presence.LastSeen().has_value()) << "another line counted";
    port.Device->SetModemStatus(c.Line);
    ASSERT_TRUE(poll([&] { return presence.LastSeen().has_value(); }));
    EXPECT_FALSE(presence.MissingSince().has_value());
    const auto seen = *presence.LastSeen();
    port.Device->SetModemStatus(kAll & ~c.Line);
    ASSERT_TRUE(poll([&] { return presence.MissingSince().has_value(); }));
    EXPECT_EQ(*presence.LastSeen(), seen);
    // A line never sends: the gateway hears nothing of the look-out.
    EXPECT_TRUE(port.Device->Writes().empty());
  }
}

}  // namespace
}  // namespace quorlix
