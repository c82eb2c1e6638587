// The simulator against the project's own component stack (serial, connection,
// 3964R protocol) over its pseudo-terminal: the two independently written
// sides of the procedure must agree, and every fault must show at the host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FirmwareImage.h"
#include "KorvModemCom.h"
#include "KorvProtokollCom.h"
#include "KorvSerialCom.h"
#include "PtySupport.h"
#include "SimRawHost.h"
#include "SimSupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

// One component stack wired as the flash run wires it.
class TStack {
 public:
  explicit TStack(const std::string& port) : Serial(nullptr), Modem(nullptr), Protocol(nullptr) {
    Serial.SetComPort(port);
    Serial.SetRTOExtraDelayTime(2);
    Serial.SetWTOExtraDelayTime(2);
    Serial.SetXTOAuto(false);
    Modem.SetKorvSerialCom(&Serial);
    Modem.SetHearForConnect(false);
    Modem.SetResetModem(false);
    Modem.SetRxDCharTime(0);
    Modem.SetMaxProtokollAnzahl(0);
    Protocol.SetKorvModemCom(&Modem);
    Protocol.SetProtokoll(TProtokoll::p3964R);
    Protocol.SetWaitForAnswer3964R(2000);
    Protocol.OnDataRecieveEvent = [this](TObject*) {
      while (Protocol.RxClusterSize() > 0) {
        Received.push_back(Protocol.TakeRxCluster());
        if (OnTelegram) OnTelegram(Received.back());
      }
    };
    Protocol.OnSuccessfulReadyEvent = [this](TObject*) { ++Ready; };
    Protocol.OnErrorAbortEvent = [this](TObject*, std::uint32_t place, std::uint32_t code, const std::string&,
                                        std::uint8_t) { Errors.emplace_back(place, code); };
  }
  ~TStack() {
    Protocol.SetActive(false);
    Serial.SetActive(false);
    Modem.SetActive(false);
  }
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  void Start() {
    Modem.SetActive(true);
    Protocol.SetActive(true);
  }
  void Send(const TPayload& payload) { Protocol.SendData(payload); }
  bool HasError(std::uint32_t place, std::uint32_t code) const {
    for (const auto& [p, c] : Errors) {
      if (p == place && c == code) return true;
    }
    return false;
  }
  // Skips the wait for a retry: the host is idle with its telegram still
  // queued after a rejection, so its next timer tick can only repeat it.
  void FireIfWaitingToRepeat() {
    if (Protocol.LinkState() == TLinkState::Idle && Protocol.SendQueueCount() > 0 &&
        Protocol.SendTries() > 0) {
      Protocol.AnswerTimer().Fire();
    }
  }

  TKorvSerialCom Serial;
  TKorvModemCom Modem;
  TKorvProtokollCom Protocol;
  std::vector<TPayload> Received;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Errors;
  int Ready = 0;
  std::function<void(const TPayload&)> OnTelegram;
};

// A sparse image: a few blocks with data that holds every control character.
TFirmwareImage TestImage() {
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  const std::uint32_t offsets[] = {0x00000, 0x00040, 0x0FFC0, 0x10000, 0x1FFC0};
  for (std::uint32_t offset : offsets) {
    for (std::uint32_t i = 0; i < TFirmwareImage::kBlockSize; ++i) {
      bytes[offset + i] = static_cast<std::uint8_t>((offset >> 6) + i * 7);
    }
  }
  bytes[0] = 5;
  bytes[1] = 31;
  return image;
}

// Request flash mode; when the answer comes, queue the blocks and the command
// to write them, as the flash run does. Returns the device's end answer.
std::optional<std::uint8_t> FlashThrough(TStack& stack, const TFirmwareImage& image,
                                         std::chrono::milliseconds timeout) {
  stack.OnTelegram = [&stack, &image](const TPayload& telegram) {
    if (!RecogniseFlashAnswer(telegram)) return;
    for (const TPayload& block : image.BlockTelegrams()) stack.Send(block);
    stack.Send(LeaveFlashMode(kLeaveAndWrite));
  };
  stack.Start();
  stack.Send(FlashModeRequest());
  std::optional<std::uint8_t> result;
  PumpUntil(
      [&] {
        stack.FireIfWaitingToRepeat();
        for (const TPayload& t : stack.Received) {
          if ((result = RecogniseEndAnswer(t))) return true;
        }
        return false;
      },
      timeout);
  return result;
}

