// The protocol component's link over a real connection component, and the
// wiring of the protocol into that component's 19 events.
#include "KorvProtokollLink.h"

#include <utility>

#include "KorvEvents.h"
#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvSerialCom.h"

namespace quorlix {

namespace {

// Puts a modem component behind the link interface. Most calls pass straight through; receiving
// merges two sources of the modem, its clusters and its damage marks, so that the protocol's
// receive loop can poll one place. The extra delays are taken from the serial component below the
// modem, if it has one. Control in the other direction is set up by HookModemEvents: connect,
// disconnect, received data and transmit errors run protocol handlers, and the other fifteen
// events are passed on.
class TKorvModemLink final : public TKorvProtokollLink {
 public:
  explicit TKorvModemLink(TKorvModemCom& Modem) : Modem_(Modem) {}

  bool Connected() const override { return Modem_.Connected(); }
  void SetActive(bool Value) override { Modem_.SetActive(Value); }
  void SendData(const std::uint8_t* Data, std::uint32_t Count) override { Modem_.SendData(Data, Count); }
  // A damage mark counts as waiting input even with no cluster behind it; otherwise ReceiveFramed
  // would leave its loop without refusing the spoiled telegram.
  bool HasRxCluster() const override { return Modem_.RxClusterSize() > 0 || Modem_.RxDamageWaiting(); }
  bool RxClusterDamaged() const override { return Modem_.RxDamageWaiting(); }
  std::vector<std::uint8_t> TakeRxCluster() override {
    // The mark goes before any cluster, in step with RxClusterDamaged: when that returns true,
    // this call uses up the mark and leaves the clusters alone.
    if (Modem_.RxDamageWaiting()) {
      Modem_.TakeRxDamage();
      return {};
    }
    std::uint32_t size = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = Modem_.TakeRxCluster(size);
    if (!bytes) return {};
    return std::vector<std::uint8_t>(bytes.get(), bytes.get() + size);
  }
  // On false both outputs are left untouched, so a caller must check the result before reading
  // them, as ApplyBlockDelay does.
  bool ExtraDelays(std::uint32_t& RtoMs, std::uint32_t& WtoMs) const override {
    const TKorvSerialCom* serial = Modem_.KorvSerialCom();
    if (serial == nullptr) return false;
    RtoMs = serial->RTOExtraDelayTime();
    WtoMs = serial->WTOExtraDelayTime();
    return true;
  }
  void SetExtraDelays(std::uint32_t RtoMs, std::uint32_t WtoMs) override {
    TKorvSerialCom* serial = Modem_.KorvSerialCom();
    if (serial == nullptr) return;
    serial->SetRTOExtraDelayTime(RtoMs);
    serial->SetWTOExtraDelayTime(WtoMs);
  }

 private:
  TKorvModemCom& Modem_;
};

}  // namespace

std::unique_ptr<TKorvProtokollLink> MakeModemLink(TKorvModemCom& Modem) {
  return std::make_unique<TKorvModemLink>(Modem);
}

// Protokoll is weak and points to a pointer, so there are two ways for the target to be gone: the
// shared cell has expired, or it holds null.
void HookModemEvents(TKorvModemCom& Modem, std::weak_ptr<TKorvProtokollCom*> Protokoll) {
  // The events the protocol acts on go to its handlers.
  const THandledEvent<TKorvModemCom, TKorvProtokollCom> handled[] = {
      {&TKorvModemCom::OnConnectEvent, &TKorvProtokollCom::KorvModemComConnectEvent},
      {&TKorvModemCom::OnDisconnectEvent, &TKorvProtokollCom::KorvModemComDisconnectEvent},
      {&TKorvModemCom::OnDataRecieveEvent, &TKorvProtokollCom::KorvModemComDataRecieveEvent},
  };
  // The others it only re-publishes under its own names.
  const TRelayedEvent<TKorvModemCom, TKorvProtokollCom> relayed[] = {
      {&TKorvModemCom::OnComTxQueueEmptyEvent, &TKorvProtokollCom::OnComTxQueueEmptyEvent},
      {&TKorvModemCom::OnComComEvent, &TKorvProtokollCom::OnComComEvent},
      {&TKorvModemCom::OnComComStat, &TKorvProtokollCom::OnComComStat},
      {&TKorvModemCom::OnComBreakEvent, &TKorvProtokollCom::OnComBreakEvent},
      {&TKorvModemCom::OnComCTSEvent, &TKorvProtokollCom::OnComCTSEvent},
      {&TKorvModemCom::OnComDSREvent, &TKorvProtokollCom::OnComDSREvent},
      {&TKorvModemCom::OnComLineErrorEvent, &TKorvProtokollCom::OnComLineErrorEvent},
      {&TKorvModemCom::OnComRingEvent, &TKorvProtokollCom::OnComRingEvent},
      {&TKorvModemCom::OnComRLSDEvent, &TKorvProtokollCom::OnComRLSDEvent},
      {&TKorvModemCom::OnComRxClusterEvent, &TKorvProtokollCom::OnComRxClusterEvent},
      {&TKorvModemCom::OnComRxCharEvent, &TKorvProtokollCom::OnComRxCharEvent},
      {&TKorvModemCom::OnComRxEventCharEvent, &TKorvProtokollCom::OnComRxEventCharEvent},
      {&TKorvModemCom::OnComWriteDone, &TKorvProtokollCom::OnComWriteDone},
      {&TKorvModemCom::OnComProcessError, &TKorvProtokollCom::OnComProcessError},
      {&TKorvModemCom::OnDataSendEvent, &TKorvProtokollCom::OnModemDataSendEvent},
  };
  WireEvents(Modem, Protokoll, handled, relayed);
  // The lambda keeps only the weak pointer, so the modem's event does not prolong the life of the
  // cell.
  Modem.OnErrorTransmitEvent = [Protokoll](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                           const std::string& Msg, std::uint8_t Noise) {
    // The lock holds the cell during the call; with an expired cell or a null pointer the error is
    // dropped silently.
    if (const auto self = Protokoll.lock(); self && *self)
      (**self).KorvModemComErrorTransmitEvent(Sender, Place, Code, Msg, Noise);
  };
}

}  // namespace quorlix
