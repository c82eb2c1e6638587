// A connection component wired to a real serial component, on a
// pseudo-terminal pair or on a scripted line, with a trace of the events that
// reach the layer above.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FakeSerialDeviceSupport.h"
#include "KorvModemCom.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"
#include "ReportSupport.h"

namespace quorlix::test {

inline const std::string StampPattern = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d :)";

class TConnRig {
 public:
  // On a pseudo-terminal pair; the test holds the master end.
  TConnRig() : Pty(std::make_unique<TPtyPair>()), Serial(std::make_unique<TKorvSerialCom>(&Owner)) {
    Serial->SetComPort(Pty->DevicePath());
    Wire();
  }
  // On a scripted serial device, which the serial component owns; the test
  // drives it through Line.
  struct TScripted {};
  explicit TConnRig(TScripted) {
    auto device = std::make_unique<TFakeSerialDevice>();
    Line = device.get();
    Serial = std::make_unique<TKorvSerialCom>(&Owner, std::move(device));
    Serial->SetComPort("FAKE");
    Wire();
  }
  ~TConnRig() {
    Modem.reset();
    Serial.reset();
  }

  // The modem settings that keep switching on to exactly the dial command.
  void UseModem(bool hearForConnect) {
    Modem->SetAnschlussTyp(TAnschlussTyp::astModem);
    Modem->SetResetModem(false);
    Modem->SetHearForConnect(hearForConnect);
  }

  void Send(const std::string& bytes) {
    Modem->SendData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<std::uint32_t>(bytes.size()));
  }

  std::string Take() {
    std::uint32_t size = 0;
    auto bytes = Modem->TakeRxCluster(size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string();
  }

  // Log entries that begin with the given marker or prefix.
  std::vector<std::string> Entries(const std::string& start) const {
    std::vector<std::string> found;
    for (const auto& line : Modem->ProtokollLines())
      if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
  }

  std::size_t Count(const std::string& event) const {
    std::size_t n = 0;
    for (const auto& e : Trace) n += e == event ? 1 : 0;
    return n;
  }

  TObject Owner;
  std::unique_ptr<TPtyPair> Pty;
  TFakeSerialDevice* Line = nullptr;
  std::unique_ptr<TKorvSerialCom> Serial;
  std::unique_ptr<TKorvModemCom> Modem = std::make_unique<TKorvModemCom>(&Owner);
  std::vector<std::string> Trace;
  std::vector<TReport> Errors;

 private:
  void Wire() {
    // Short receive pause: one burst of the test becomes one block quickly.
    Serial->SetRTOExtraDelayTime(5);
    Modem->SetKorvSerialCom(Serial.get());
    auto note = [this](const char* name) { return [this, name](TObject*) { Trace.emplace_back(name); }; };
    Modem->OnConnectEvent = note("connect");
    Modem->OnDisconnectEvent = note("disconnect");
    Modem->OnDataSendEvent = note("sent");
    Modem->OnDataRecieveEvent = note("recv");
    Modem->OnComWriteDone = note("writedone");
    Modem->OnComRxClusterEvent = note("rxcluster");
    Modem->OnComRLSDEvent = note("rlsd");
    Modem->OnComProcessError = note("processerror");
    Modem->OnErrorTransmitEvent = [this](TObject* sender, std::uint32_t place, std::uint32_t code,
                                         const std::string& msg, std::uint8_t noise) {
      Trace.emplace_back("error");
      Errors.push_back({sender, place, code, msg, noise});
    };
  }
};

}  // namespace quorlix::test
