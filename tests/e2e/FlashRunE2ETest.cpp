// Whole flash runs of the shipped images into gateway-sim, with the view
// answered by a script: what lands in the simulator's flash, what the user is
// asked and told, and how faults on the line end or do not end a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "FlashRun.h"
#include "KorvPlaces.h"
#include "PtySupport.h"
#include "ScriptedFlashView.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;
using test::ReadWholeFile;
using test::TGatewaySimProcess;
using test::TScriptedFlashView;
using test::TSimTempDir;

const TFirmwareImages& Shipped() {
  static const TFirmwareImages images = *LoadShippedImages();
  return images;
}

std::vector<unsigned char> Bytes(const TFirmwareImage& image) {
  return {image.Bytes().begin(), image.Bytes().end()};
}

class FlashRunE2E : public ::testing::Test {
 protected:
  // Starts the simulator with Args (plus --flash-out) and runs one flash run
  // to its end.
  void Flash(std::vector<std::string> Args, std::chrono::milliseconds timeout = 60s) {
    Args.push_back("--flash-out");
    Args.push_back(Dump());
    Sim = std::make_unique<TGatewaySimProcess>(Args);
    ASSERT_TRUE(Sim->Started()) << Sim->StartError();
    View.Port = Sim->PortPath();
    Run = std::make_unique<TFlashRun>(View, Shipped());
    Run->OnFinished = [this](const TFlashResult& Result) { Outcomes.push_back(Result.Outcome); };
    Run->FlashClick(nullptr);
    ASSERT_TRUE(PumpUntil(
        [this] {
          // A rejected telegram goes out again on the next answer-timer tick;
          // the test gives that tick at once instead of waiting 2000 ms.
          TKorvProtokollCom& protocol = Run->KorvProtokollCom1();
          if (protocol.LinkState() == TLinkState::Idle && protocol.SendTries() > 0 &&
              protocol.SendQueueCount() > 0)
            protocol.AnswerTimer().Fire();
          return !Outcomes.empty();
        },
        timeout))
        << Sim->Log();
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_FALSE(Run->Running());
    EXPECT_FALSE(Run->KorvSerialCom1().Active());
    EXPECT_TRUE(View.FlashEnabled);
    EXPECT_TRUE(View.PortEnabled);
    EXPECT_EQ(View.Progress, 0);
  }

  std::string Dump() const { return Dir.File("flash.bin"); }
  std::size_t SimLines(const std::string& text) const { return Sim->CountLog(text); }

  // The gauge values set while the blocks went out.
  std::vector<int> SendingProgress() const {
    std::vector<int> values = View.ProgressLog;
    // The reset to 0 at the end is not part of the sending.
    if (!values.empty()) values.pop_back();
    values.erase(values.begin(), std::find_if(values.begin(), values.end(), [](int v) { return v > 0; }));
    return values;
  }

  TSimTempDir Dir;
  std::unique_ptr<TGatewaySimProcess> Sim;
  TScriptedFlashView View;
  std::unique_ptr<TFlashRun> Run;
  std::vector<TFlashOutcome> Outcomes;
};

struct VariantCase {
  const char* Variant;
  std::uint8_t Select;
  const char* Count;
};

TEST_F(FlashRunE2E, EachVariantGetsItsImageWithProgressToTheEnd) {
  for (const VariantCase& c : {VariantCase{"0", 0, "645"}, VariantCase{"1", 1, "642"}}) {
    SCOPED_TRACE(c.Variant);
    Outcomes.clear();
    View.ProgressLog.clear();
    Flash({"--variant", c.Variant});
    const TFirmwareImage& image = Shipped().Select(c.Select);
    EXPECT_EQ(ReadWholeFile(Dump()), Bytes(image));
    EXPECT_EQ(Outcomes.back(), TFlashOutcome::foWritten);
    EXPECT_EQ(View.Messages, std::vector<std::string>{kEndWrittenText});
    View.Messages.clear();
    EXPECT_TRUE(View.Confirms.empty());
    EXPECT_EQ(View.ToSendCountCaption, c.Count);
    EXPECT_EQ(Run->ToSendCountTag(), image.NonErasedBlockCount());

    // One gauge update per completed write, rising to 100.
    const std::vector<int> progress = SendingProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_GE(progress.size(), image.NonErasedBlockCount());
    EXPECT_EQ(SimLines("BlockTelegram"), image.NonErasedBlockCount());
  }
}

TEST_F(FlashRunE2E, TheTwoByteAnswerGetsTheVariantZeroImage) {
  Flash({"--short-answer", "--variant", "1"});
  EXPECT_EQ(ReadWholeFile(Dump()), Bytes(Shipped().ImageM16CNA));
  EXPECT_EQ(Run->ImageSelect(), 0);
  EXPECT_EQ(Run->DeviceVersion(), 0);
  EXPECT_EQ(Outcomes.back(), TFlashOutcome::foWritten);
}

