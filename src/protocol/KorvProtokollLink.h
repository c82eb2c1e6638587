// What the protocol component needs of the layer below it. In the program this
// is a TKorvModemCom reached through TKorvModemLink; tests and the fuzzer put a
// scripted line in its place (TKorvProtokollCom::SetLink) and then drive the
// component through its published handlers and its answer timer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quorlix {

class TKorvModemCom;
class TKorvProtokollCom;

class TKorvProtokollLink {
 public:
  TKorvProtokollLink() = default;
  TKorvProtokollLink(const TKorvProtokollLink&) = delete;
  TKorvProtokollLink& operator=(const TKorvProtokollLink&) = delete;
  virtual ~TKorvProtokollLink() = default;

  virtual bool Connected() const = 0;
  virtual void SetActive(bool Value) = 0;
  // Data is only read during the call.
  virtual void SendData(const std::uint8_t* Data, std::uint32_t Count) = 0;
  // True while a received block waits, whatever its size.
  virtual bool HasRxCluster() const = 0;
  // Removes the oldest received block; the caller owns the bytes.
  virtual std::vector<std::uint8_t> TakeRxCluster() = 0;
  // The oldest waiting entry stands for input that the line marked as
  // damaged (parity or framing error, break, overrun) and the connection
  // component dropped; TakeRxCluster takes it and returns no bytes. A line
  // that cannot mark damage (a pseudo-terminal, a raw network port) never
  // has one.
  virtual bool RxClusterDamaged() const { return false; }

  // The serial port's extra receive and write delays, which end a received
  // block and pace writes. Without a serial component below, ExtraDelays
  // returns false and setting them does nothing.
  virtual bool ExtraDelays(std::uint32_t& RtoMs, std::uint32_t& WtoMs) const = 0;
  virtual void SetExtraDelays(std::uint32_t RtoMs, std::uint32_t WtoMs) = 0;
};

// Creates the link over a connection component (which must outlive it).
std::unique_ptr<TKorvProtokollLink> MakeModemLink(TKorvModemCom& Modem);
// Connects the 19 events of Modem to the protocol component that Protokoll
// points to, its handlers or the events it re-publishes, replacing whatever
// was assigned there.
void HookModemEvents(TKorvModemCom& Modem, std::weak_ptr<TKorvProtokollCom*> Protokoll);

}  // namespace quorlix
