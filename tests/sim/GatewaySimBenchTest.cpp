// The simulator as a bench of gateways (--devices), driven as a station would
// drive it: each gateway keeps its own dump, a flashed one answers with its new
// version until it is taken away, an absent one answers nothing, and a request
// left without writing changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SimRawHost.h"
#include "SimSupport.h"

namespace quorlix::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFlashSize = 0x20000;
constexpr std::uint32_t kFlashBase = 0x0E0000;

TRawBytes FlashAnswer(std::uint8_t major, std::uint8_t minor) {
  return {0x00, 0x02, 0x00, major, minor};
}

TRawBytes EndAnswer(std::uint8_t result) {
  return {0x00, 0x02, 0xF0, 0x0A, result};
}

// A small image: the version in its first two bytes, a second block of `fill`
// (a framing character for one of the gateways), the rest erased.
std::vector<unsigned char> SmallImage(std::uint8_t major, std::uint8_t minor, std::uint8_t fill) {
  std::vector<unsigned char> image(kFlashSize, 0xFF);
  for (std::size_t i = 0; i < 64; ++i) image[i] = static_cast<unsigned char>(i * 7);
  image[0] = major;
  image[1] = minor;
  std::fill_n(image.begin() + 0x10000, 64, fill);
  return image;
}

// Sends the non-erased blocks of `image`; true when every one was acknowledged.
bool SendImage(TRawHost& host, const std::vector<unsigned char>& image) {
  for (std::size_t offset = 0; offset < image.size(); offset += 64) {
    const TRawBytes block(image.begin() + static_cast<std::ptrdiff_t>(offset),
                          image.begin() + static_cast<std::ptrdiff_t>(offset + 64));
    if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; })) continue;
    if (host.SendTelegram(RawBlock(kFlashBase + static_cast<std::uint32_t>(offset), block)) != kRawDle)
      return false;
  }
  return true;
}

// Log lines of gateway `device` that contain `text`.
std::size_t CountDeviceLog(const TGatewaySimProcess& sim, int device, const std::string& text) {
  const std::string prefix = "dev " + std::to_string(device) + ": ";
  std::size_t count = 0;
  for (const std::string& line : sim.LogLines())
    if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos) ++count;
  return count;
}

TEST(GatewaySimBench, GatewaysAreFlashedOneAfterTheOtherIntoTheirOwnDumpsThenTheBenchIsEmpty) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TRawSim sim(
      {"--devices", "2", "--stay-ms", "20", "--away-ms", "30", "--version", "1.0", "--flash-out", dump});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_TRUE(sim.Host.Ok());

  const std::vector<std::vector<unsigned char>> images = {SmallImage(5, 31, 0x10), SmallImage(15, 31, 0x02)};
  for (int device = 1; device <= 2; ++device) {
    if (device > 1) {
      ASSERT_TRUE(sim.Process.WaitForLog("dev 2: in place")) << sim.Process.Log();
    }
    // Every gateway comes with the configured old version.
    EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(1, 0)) << sim.Process.Log();
    ASSERT_TRUE(SendImage(sim.Host, images[device - 1])) << sim.Process.Log();
    EXPECT_EQ(Leave(sim.Host, 0x01), EndAnswer(0x01)) << sim.Process.Log();
  }
  ASSERT_TRUE(sim.Process.WaitForLog("bench empty: all 2 gateways taken away")) << sim.Process.Log();

  EXPECT_EQ(ReadWholeFile(dump + ".1"), images[0]);
  EXPECT_EQ(ReadWholeFile(dump + ".2"), images[1]);
  EXPECT_FALSE(std::filesystem::exists(dump));
  for (int device = 1; device <= 2; ++device)
    EXPECT_EQ(CountDeviceLog(sim.Process, device, "flash written to"), 1u) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("flash written to"), 2u);

  // An empty bench hears nothing: the request is dropped and never answered.
  sim.Host.Write({kRawStx});
  ASSERT_TRUE(sim.Process.WaitForLog("bench empty: no gateway, dropped 1 bytes: 02")) << sim.Process.Log();
  EXPECT_TRUE(sim.Host.ReadQuiet(60ms).empty());
}

