// libFuzzer target: the 3964R and block-mode machines of the protocol
// component, driven through its line seam. The input is a script of received
// blocks (random, or framed so that deep states are reached), timer ticks,
// queued telegrams, connection changes and property writes. After every step
// the invariants must hold: states stay valid, the send queue shrinks only by
// an acknowledgement and never on a tick, nothing is written while the line
// is not connected, every write is a control character, a block-mode request
// or a telegram with an intact ending, and every report is the component's
// own error or a forwarded one.
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "KorvPlaces.h"
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollLink.h"

namespace {

using namespace quorlix;
using TBytes = std::vector<std::uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

class TFuzzLink : public TKorvProtokollLink {
 public:
  bool Connected() const override { return IsConnected; }
  void SetActive(bool Value) override {
    IsConnected = Value;
    if (Value)
      Protokoll->KorvModemComConnectEvent(nullptr);
    else
      Protokoll->KorvModemComDisconnectEvent(nullptr);
  }
  void SendData(const std::uint8_t* Data, std::uint32_t Count) override {
    Check(IsConnected);
    const std::span<const std::uint8_t> block(Data, Count);
    const bool control = Count == 1 && (Data[0] == kStx || Data[0] == kDle || Data[0] == kNak);
    const bool toggle = Count == 2 && Data[0] == kDle && Data[1] == kEtx;
    Check(control || toggle || HasBccEnding(block) || HasCrc32Ending(block));
  }
  bool HasRxCluster() const override { return !Incoming.empty(); }
  bool RxClusterDamaged() const override { return !Damaged.empty() && Damaged.front(); }
  TBytes TakeRxCluster() override {
    TBytes block = std::move(Incoming.front());
    Incoming.pop_front();
    Damaged.pop_front();
    Judged = block;  // the last one taken is the one judged
    return block;
  }
  // A block, or (Damage) a mark of damaged input the line dropped.
  void Push(TBytes Block, bool Damage = false) {
    Incoming.push_back(Damage ? TBytes{} : std::move(Block));
    Damaged.push_back(Damage);
  }
  bool ExtraDelays(std::uint32_t& RtoMs, std::uint32_t& WtoMs) const override {
    RtoMs = WtoMs = Delay;
    return true;
  }
  void SetExtraDelays(std::uint32_t RtoMs, std::uint32_t WtoMs) override {
    Check(RtoMs == WtoMs);
    Delay = RtoMs;
  }

