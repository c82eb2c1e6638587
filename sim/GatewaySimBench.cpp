// The simulator's side of the bench (--devices): a fresh gateway for each
// place on the bench, the version a flashed one answers with while it stays,
// and the host's bytes that reached no gateway.
#include <algorithm>

#include "GatewaySim.h"

namespace quorlix::sim {

namespace {

constexpr std::size_t kDroppedShown = 16;

}  // namespace

void TGatewaySim::WireBench() {
  Bench_->Log = [this](const std::string& line) { Log(line); };
  Bench_->OnNextDevice = [this](std::uint32_t number) {
    Device_ = TGatewayDevice(BenchDeviceOptions(Options_, number));
    RestartDue_ = false;
    RestartUntil_.reset();
    RestartDropped_ = 0;
  };
  // What the gateway holds when it leaves the bench, whatever happened after its write.
  Bench_->OnTakenAway = [this] { Log(Device_.DumpFlash()); };
}

void TGatewaySim::BenchAfterTelegram() {
  const std::optional<std::uint8_t> result = Device_.TakeEndResult();
  if (!result) return;
  if (*result == kEndWritten) {
    // The firmware took: its first two bytes are the version from now on.
    Device_.SetVersion(Device_.Flash()[0], Device_.Flash()[1]);
    Log("answers with version " + VersionText(Device_.Flash()[0], Device_.Flash()[1]) + " from now on");
  } else {
    Log("keeps its version: the write ended with " + HexBytes({*result}));
  }
  Bench_->FlashEnded(EventTime_);
}

std::optional<TSimTime> TGatewaySim::BenchDue() const {
  // Never taken out in the middle of a telegram.
  if (!Bench_ || !Link_.Quiet()) return std::nullopt;
  return Bench_->Deadline();
}

void TGatewaySim::LogDropped() {
  if (Dropped_.empty()) return;
  const TBytes shown(Dropped_.begin(), Dropped_.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(Dropped_.size(), kDroppedShown)));
  Log(std::string(Bench_->State() == TBenchState::Empty ? "no gateway" : "away") + ", dropped " +
      std::to_string(Dropped_.size()) + " bytes: " + HexBytes(shown) +
      (Dropped_.size() > shown.size() ? " ..." : ""));
  Dropped_.clear();
}

std::string TGatewaySim::BenchDescription() const {
  if (!Options_.Devices) return {};
  return ", devices " + std::to_string(*Options_.Devices) + ", stay " + std::to_string(Options_.StayMs) +
         " ms, away " + std::to_string(Options_.AwayMs) + " ms";
}

}  // namespace quorlix::sim