TEST(GatewaySimBench, AFlashedGatewayAnswersWithTheVersionItWasGivenWhileItStays) {
  struct TCase {
    std::string Result;
    TRawBytes AnswerWhileStaying;
  };
  // A write the gateway reported as failed leaves it with its old firmware.
  const std::vector<TCase> cases = {{"written", FlashAnswer(5, 31)}, {"error", FlashAnswer(1, 0)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Result);
    // The stay outlasts the test, which never waits for it.
    TRawSim sim({"--devices", "2", "--stay-ms", "600000", "--away-ms", "0", "--version", "1.0", "--result",
                 c.Result});
    ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
    ASSERT_TRUE(EnterFlashMode(sim.Host));
    ASSERT_TRUE(SendImage(sim.Host, SmallImage(5, 31, 0x5A)));
    ASSERT_TRUE(Leave(sim.Host, 0x01));

    EXPECT_EQ(EnterFlashMode(sim.Host), c.AnswerWhileStaying) << sim.Process.Log();
    EXPECT_EQ(Leave(sim.Host, 0x00), EndAnswer(0x00));
    EXPECT_EQ(CountDeviceLog(sim.Process, 1, "flash ended, stays in place"), 1u) << sim.Process.Log();
    EXPECT_EQ(sim.Process.CountLog("taken away"), 0u);
  }
}

TEST(GatewaySimBench, AGatewayTakenAwayAnswersNothing) {
  // The away time outlasts the test, which never waits for it.
  TRawSim sim({"--devices", "2", "--stay-ms", "0", "--away-ms", "600000"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  ASSERT_TRUE(Leave(sim.Host, 0x01));
  ASSERT_TRUE(sim.Process.WaitForLog("dev 1: taken away for 600000 ms")) << sim.Process.Log();

  // A whole request, as a host that does not wait for the DLE would send it.
  TRawBytes request{kRawStx};
  const TRawBytes framed = Frame3964R(RawFlashModeRequest());
  request.insert(request.end(), framed.begin(), framed.end());
  sim.Host.Write(request);
  ASSERT_TRUE(sim.Process.WaitForLog("dev 1: away, dropped")) << sim.Process.Log();
  // Whatever the simulator answers is written before it logs the drop.
  EXPECT_TRUE(sim.Host.ReadQuiet(60ms).empty());
  EXPECT_EQ(sim.Process.CountLog("FlashModeRequest"), 1u) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("dev 2:"), 0u);
}

TEST(GatewaySimBench, ARequestLeftWithoutWritingKeepsTheSameGateway) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TRawSim sim(
      {"--devices", "2", "--stay-ms", "0", "--away-ms", "0", "--version", "4.2", "--flash-out", dump});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();

  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(4, 2));
  EXPECT_EQ(Leave(sim.Host, 0x00), EndAnswer(0x00));
  // Still gateway 1, unflashed: the next run writes its dump, not the next one's.
  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(4, 2)) << sim.Process.Log();
  const std::vector<unsigned char> image = SmallImage(5, 31, 0x03);
  ASSERT_TRUE(SendImage(sim.Host, image));
  EXPECT_EQ(Leave(sim.Host, 0x01), EndAnswer(0x01));
  ASSERT_TRUE(sim.Process.WaitForLog("dev 2: in place")) << sim.Process.Log();

  EXPECT_EQ(CountDeviceLog(sim.Process, 1, "FlashModeRequest"), 2u) << sim.Process.Log();
  // Erased only once the blocks come, never by the request alone.
  EXPECT_EQ(sim.Process.CountLog("flash erased"), 0u) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("taken away"), 1u);
  EXPECT_EQ(ReadWholeFile(dump + ".1"), image);
  EXPECT_FALSE(std::filesystem::exists(dump + ".2"));
  // The next gateway comes with the old version and an erased flash.
  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(4, 2));
  EXPECT_EQ(Leave(sim.Host, 0x01), EndAnswer(0x01));
  EXPECT_EQ(ReadWholeFile(dump + ".2"), std::vector<unsigned char>(kFlashSize, 0xFF));
}