TEST_F(FlashRunE2E, AnEqualVersionAsksAndOkFlashes) {
  Flash({"--variant", "0", "--version", "5.31"});
  EXPECT_EQ(View.Confirms,
            std::vector<std::string>{"Die Version  5.31  ihres Gateways ist aktuell.\r"
                                     "Soll trotzdem die Version 5.31 / 15.31 geschrieben werden ?"});
  EXPECT_EQ(ReadWholeFile(Dump()), Bytes(Shipped().ImageM16CNA));
  EXPECT_EQ(Outcomes.back(), TFlashOutcome::foWritten);
}

TEST_F(FlashRunE2E, CancelLeavesFlashModeWithoutWriting) {
  View.ConfirmAnswer = [](const std::string&) { return false; };
  Flash({"--variant", "1", "--version", "15.31"});
  EXPECT_EQ(View.Confirms.size(), 1u);
  EXPECT_EQ(Run->ResultText(), kCancelText);
  EXPECT_EQ(SimLines("BlockTelegram"), 0u);
  EXPECT_EQ(SimLines("LeaveFlashMode 00"), 1u) << Sim->Log();
  EXPECT_TRUE(ReadWholeFile(Dump()).empty());
  // Whichever comes first: the device's own answer or the cancel text.
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_TRUE(View.Messages[0] == kEndLeftText || View.Messages[0] == kCancelText) << View.Messages[0];
  EXPECT_EQ(Outcomes.back(), TFlashOutcome::foNotWritten);
}

TEST_F(FlashRunE2E, AnUnknownVariantLeavesWithoutWriting) {
  Flash({"--variant", "2", "--version", "1.0"});
  EXPECT_TRUE(View.Confirms.empty());
  EXPECT_EQ(SimLines("BlockTelegram"), 0u);
  EXPECT_EQ(SimLines("LeaveFlashMode 00"), 1u) << Sim->Log();
  EXPECT_TRUE(ReadWholeFile(Dump()).empty());
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_TRUE(View.Messages[0] == kEndLeftText || View.Messages[0] == UnknownVariantText(2))
      << View.Messages[0];
  EXPECT_EQ(Outcomes.back(), TFlashOutcome::foNotWritten);
}

struct ResultCase {
  const char* Result;
  std::uint8_t Byte;
  const char* Message;  // nullptr: none
  TFlashOutcome Outcome;
};