TEST(GatewaySimStack, FlashModeRequestIsAnsweredWithVariantAndVersion) {
  struct TCase {
    std::vector<std::string> Args;
    bool HasVersion;
    std::uint8_t Variant, Major, Minor;
  };
  const std::vector<TCase> cases = {
      {{"--variant", "1", "--version", "15.31"}, true, 1, 15, 31},
      {{"--variant", "0", "--version", "16.16"}, true, 0, 0x10, 0x10},
      {{"--short-answer"}, false, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    TCheckedSim sim(c.Args);
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TStack stack(sim.PortPath());
    stack.Start();
    stack.Send(FlashModeRequest());
    ASSERT_TRUE(PumpUntil([&] { return !stack.Received.empty(); }, 10s)) << sim.Log();
    const std::optional<TFlashAnswer> answer = RecogniseFlashAnswer(stack.Received.front());
    ASSERT_TRUE(answer) << sim.Log();
    EXPECT_EQ(answer->HasVersion, c.HasVersion);
    EXPECT_EQ(answer->Variant, c.Variant);
    EXPECT_EQ(answer->Major, c.Major);
    EXPECT_EQ(answer->Minor, c.Minor);
    EXPECT_EQ(stack.Protocol.SendQueueCount(), 0u);
    EXPECT_TRUE(stack.Errors.empty());
  }
}

TEST(GatewaySimStack, BlocksSentLandAtTheirAddressesInTheDump) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TCheckedSim sim({"--flash-out", dump, "--result", "written"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  const TFirmwareImage image = TestImage();
  EXPECT_EQ(FlashThrough(stack, image, 20s), kEndWritten) << sim.Log();
  const std::vector<unsigned char> written = ReadWholeFile(dump);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), image.Bytes().begin(), image.Bytes().end()));
  EXPECT_EQ(sim.CountLog("-> DLE: stored"), image.NonErasedBlockCount());
  EXPECT_TRUE(stack.Errors.empty());
}

TEST(GatewaySimStack, NakRejectsEveryTransmissionUntilTheHostGivesUp) {
  TCheckedSim sim({"--faults", "nak=1"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  EXPECT_TRUE(PumpUntil(
      [&] {
        stack.FireIfWaitingToRepeat();
        return stack.HasError(kPlaceSendFailed3964R, 6);
      },
      20s))
      << sim.Log();
  EXPECT_EQ(sim.CountLog("FlashModeRequest -> NAK: fault nak"), 6u);
  EXPECT_TRUE(stack.Received.empty());
  EXPECT_EQ(stack.Protocol.SendQueueCount(), 1u);
}

TEST(GatewaySimStack, NoAckLeavesTheHostWaitingForItsAcknowledgement) {
  TCheckedSim sim({"--faults", "noack=1"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("fault noack") == attempt; }, 5s)) << sim.Log();
    ASSERT_TRUE(PumpUntil([&] { return stack.Protocol.LinkState() == TLinkState::AwaitingTelegramAck; }, 5s));
    // Nothing comes back: the host's acknowledgement wait runs out.
    PumpFor(100ms);
    EXPECT_EQ(stack.Protocol.LinkState(), TLinkState::AwaitingTelegramAck);
    stack.Protocol.AnswerTimer().Fire();
    EXPECT_EQ(stack.Protocol.SendTries(), static_cast<std::int32_t>(attempt));
    stack.Protocol.AnswerTimer().Fire();  // the idle step repeats the telegram
  }
  EXPECT_TRUE(stack.Received.empty());
  EXPECT_EQ(stack.Protocol.SendQueueCount(), 1u);
}

TEST(GatewaySimStack, CorruptSpoilsTheAnswerToEveryConnectionRequest) {
  TCheckedSim sim({"--faults", "corrupt=1"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    // The DLE arrives with a bit flipped, so the host never sends its telegram;
    // the device rejects the empty reception once its character delay is over.
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("no telegram after DLE") >= attempt; }, 5s)) << sim.Log();
    ASSERT_TRUE(PumpUntil([&] { return stack.Protocol.LinkState() == TLinkState::Idle; }, 5s));
    if (attempt < 3) stack.Protocol.AnswerTimer().Fire();
  }
  EXPECT_GE(sim.CountLog("fault corrupt: DLE byte 0"), 3u);
  EXPECT_EQ(sim.CountLog("FlashModeRequest"), 0u);
  EXPECT_EQ(stack.Protocol.SendQueueCount(), 1u);
}