TEST(GatewaySimBench, AConservativeGatewayLeftWithoutWritingIsBlankAndItsDumpAtRemovalShowsIt) {
  TSimTempDir dir;
  const std::string dump = dir.File("flash.bin");
  TRawSim sim({"--devices", "2", "--stay-ms", "3000", "--away-ms", "600000", "--version", "1.0",
               "--erase-on-request", "--flash-out", dump});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  const std::vector<unsigned char> image = SmallImage(5, 31, 0x10);
  ASSERT_TRUE(SendImage(sim.Host, image));
  ASSERT_EQ(Leave(sim.Host, 0x01), EndAnswer(0x01));
  EXPECT_EQ(ReadWholeFile(dump + ".1"), image);

  // Asked again while it stays: erased by the request, blank once left.
  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(5, 31));
  EXPECT_EQ(Leave(sim.Host, 0x00), EndAnswer(0x00));
  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(0, 0)) << sim.Process.Log();
  EXPECT_EQ(Leave(sim.Host, 0x00), EndAnswer(0x00));
  EXPECT_EQ(CountDeviceLog(sim.Process, 1, "flash mode entered, flash erased"), 3u) << sim.Process.Log();
  ASSERT_TRUE(sim.Process.WaitForLog("dev 1: taken away", 10s)) << sim.Process.Log();
  EXPECT_EQ(ReadWholeFile(dump + ".1"), std::vector<unsigned char>(kFlashSize, 0xFF));
}

TEST(GatewaySimBench, AWrittenGatewayHearsNothingWhileItRestartsThenAnswersWithItsNewVersion) {
  TRawSim sim({"--devices", "2", "--stay-ms", "600000", "--away-ms", "0", "--version", "1.0", "--restart-ms",
               "1500"});
  ASSERT_TRUE(sim.Process.Started()) << sim.Process.StartError();
  ASSERT_TRUE(EnterFlashMode(sim.Host));
  ASSERT_TRUE(SendImage(sim.Host, SmallImage(5, 31, 0x5A)));
  ASSERT_EQ(Leave(sim.Host, 0x01), EndAnswer(0x01));
  ASSERT_TRUE(sim.Process.WaitForLog("dev 1: restarting: silent for 1500 ms")) << sim.Process.Log();
  sim.Host.Write({kRawStx});
  EXPECT_TRUE(sim.Host.ReadQuiet(400ms).empty());
  // Past its restart (a wait, not a measurement): the same gateway, flashed.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(EnterFlashMode(sim.Host), FlashAnswer(5, 31)) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("restarted, answers again"), 1u) << sim.Process.Log();
  EXPECT_EQ(sim.Process.CountLog("dev 2:"), 0u);
}

TEST(GatewaySimBench, BenchOptionsAreListedAndChecked) {
  const TSimRunResult help = RunGatewaySim({"--lang", "en", "--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  for (const char* option : {"--devices N", "--stay-ms MS", "--away-ms MS", "FILE.1"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;

  struct TCase {
    std::vector<std::string> Args;
    std::string English;
    std::string German;
  };
  const std::vector<TCase> refused = {
      {{"--devices", "0"},
       "--devices needs a number of gateways from 1 to 100000",
       "--devices verlangt eine Anzahl Gateways von 1 bis 100000"},
      {{"--devices", "-1"}, "--devices needs a number", "--devices verlangt eine Anzahl"},
      {{"--devices", "100001"}, "--devices needs a number", "--devices verlangt eine Anzahl"},
      {{"--devices"}, "--devices needs a number", "--devices verlangt eine Anzahl"},
      {{"--devices", "2", "--stay-ms", "-5"},
       "--stay-ms needs milliseconds from 0 to 3600000",
       "--stay-ms verlangt Millisekunden von 0 bis 3600000"},
      {{"--devices", "2", "--away-ms", "1.5"},
       "--away-ms needs milliseconds from 0 to 3600000",
       "--away-ms verlangt Millisekunden von 0 bis 3600000"},
      {{"--devices", "2", "--away-ms", "3600001"}, "--away-ms needs milliseconds", "--away-ms verlangt"},
      // Bench times without a bench are a slip, not something to ignore.
      {{"--stay-ms", "100"},
       "--stay-ms and --away-ms need --devices",
       "--stay-ms und --away-ms setzen --devices voraus"},
      {{"--away-ms", "0"},
       "--stay-ms and --away-ms need --devices",
       "--stay-ms und --away-ms setzen --devices voraus"},
  };
  for (const TCase& c : refused) {
    std::vector<std::string> english = {"--lang", "en"};
    english.insert(english.end(), c.Args.begin(), c.Args.end());
    // The suites run in German; --lang en asks for English.
    for (const auto& [args, text] : {std::pair{english, c.English}, std::pair{c.Args, c.German}}) {
      const TSimRunResult run = RunGatewaySim(args);
      EXPECT_EQ(run.ExitStatus, 64) << text;
      EXPECT_TRUE(run.Out.empty()) << text;
      EXPECT_NE(run.Err.find("gateway-sim: " + text), std::string::npos) << run.Err;
    }
  }
}

}  // namespace
}  // namespace quorlix::test
