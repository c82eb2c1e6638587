// The protocol's byte work on one block telegram of the flash run (67 bytes):
// framing for the send queue, checking and unpacking a received telegram (as
// the codec alone and as the component's whole receive step), and the two
// checksums. Each reports bytes per second of telegram data.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdint>
#include <deque>
#include <vector>

#include "KorvAlgorithmen.h"
#include "KorvProtokollCom.h"
#include "KorvProtokollFraming.h"
#include "KorvProtokollLink.h"

namespace {

using namespace quorlix;
using TBytes = std::vector<std::uint8_t>;

// A 67-byte telegram whose data holds every control character, DLE four
// times, as the shipped images do.
TBytes BlockTelegram() {
  TBytes data(67);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 1);
  data[5] = data[20] = data[40] = data[66] = kDle;
  data[6] = kStx;
  data[7] = kEtx;
  return data;
}

void Frame(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  for (auto _ : state) {
    TBytes framed = Frame3964R(data);
    benchmark::DoNotOptimize(framed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Frame);

void Unframe(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  const TBytes framed = Frame3964R(data);
  for (auto _ : state) {
    TBytes block = framed;
    const bool valid = HasBccEnding(block);
    block.resize(block.size() - kBccEndingSize);
    const bool intact = UndoubleDle(block);
    benchmark::DoNotOptimize(valid && intact);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Unframe);

void UnframeCrc32Ending(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  const TBytes framed = WithCrc32Ending(Frame3964R(data));
  for (auto _ : state) {
    TBytes block = framed;
    const bool valid = HasCrc32Ending(block);
    block.resize(block.size() - kCrc32EndingSize);
    const bool intact = UndoubleDle(block);
    benchmark::DoNotOptimize(valid && intact);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(UnframeCrc32Ending);

// A line that hands the component one block at a time and forgets writes.
class TBenchLink : public TKorvProtokollLink {
 public:
  bool Connected() const override { return true; }
  void SetActive(bool) override {}
  void SendData(const std::uint8_t*, std::uint32_t) override {}
  bool HasRxCluster() const override { return !Incoming.empty(); }
  TBytes TakeRxCluster() override {
    TBytes block = std::move(Incoming.front());
    Incoming.pop_front();
    return block;
  }
  bool ExtraDelays(std::uint32_t&, std::uint32_t&) const override { return false; }
  void SetExtraDelays(std::uint32_t, std::uint32_t) override {}

  std::deque<TBytes> Incoming;
};

// The component's receive path for one telegram: the partner's STX, then
// the telegram, judged, acknowledged, unpacked, queued and taken.
void ReceiveStep(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  const TBytes framed = Frame3964R(data);
  TBenchLink link;
  TKorvProtokollCom com;
  com.SetProtokoll(TProtokoll::p3964R);
  com.SetLink(&link);
  com.KorvModemComConnectEvent(nullptr);
  for (auto _ : state) {
    link.Incoming.push_back({kStx});
    com.KorvModemComDataRecieveEvent(nullptr);
    link.Incoming.push_back(framed);
    com.KorvModemComDataRecieveEvent(nullptr);
    TBytes taken = com.TakeRxCluster();
    benchmark::DoNotOptimize(taken.data());
  }
  if (com.LinkState() != TLinkState::Idle) state.SkipWithError("the telegram was not accepted");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(ReceiveStep);

void Crc32(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32Block(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc32);

void Crc16(benchmark::State& state) {
  const TBytes data = BlockTelegram();
  for (auto _ : state) benchmark::DoNotOptimize(Crc16Block(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc16);

}  // namespace

int main(int argc, char** argv) {
  // The component's answer timer is a Qt timer.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