TEST(GatewaySimStack, ConflictMakesTheHostTakeTheDeviceTelegramFirst) {
  TCheckedSim sim({"--faults", "conflict=1"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  ASSERT_TRUE(PumpUntil([&] { return !stack.Received.empty(); }, 5s)) << sim.Log();
  EXPECT_EQ(stack.Received.front(), (TPayload{0x00, 0x01}));
  EXPECT_TRUE(sim.WaitForLog("Status -> DLE (attempt 1)"));
  // The host's own telegram is still waiting for its turn.
  EXPECT_EQ(stack.Protocol.SendQueueCount(), 1u);
}

TEST(GatewaySimStack, SilentAfterThreeTelegramsLeavesTheFourthUnanswered) {
  TCheckedSim sim({"--faults", "silent-after=3"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  ASSERT_TRUE(PumpUntil([&] { return !stack.Received.empty(); }, 5s)) << sim.Log();
  for (std::uint32_t block = 0; block < 3; ++block) stack.Send(BlockTelegram(TestImage(), block));
  // Two blocks are taken; the third waits for a connection request that the
  // device no longer answers: three STX, then the host reports it.
  ASSERT_TRUE(PumpUntil([&] { return stack.Protocol.SendQueueCount() == 1; }, 10s)) << sim.Log();
  EXPECT_TRUE(PumpUntil(
      [&] {
        if (stack.Protocol.LinkState() == TLinkState::AwaitingStxAck) stack.Protocol.AnswerTimer().Fire();
        return stack.HasError(kPlaceNoStxAnswer3964R, 3);
      },
      10s))
      << sim.Log();
  EXPECT_EQ(sim.CountLog("-> DLE:"), 3u);
  // The host's last STX may still be on its way when it reports.
  EXPECT_TRUE(PumpUntil([&] { return sim.CountLog("line STX ignored: silent") == 3; }, 2s)) << sim.Log();
}

TEST(GatewaySimStack, HangupAfterClosesTheLineUnderTheHost) {
  TCheckedSim sim({"--faults", "hangup-after=2"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TStack stack(sim.PortPath());
  stack.Start();
  stack.Send(FlashModeRequest());
  ASSERT_TRUE(PumpUntil([&] { return !stack.Received.empty(); }, 5s)) << sim.Log();
  stack.Send(BlockTelegram(TestImage(), 0));
  ASSERT_TRUE(PumpUntil([&] { return stack.Protocol.SendQueueCount() == 0; }, 5s)) << sim.Log();
  EXPECT_TRUE(sim.WaitForLog("hangup-after 2: terminal closed"));
  // Nothing answers any more.
  stack.Send(BlockTelegram(TestImage(), 1));
  EXPECT_TRUE(PumpUntil(
      [&] {
        if (stack.Protocol.LinkState() == TLinkState::AwaitingStxAck) stack.Protocol.AnswerTimer().Fire();
        return stack.HasError(kPlaceNoStxAnswer3964R, 3);
      },
      10s));
  EXPECT_TRUE(sim.Running());
}

// A whole flash run through faults that the host survives by its repetitions.
std::string FaultyRunLog(const std::string& seed, std::optional<std::uint8_t>& result) {
  TCheckedSim sim({"--faults", "nak=0.3,noack=0.1", "--seed", seed});
  if (!sim.Started()) return "not started: " + sim.StartError();
  {
    TStack stack(sim.PortPath());
    result = FlashThrough(stack, TestImage(), 60s);
    // The host's acknowledgement of the end answer belongs to the run.
    PumpUntil([&] { return sim.CountLog("EndAnswer -> DLE") == 1; }, 5s);
  }
  sim.Stop();
  const std::string log = sim.Log();
  // Everything but the first line, which names the terminal.
  return log.substr(log.find('\n') + 1);
}

TEST(GatewaySimStack, ASeedReproducesTheFaultSequence) {
  std::optional<std::uint8_t> firstResult, secondResult;
  const std::string first = FaultyRunLog("7", firstResult);
  const std::string second = FaultyRunLog("7", secondResult);
  EXPECT_EQ(firstResult, kEndWritten) << first;
  EXPECT_EQ(secondResult, kEndWritten);
  EXPECT_NE(first.find("fault nak"), std::string::npos) << first;
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace quorlix::test
