// Input the line marks as damaged, through the whole stack on a scripted
// serial device: a telegram with a damaged byte or a break is refused with
// NAK and not delivered, in one read or joined from fragments; a cleanly
// split telegram is joined and delivered once, without a NAK. Both 3964R and
// block mode receive a telegram the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "FakeSerialDeviceSupport.h"
#include "Framing3964R.h"
#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<std::uint8_t>;

constexpr char kStx = 0x02, kDle = 0x10, kNak = 0x15;

// A fragment of what the device sends, and how the line marked it.
struct TFragment {
  std::string Bytes;
  std::uint32_t Errors = 0;
};

class TDamageRig {
 public:
  explicit TDamageRig(TProtokoll Procedure) {
    auto device = std::make_unique<TFakeSerialDevice>();
    Line = device.get();
    Serial = std::make_unique<TKorvSerialCom>(&Owner, std::move(device));
    Serial->SetComPort("FAKE");
    Serial->SetRTOExtraDelayTime(1);  // each fragment ends its read
    Modem.SetKorvSerialCom(Serial.get());
    Modem.SetHearForConnect(false);
    Com.SetProtokoll(Procedure);
    Com.SetWaitForAnswer3964R(5000);
    Com.SetKorvModemCom(&Modem);
    Com.OnDataRecieveEvent = [this](TObject*) {
      while (Com.RxClusterSize() > 0) Delivered.push_back(Com.TakeRxCluster());
    };
    Com.SetActive(true);
  }
  ~TDamageRig() { Com.SetActive(false); }

  // The device's STX, and our answer to it.
  std::string Request() {
    const std::size_t before = Line->Writes().size();
    Line->Receive(std::string(1, kStx));
    PumpUntil([&] { return Line->Writes().size() > before; });
    return Answers(before);
  }
  // The fragments, each in a read of its own well within the character
  // delay time of the one before; then what we answered.
  std::string Send(const std::vector<TFragment>& Fragments) {
    const std::size_t before = Line->Writes().size();
    for (const TFragment& f : Fragments) {
      Line->Receive(f.Bytes, f.Errors);
      PumpFor(15ms);
    }
    // Long enough for a held start to be judged.
    PumpUntil([&] { return Line->Writes().size() > before; }, 2s);
    PumpFor(50ms);
    return Answers(before);
  }
  std::string Answers(std::size_t From) const {
    std::string all;
    const auto writes = Line->Writes();
    for (std::size_t i = From; i < writes.size(); ++i) all += writes[i];
    return all;
  }

  TObject Owner;
  TFakeSerialDevice* Line = nullptr;
  std::unique_ptr<TKorvSerialCom> Serial;
  TKorvModemCom Modem;
  TKorvProtokollCom Com;
  std::vector<TBytes> Delivered;
};

std::string AsText(const TBytes& Bytes) {
  return {Bytes.begin(), Bytes.end()};
}

TEST(KorvProtokollDamage, DamagedTelegramsAreRefusedAndCleanlySplitOnesJoined) {
  // 64 data bytes: framed, 67 bytes, the longest telegram of the device.
  TBytes data;
  for (int i = 0; i < 64; ++i) data.push_back(static_cast<std::uint8_t>(0x20 + i));
  const std::string telegram = AsText(Frame3964R(data));
  ASSERT_EQ(telegram.size(), 67u);
  std::vector<TFragment> bytewise;
  for (const char c : telegram) bytewise.push_back({std::string(1, c)});
  const std::string head = telegram.substr(0, 30);
  const std::string tail = telegram.substr(30);
  std::string spoiled = telegram;
  spoiled[12] = 0;  // the error character in place of a damaged byte

  const struct {
    const char* Name;
    std::vector<TFragment> Fragments;
    bool Refused;
  } cases[] = {
      {"in one read", {{telegram}}, false},
      {"in two fragments", {{head}, {tail}}, false},
      {"in 67 fragments", bytewise, false},
      // The usual glitch: a zero byte with a framing error ahead of the telegram.
      {"damaged zero before", {{std::string(1, '\0'), CE_FRAME}, {telegram}}, true},
      {"break inside", {{head}, {std::string(1, '\0'), CE_BREAK}, {tail}}, true},
      {"parity error inside one read", {{spoiled, CE_RXPARITY}}, true},
      {"damaged head, clean tail", {{head, CE_FRAME}, {tail}}, true},
      {"overrun in the tail", {{head}, {tail, CE_OVERRUN}}, true},
  };
  for (const TProtokoll procedure : {TProtokoll::p3964R, TProtokoll::p3964RPlus}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(procedure == TProtokoll::p3964R ? "3964R, " : "block mode, ") + c.Name);
      TDamageRig rig(procedure);
      ASSERT_EQ(rig.Request(), std::string(1, kDle));
      const std::string answer = rig.Send(c.Fragments);
      if (!c.Refused) {
        EXPECT_EQ(answer, std::string(1, kDle));
        ASSERT_EQ(rig.Delivered.size(), 1u);
        EXPECT_EQ(rig.Delivered[0], data);
        continue;
      }
      EXPECT_EQ(answer, std::string(1, kNak));
      EXPECT_TRUE(rig.Delivered.empty());
      // The device repeats its telegram, which is taken.
      ASSERT_EQ(rig.Request(), std::string(1, kDle));
      EXPECT_EQ(rig.Send({{telegram}}), std::string(1, kDle));
      ASSERT_EQ(rig.Delivered.size(), 1u);
      EXPECT_EQ(rig.Delivered[0], data);
    }
  }
}

// Damage after a telegram was taken belongs to no telegram; none waiting
// while the line is idle changes nothing either.
TEST(KorvProtokollDamage, DamageOutsideATelegramIsNoConcernOfOne) {
  TDamageRig rig(TProtokoll::p3964R);
  const std::string telegram = AsText(Frame3964R({0x41, 0x42}));
  rig.Line->Receive(std::string(1, '\0'), CE_BREAK);
  PumpFor(50ms);
  ASSERT_EQ(rig.Request(), std::string(1, kDle));
  EXPECT_EQ(rig.Send({{telegram}}), std::string(1, kDle));
  rig.Line->Receive(std::string(1, '\x7f'), CE_FRAME);
  PumpFor(100ms);
  EXPECT_EQ(rig.Answers(0).find(kNak), std::string::npos);
  ASSERT_EQ(rig.Delivered.size(), 1u);
  EXPECT_EQ(rig.Delivered[0], (TBytes{0x41, 0x42}));
}

}  // namespace
}  // namespace quorlix::test