TEST_F(FlashRunE2E, TheDevicesResultDecidesTheMessage) {
  // A developer image file of a few blocks keeps these runs short.
  std::vector<std::uint8_t> data(TFirmwareImage::kSize, 0xFF);
  data[0] = 7;
  data[1] = 5;
  data[0x10000] = 0x10;
  View.Dateiname = Dir.File("few-blocks.bin");
  {
    std::ofstream file(View.Dateiname, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  for (const ResultCase& c :
       {ResultCase{"error", 0xF0, "Fehler aufgetreten, nicht geflasht !!!", TFlashOutcome::foDeviceError},
        ResultCase{"0x02", 0x02, nullptr, TFlashOutcome::foDeviceError}}) {
    SCOPED_TRACE(c.Result);
    Outcomes.clear();
    View.Messages.clear();
    Flash({"--result", c.Result});
    EXPECT_EQ(Run->DeviceResult(), std::optional<std::uint8_t>(c.Byte));
    EXPECT_EQ(View.Messages, c.Message ? std::vector<std::string>{c.Message} : std::vector<std::string>{});
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Outcomes.back(), c.Outcome);
    EXPECT_EQ(SimLines("BlockTelegram"), 2u);
  }
}

TEST_F(FlashRunE2E, ADeviceThatRejectsTelegramsNowAndThenStillGetsTheExactImage) {
  Flash({"--faults", "nak=0.1", "--seed", "7"});
  EXPECT_GT(SimLines("NAK"), 0u) << Sim->Log();
  EXPECT_EQ(ReadWholeFile(Dump()), Bytes(Shipped().ImageM16CNA));
  EXPECT_EQ(View.Messages, std::vector<std::string>{kEndWrittenText});
}

TEST_F(FlashRunE2E, ADeviceThatFallsSilentEndsTheRunByTheErrorPath) {
  // Silent from the start, the cable or the gateway is to check; silent in
  // the middle of the blocks, the gateway waits in flash mode to be flashed
  // again (the request and 39 blocks made its 40 telegrams).
  const struct {
    const char* After;
    std::string Hint;
  } cases[] = {
      {"0", "keine Antwort vom Gateway: Kabel, Stromversorgung des Gateways und Port prüfen"},
      {"40",
       "das Gateway antwortete nicht mehr, nachdem 39 von 645 Blöcken bestätigt waren; es ist noch im "
       "Flashmodus und sein Flash ist teilweise beschrieben: aus- und wieder einschalten und erneut flashen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.After);
    Outcomes.clear();
    View.Messages.clear();
    Flash({"--faults", std::string("silent-after=") + c.After});
    EXPECT_EQ(View.Messages, std::vector<std::string>{ErrorAbortText(kPlaceNoStxAnswer3964R, 3, 0)});
    EXPECT_EQ(Run->Result().Hint, c.Hint);
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Outcomes.back(), TFlashOutcome::foFailed);
    EXPECT_TRUE(ReadWholeFile(Dump()).empty());
  }
}

// Counts the NAKs the tool sends, from its communication log.
void CountSentNaks(TFlashRun& run, int& naks) {
  run.KorvModemCom1().OnProtokollEntry = [&naks](const std::string& entry) {
    if (entry.rfind("Gesendet", 0) == 0 && entry.size() >= 4 &&
        entry.compare(entry.size() - 4, 4, ":15;") == 0)
      ++naks;
  };
}

TEST_F(FlashRunE2E, TelegramsSplitByTheTransportAreJoinedWithoutANak) {
  // Each of the device's telegrams comes in two parts 20 ms apart, as from a
  // USB adapter's latency timer.
  int naks = 0;
  // A simulator that a loaded machine holds off the processor past one of its
  // deadlines stamps the host's telegram with the time it got round to
  // reading it, and may refuse a telegram that came in time (it logs "held
  // up"): such a run proves nothing here and is run again, a few times at
  // most. A NAK without it is the host's.
  for (int attempt = 1;; ++attempt) {
    naks = 0;
    Outcomes.clear();
    Sim = std::make_unique<TGatewaySimProcess>(
        std::vector<std::string>{"--split-ms", "20", "--flash-out", Dump()});
    ASSERT_TRUE(Sim->Started()) << Sim->StartError();
    View.Port = Sim->PortPath();
    View.Messages.clear();
    Run = std::make_unique<TFlashRun>(View, Shipped());
    CountSentNaks(*Run, naks);
    Run->OnFinished = [this](const TFlashResult& Result) { Outcomes.push_back(Result.Outcome); };
    Run->FlashClick(nullptr);
    ASSERT_TRUE(PumpUntil([this] { return !Outcomes.empty(); }, 60s)) << Sim->Log();
    if (SimLines("held up") == 0) break;
    ASSERT_LT(attempt, 3) << "the simulator was held up in every attempt\n" << Sim->Log();
    Run.reset();
  }
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foWritten});
  EXPECT_EQ(ReadWholeFile(Dump()), Bytes(Shipped().ImageM16CNA));
  EXPECT_EQ(View.Messages, std::vector<std::string>{kEndWrittenText});
  // The device's answers were taken at their first attempt (the end answer's
  // result is the one shown above), and neither side rejected anything.
  EXPECT_TRUE(Sim->WaitForLog("tx 1 FlashAnswer -> DLE (attempt 1)")) << Sim->Log();
  EXPECT_EQ(naks, 0);
  EXPECT_EQ(SimLines("NAK"), 0u) << Sim->Log();
  EXPECT_EQ(SimLines("rejected"), 0u) << Sim->Log();
}

TEST_F(FlashRunE2E, ATelegramWhoseRestComesAfterTheCharacterDelayIsRejected) {
  int naks = 0;
  Sim = std::make_unique<TGatewaySimProcess>(std::vector<std::string>{"--split-ms", "300"});
  ASSERT_TRUE(Sim->Started()) << Sim->StartError();
  View.Port = Sim->PortPath();
  Run = std::make_unique<TFlashRun>(View, Shipped());
  CountSentNaks(*Run, naks);
  Run->FlashClick(nullptr);
  ASSERT_TRUE(PumpUntil(
      [&] { return naks > 0 && Sim->CountLog("tx 1 FlashAnswer -> rejected (attempt 1)") > 0; }, 10s))
      << Sim->Log();
  EXPECT_EQ(Run->DeviceVersion(), 0);
  EXPECT_EQ(Run->FlashState(), TFlashState::WaitAnswer);
  Run->Abandon();
}

TEST_F(FlashRunE2E, ARunThatNeverEndsIsEndedByTheGuardTimer) {
  // The device answers every request for the line with a status telegram of
  // its own: the link never gives up, and no flash-mode answer ever comes.
  Sim = std::make_unique<TGatewaySimProcess>(std::vector<std::string>{"--faults", "conflict=1"});
  ASSERT_TRUE(Sim->Started()) << Sim->StartError();
  View.Port = Sim->PortPath();
  Run = std::make_unique<TFlashRun>(View, Shipped());
  Run->OnFinished = [this](const TFlashResult& Result) { Outcomes.push_back(Result.Outcome); };
  Run->FlashClick(nullptr);
  test::PumpFor(4500ms);
  ASSERT_TRUE(Run->Running()) << Sim->Log();
  EXPECT_EQ(Run->FlashState(), TFlashState::WaitAnswer);
  Run->Timer1().Fire();
  EXPECT_EQ(Outcomes, std::vector<TFlashOutcome>{TFlashOutcome::foTimeOut});
  EXPECT_EQ(View.Errors, std::vector<std::string>{kTimeOutText});
  EXPECT_FALSE(Run->KorvSerialCom1().Active());
}

}  // namespace
}  // namespace quorlix
