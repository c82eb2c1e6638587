// The protocol component's link over a real connection component, and the
// wiring of its 19 handlers into that component's events.
#include "KorvProtokollLink.h"

#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvSerialCom.h"

namespace quorlix {

namespace {

class TKorvModemLink final : public TKorvProtokollLink {
 public:
  explicit TKorvModemLink(TKorvModemCom& Modem) : Modem_(Modem) {}

  bool Connected() const override { return Modem_.Connected(); }
  void SetActive(bool Value) override { Modem_.SetActive(Value); }
  void SendData(const std::uint8_t* Data, std::uint32_t Count) override { Modem_.SendData(Data, Count); }
  bool HasRxCluster() const override { return Modem_.RxClusterSize() > 0; }
  std::vector<std::uint8_t> TakeRxCluster() override {
    std::uint32_t size = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = Modem_.TakeRxCluster(size);
    if (!bytes) return {};
    return std::vector<std::uint8_t>(bytes.get(), bytes.get() + size);
  }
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

void HookModemEvents(TKorvModemCom& Modem, std::weak_ptr<TKorvProtokollCom*> Protokoll) {
  // The handlers hold the protocol component weakly: a connection component
  // that outlives it then calls nothing.
  using THandler = void (TKorvProtokollCom::*)(TObject*);
  const auto bind = [&Protokoll](THandler Handler) -> TNotifyEvent {
    return [Protokoll, Handler](TObject* Sender) {
      if (const auto self = Protokoll.lock(); self && *self) ((**self).*Handler)(Sender);
    };
  };
  Modem.OnComTxQueueEmptyEvent = bind(&TKorvProtokollCom::KorvSerialComTxQueueEmptyEvent);
  Modem.OnComComEvent = bind(&TKorvProtokollCom::KorvSerialComComEvent);
  Modem.OnComComStat = bind(&TKorvProtokollCom::KorvSerialComComStat);
  Modem.OnComBreakEvent = bind(&TKorvProtokollCom::KorvSerialComBreakEvent);
  Modem.OnComCTSEvent = bind(&TKorvProtokollCom::KorvSerialComCTSEvent);
  Modem.OnComDSREvent = bind(&TKorvProtokollCom::KorvSerialComDSREvent);
  Modem.OnComLineErrorEvent = bind(&TKorvProtokollCom::KorvSerialComLineErrorEvent);
  Modem.OnComRingEvent = bind(&TKorvProtokollCom::KorvSerialComRingEvent);
  Modem.OnComRLSDEvent = bind(&TKorvProtokollCom::KorvSerialComRLSDEvent);
  Modem.OnComRxClusterEvent = bind(&TKorvProtokollCom::KorvSerialComRxClusterEvent);
  Modem.OnComRxCharEvent = bind(&TKorvProtokollCom::KorvSerialComRxCharEvent);
  Modem.OnComRxEventCharEvent = bind(&TKorvProtokollCom::KorvSerialComRxEventCharEvent);
  Modem.OnComWriteDone = bind(&TKorvProtokollCom::KorvSerialComWriteDone);
  Modem.OnComProcessError = bind(&TKorvProtokollCom::KorvSerialComProcessError);
  Modem.OnConnectEvent = bind(&TKorvProtokollCom::KorvModemComConnectEvent);
  Modem.OnDisconnectEvent = bind(&TKorvProtokollCom::KorvModemComDisconnectEvent);
  Modem.OnDataSendEvent = bind(&TKorvProtokollCom::KorvModemComDataSendEvent);
  Modem.OnDataRecieveEvent = bind(&TKorvProtokollCom::KorvModemComDataRecieveEvent);
  Modem.OnErrorTransmitEvent = [Protokoll](TObject* Sender, std::uint32_t Place, std::uint32_t Code,
                                           const std::string& Msg, std::uint8_t Noise) {
    if (const auto self = Protokoll.lock(); self && *self)
      (**self).KorvModemComErrorTransmitEvent(Sender, Place, Code, Msg, Noise);
  };
}

}  // namespace quorlix
