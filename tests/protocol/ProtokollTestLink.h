// A scripted line in place of the connection component: it records every
// write, holds the blocks a test wants the protocol to receive, and reports
// connect and disconnect like a direct line when switched. The fixture on top
// drives a TKorvProtokollCom through it and records the component's events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KorvProtokollCom.h"
#include "KorvProtokollLink.h"
#include "ReportSupport.h"

namespace quorlix {

// Readable state names in failure messages.
inline void PrintTo(TLinkState State, std::ostream* Out) {
  static const char* const names[] = {"Offline",          "Idle",           "AckingStx",
                                      "Receiving",        "AwaitingStxAck", "AwaitingTelegramAck",
                                      "ConflictReceiving"};
  *Out << names[static_cast<int>(State)];
}
inline void PrintTo(TPlusState State, std::ostream* Out) {
  static const char* const names[] = {"Offline",
                                      "Idle",
                                      "AckingStx",
                                      "Receiving",
                                      "BlockReceiving",
                                      "AwaitingStxAck",
                                      "AwaitingTelegramAck",
                                      "AwaitingToggleAck",
                                      "BlockSending",
                                      "ConflictReceiving"};
  *Out << names[static_cast<int>(State)];
}

}  // namespace quorlix

namespace quorlix::test {

using TBytes = std::vector<std::uint8_t>;

class TScriptedLink : public TKorvProtokollLink {
 public:
  bool Connected() const override { return IsConnected; }
  void SetActive(bool Value) override {
    ActiveWrites.push_back(Value);
    IsConnected = Value;
    if (Protokoll == nullptr) return;
    if (Value)
      Protokoll->KorvModemComConnectEvent(nullptr);
    else
      Protokoll->KorvModemComDisconnectEvent(nullptr);
  }
  void SendData(const std::uint8_t* Data, std::uint32_t Count) override {
    Written.emplace_back(Data, Data + Count);
    // A copy, so that the hook may replace itself.
    if (const auto hook = OnWrite) hook(Written.back());
  }
  bool HasRxCluster() const override { return !Incoming.empty(); }
  bool RxClusterDamaged() const override { return !Incoming.empty() && DamageAt.count(Taken) > 0; }
  TBytes TakeRxCluster() override {
    TBytes block = std::move(Incoming.front());
    Incoming.pop_front();
    ++Taken;
    return block;
  }
  // Input the line marked as damaged, after what waits now.
  void PushDamage() {
    DamageAt.insert(Taken + Incoming.size());
    Incoming.emplace_back();
  }
  bool ExtraDelays(std::uint32_t& RtoMs, std::uint32_t& WtoMs) const override {
    if (!HasSerial) return false;
    RtoMs = RtoExtraMs;
    WtoMs = WtoExtraMs;
    return true;
  }
  void SetExtraDelays(std::uint32_t RtoMs, std::uint32_t WtoMs) override {
    ++DelayWrites;
    RtoExtraMs = RtoMs;
    WtoExtraMs = WtoMs;
  }

  // Every write since the last call, one entry per write.
  std::vector<TBytes> TakeWritten() { return std::exchange(Written, {}); }

  TKorvProtokollCom* Protokoll = nullptr;  // receives connect/disconnect
  bool IsConnected = false;
  std::vector<bool> ActiveWrites;
  std::vector<TBytes> Written;
  std::function<void(const TBytes&)> OnWrite;
  std::deque<TBytes> Incoming;
  // Positions (counted over every block ever taken) of damage marks.
  std::set<std::size_t> DamageAt;
  std::size_t Taken = 0;
  bool HasSerial = true;
  std::uint32_t RtoExtraMs = 250;
  std::uint32_t WtoExtraMs = 250;
  int DelayWrites = 0;
};

// The component on a scripted line, with its three own events recorded.
struct TProtokollHarness {
  TProtokollHarness() {
    Link.Protokoll = &Com;
    Com.OnDataRecieveEvent = [this](TObject* Sender) {
      EXPECT_EQ(Sender, &Com);
      ++DataEvents;
      if (OnData) OnData();
    };
    Com.OnSuccessfulReadyEvent = [this](TObject* Sender) {
      EXPECT_EQ(Sender, &Com);
      ++ReadyEvents;
      if (OnReady) OnReady();
    };
    Com.OnErrorAbortEvent = [this](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                   const std::string& Msg, std::uint8_t Noise) {
      Reports.push_back({Sender, Place, Code, Msg, Noise});
    };
  }

  // Selects the procedure, wires the scripted line and switches on, which
  // reports the connection.
  void Start(TProtokoll Procedure) {
    Com.SetProtokoll(Procedure);
    Com.SetLink(&Link);
    Com.SetActive(true);
  }
  void Receive(TBytes Block) {
    Link.Incoming.push_back(std::move(Block));
    Com.KorvModemComDataRecieveEvent(nullptr);
  }
  // Two or more blocks waiting at once, announced by one notification.
  void ReceiveTogether(std::initializer_list<TBytes> Blocks) {
    for (const TBytes& block : Blocks) Link.Incoming.push_back(block);
    Com.KorvModemComDataRecieveEvent(nullptr);
  }
  void Tick() { Com.AnswerTimer().Fire(); }
  std::vector<TBytes> Sent() { return Link.TakeWritten(); }
  void Queue(const TBytes& Data) { Com.SendData(Data); }

  TScriptedLink Link;
  TKorvProtokollCom Com;
  int DataEvents = 0;
  int ReadyEvents = 0;
  std::vector<TReport> Reports;
  std::function<void()> OnData;
  std::function<void()> OnReady;
};

class ProtokollFixture : public ::testing::Test, public TProtokollHarness {};

inline const TBytes kStxOnly{0x02};
inline const TBytes kDleOnly{0x10};
inline const TBytes kNakOnly{0x15};
inline const TBytes kToggle{0x10, 0x03};

}  // namespace quorlix::test
