// The device behind every serial component: a network port for a network
// name, the terminal device for any other name.
#include "KorvPortDevice.h"

#include <atomic>
#include <utility>

#include "KorvNetworkDevice.h"
#include "KorvTermiosDevice.h"

namespace quorlix {

namespace {

// Opens whichever kind of device the name asks for. Both kinds stay alive
// with the component, so its worker never sees a device go away under it.
class TPortDevice final : public TKorvSerialDevice {
 public:
  TPortDevice() : Terminal_(CreateTermiosSerialDevice()), Current_(Terminal_.get()) {}

  std::uint32_t Open(const TPortAddress& port) override {
    if (Dev()->IsOpen()) return ERROR_ACCESS_DENIED;
    Choose(port);
    return Dev()->Open(port);
  }
  bool Prepare(const TPortAddress& port, std::function<void()> Done) override {
    if (Dev()->IsOpen()) return false;
    Choose(port);
    return Dev()->Prepare(port, std::move(Done));
  }
  void CancelPrepare() override {
    if (Network_) Network_->CancelPrepare();
  }
  std::string PeerText() const override { return Dev()->PeerText(); }
  std::string FaultDetail() const override { return Dev()->FaultDetail(); }
  bool IsOpen() const override { return Dev()->IsOpen(); }
  std::uint32_t Close() override { return Dev()->Close(); }
  std::uint32_t Setup(std::uint32_t rx, std::uint32_t tx) override { return Dev()->Setup(rx, tx); }
  std::uint32_t GetState(TKorvDcb& dcb) override { return Dev()->GetState(dcb); }
  std::uint32_t SetState(const TKorvDcb& dcb) override { return Dev()->SetState(dcb); }
  std::uint32_t SetWriteTimeout(std::uint32_t ms) override { return Dev()->SetWriteTimeout(ms); }
  std::uint32_t SetEventMask(std::uint32_t mask) override { return Dev()->SetEventMask(mask); }
  std::uint32_t SetLine(TKorvLine line, bool on) override { return Dev()->SetLine(line, on); }
  std::uint32_t SetBreak(bool on) override { return Dev()->SetBreak(on); }
  std::uint32_t Purge(std::uint32_t flags) override { return Dev()->Purge(flags); }
  std::uint32_t DrainOutput() override { return Dev()->DrainOutput(); }
  std::uint32_t ModemStatus(std::uint32_t& status) override { return Dev()->ModemStatus(status); }
  std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) override {
    return Dev()->ClearError(errors, stat);
  }
  std::chrono::steady_clock::time_point InQueueSince() const override { return Dev()->InQueueSince(); }
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    return Dev()->Read(buffer, count, got);
  }
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override {
    return Dev()->Write(data, count, written);
  }
  std::uint32_t WriteResult(std::uint32_t& written) override { return Dev()->WriteResult(written); }
  std::uint32_t TakeEvents(std::uint32_t& mask) override { return Dev()->TakeEvents(mask); }
  std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) override {
    return Dev()->TakeEventsAndStatus(mask, modemStatus);
  }
  std::uint32_t Wait(std::chrono::microseconds timeout) override { return Dev()->Wait(timeout); }
  void Wake() override { Dev()->Wake(); }
  int OpenErrno() const override { return Dev()->OpenErrno(); }

 private:
  TKorvSerialDevice* Dev() const { return Current_.load(); }
  void Choose(const TPortAddress& port) {
    if (port.IsNetwork()) {
      if (!Network_) Network_ = CreateNetworkSerialDevice();
      Current_ = Network_.get();
    } else {
      Current_ = Terminal_.get();
    }
  }

  std::unique_ptr<TKorvSerialDevice> Terminal_;
  std::unique_ptr<TKorvSerialDevice> Network_;
  // Changes only in Open and Prepare, while the port is closed and the worker
  // idle; Wake may come from either thread at any time.
  std::atomic<TKorvSerialDevice*> Current_;
};

}  // namespace

std::unique_ptr<TKorvSerialDevice> CreateSerialDevice() {
  return std::make_unique<TPortDevice>();
}

}  // namespace quorlix