  TKorvProtokollCom* Protokoll = nullptr;
  bool IsConnected = false;
  std::deque<TBytes> Incoming;
  std::deque<bool> Damaged;
  TBytes Judged;
  std::uint32_t Delay = 250;
};

class TScript {
 public:
  TScript(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
  bool More() const { return Pos_ < Size_; }
  std::uint8_t Byte() { return Pos_ < Size_ ? Data_[Pos_++] : 0; }
  TBytes Bytes(std::size_t MaxCount) {
    TBytes out(Byte() % (MaxCount + 1));
    for (auto& b : out) b = Byte();
    return out;
  }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t Pos_ = 0;
};

bool ValidStates(const TKorvProtokollCom& Com) {
  return static_cast<int>(Com.LinkState()) <= static_cast<int>(TLinkState::ConflictReceiving) &&
         static_cast<int>(Com.PlusState()) <= static_cast<int>(TPlusState::ConflictReceiving);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The answer timer is a Qt timer; it needs an application object.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TScript script(Data, Size);
  TFuzzLink link;
  TKorvProtokollCom com;
  link.Protokoll = &com;
  const std::uint8_t setup = script.Byte();
  com.SetProtokoll((setup & 1) != 0 ? TProtokoll::p3964RPlus : TProtokoll::p3964R);
  com.SetP3964RPBlockModeSendRequest((setup & 2) != 0);
  com.SetP3964RPBlockModeRecieveLock((setup & 4) != 0);
  const bool reenter = (setup & 8) != 0;
  com.SetLink(&link);
  com.SetActive(true);

  // Handlers that call back into the component, as the application does;
  // what they queue is counted so that the queue check still holds.
  std::uint32_t added = 0;
  com.OnDataRecieveEvent = [&](TObject*) {
    if (!reenter) return;
    // Also raised for a telegram without data, with nothing queued.
    const TBytes taken = com.TakeRxCluster();
    if (taken.empty() || taken.size() % 3 != 0) return;
    com.SendData(taken);
    ++added;
  };
  com.OnSuccessfulReadyEvent = [&](TObject*) {
    if (!reenter) return;
    com.SendString("R");
    ++added;
  };
  com.OnErrorAbortEvent = [&](TObject* Sender, std::uint32_t Place, std::uint32_t, const std::string& Msg,
                              std::uint8_t Noise) {
    Check(Sender == &com && Noise == 0 && !Msg.empty());
    Check(PlaceMeaning(Place) == TPlaceMeaning::pmLinkFailure || Place == kPlaceShortWrite);
  };

  // Bytes received since the component last held no split start: no
  // telegram it unpacks can be longer than the most of these.
  std::size_t sinceNothingHeld = 0;
  std::size_t longestSpan = 0;
  while (script.More()) {
    if (com.HeldSize() == 0) sinceNothingHeld = 0;
    const std::uint32_t queuedBefore = com.SendQueueCount();
    added = 0;
    bool mayShrink = false;
    bool judges = false;
    const std::uint8_t op = script.Byte();
    switch (op % 12) {
      case 0:
      case 1:
        com.AnswerTimer().Fire();
        break;
      case 2:  // one random block, or input the line marked as damaged
        link.Push(script.Bytes(24), (op & 0x40) != 0);
        judges = true;
        break;
      case 3:  // several blocks waiting at once
        for (int i = 0, n = 2 + script.Byte() % 3; i < n; ++i) link.Push(script.Bytes(8));
        judges = true;
        break;
      case 4: {  // a control character or a block-mode request
        static const TBytes controls[] = {{kStx}, {kDle}, {kNak}, {kDle, kEtx}, {kDle, kStx}};
        link.Push(controls[script.Byte() % 5]);
        judges = true;
        break;
      }
      case 5:  // a well-formed telegram with either ending
        link.Push((op & 0x80) != 0 ? WithCrc32Ending(Frame3964R(script.Bytes(16)))
                                   : Frame3964R(script.Bytes(16)));
        judges = true;
        break;
      case 6:
        com.SendData(script.Bytes(16));
        break;
      case 7:
        link.SetActive(!link.IsConnected);
        break;
      case 8: {
        const std::uint8_t which = script.Byte();
        const bool value = (which & 0x10) != 0;
        switch (which % 4) {
          case 0:
            com.SetP3964RPBlockModeSendRequest(value);
            break;
          case 1:
            com.SetP3964RPBlockModeSendLock(value);
            break;
          case 2:
            com.SetP3964RPBlockModeRecieveEnd(value);
            break;
          case 3:
            com.SetP3964RPBlockModeRecieveLock(value);
            break;
        }
        Check(!com.P3964RPBlockModeSendLock() || !com.P3964RPBlockModeSendRequest());
        break;
      }
      case 9:
        com.TakeRxCluster();
        break;
      case 10:
        com.SetActive(!com.Active());
        break;
      case 11:  // the line drops without the connection component noticing
        link.IsConnected = !link.IsConnected;
        break;
    }
    if (judges) {
      for (const TBytes& block : link.Incoming) sinceNothingHeld += block.size();
      longestSpan = std::max(longestSpan, sinceNothingHeld);
      com.KorvModemComDataRecieveEvent(nullptr);
      Check(link.Incoming.empty());
      // Only the partner's DLE, or its STX that interrupts a block series,
      // removes a telegram, and only the one in transmission.
      mayShrink = FirstByteIs(link.Judged, kDle) || IsOnly(link.Judged, kStx);
    }
    Check(ValidStates(com));
    if (op % 12 != 6 && op % 12 != 10) {
      const std::uint32_t expected = queuedBefore + added;
      Check(com.SendQueueCount() == expected || (mayShrink && com.SendQueueCount() + 1 == expected));
    }
    // Unpacking never yields more than was received, and a split start
    // never grows past its bound.
    Check(com.RxClusterSize() <= longestSpan);
    Check(com.HeldSize() <= TKorvProtokollCom::kMaxHeldBytes);
  }
  return 0;
}
