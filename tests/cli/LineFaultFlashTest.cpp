// A line that stops carrying the bytes unchanged ends the run at once, with
// its own reason: a device server that leaves binary mode or applies other
// line settings, one that closes, a modem that loses the call. No case may
// end with a written gateway holding another image, and after the fault no
// further byte of the image (nor the write command) goes out.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "FirmwareImage.h"
#include "JsonEvents.h"
#include "NetServerSupport.h"
#include "SimFlashFixture.h"

namespace quorlix {
namespace {

using test::TProgramResult;
using test::TTestTcpServer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t IAC = 0xFF, WONT = 0xFC, DONT = 0xFE, BINARY = 0;

// 640 blocks full of what a text-mode telnet server or XON/XOFF spoils:
// CR NUL, 0xFF, XON and XOFF; version 9.99, so nothing is asked.
std::vector<unsigned char> WriteSpoilableImage(const std::string& Path) {
  TFirmwareImage image;
  auto bytes = image.MutableBytes();
  constexpr std::uint8_t pattern[] = {0x0D, 0x00, 0xFF, 0x11, 0x13, 0x0D, 0x0A, 0x10, 0x02, 0x03};
  for (std::uint32_t block = 0; block < 640; ++block)
    for (std::uint32_t i = 0; i < TFirmwareImage::kBlockSize; ++i)
      bytes[block * TFirmwareImage::kBlockSize + i] = pattern[(block + i) % sizeof pattern];
  bytes[0] = 9;
  bytes[1] = 99;
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.Bytes().data()),
             static_cast<std::streamsize>(image.Bytes().size()));
  return {image.Bytes().begin(), image.Bytes().end()};
}

Bytes Flood() {
  Bytes flood;
  for (int i = 0; i < 20000; ++i) flood.insert(flood.end(), {IAC, std::uint8_t(i % 2 ? 0xFC : 0xFB), 0x99});
  return flood;
}

class LineFaultFlash : public test::TSimFlashFixture {
 protected:
  void SetUp() override {
    TSimFlashFixture::SetUp();
    if (IsSkipped()) return;
    Expected = WriteSpoilableImage(Dir.File("image.bin"));
  }

  struct TRun {
    TProgramResult Program;
    QJsonObject Result;
    Clock::time_point Ended;
  };

  TRun FlashJson(const std::string& Port, const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> args = {
        // Its hints are checked in English.
        "flash", "--image", Dir.File("image.bin"), "--yes", "--json", "--no-records", "--lang", "en", "--port", Port};
    args.insert(args.end(), Extra.begin(), Extra.end());
    TRun run;
    run.Program = test::RunProgram(test::QuorlixProgram(), args, kSafetyTimeout);
    run.Ended = Clock::now();
    for (const QJsonObject& result : test::JsonEvents(run.Program.Out, "result")) run.Result = result;
    return run;
  }
};

std::string Text(const QJsonObject& o, const char* key) {
  return o[key].toString().toStdString();
}

// The device server in front of the simulator plays each fault; the run
// must end failed with the fault's reason and sentence within a second of
// it, and the simulator never gets the write command.
TEST_F(LineFaultFlash, ADeviceServerThatStopsCarryingTheBytesUnchangedEndsTheRunAtOnce) {
  using TTurn = TTestTcpServer::TTurn;
  const struct {
    const char* Name;
    std::function<void(TTestTcpServer&)> Play;
    const char* Reason;
    std::string Said;
    bool DataFlows = true;  // some of the image went before the fault
  } cases[] = {
      {"binary left towards us after 0 bytes",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{0, {IAC, DONT, BINARY}, true});
       },
       "not-transparent", "IAC DONT BINARY"},
      {"binary left towards us after 200 bytes",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{200, {IAC, DONT, BINARY}, true});
       },
       "not-transparent", "IAC DONT BINARY"},
      {"binary left by the server after 200 bytes",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{200, {IAC, WONT, BINARY}, false});
       },
       "not-transparent", "IAC WONT BINARY"},
      {"binary left both ways after 20000 bytes",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{20000, {IAC, DONT, BINARY, IAC, WONT, BINARY}, true});
       },
       "not-transparent", "IAC DONT BINARY"},
      {"19200 applied",
       [](TTestTcpServer& s) {
         s.AnswerSetting(1, Bytes{0x00, 0x00, 0x4B, 0x00});
       },
       "not-transparent", "SET-BAUDRATE 9600", false},
      {"XON/XOFF kept", [](TTestTcpServer& s) { s.AnswerSetting(5, Bytes{2}); }, "not-transparent",
       "XON/XOFF", false},
      {"closed after negotiation with a last line",
       [](TTestTcpServer& s) {
         const std::string words = "Port closed by the administrator\r\n";
         s.AddTurn(TTurn{0, Bytes(words.begin(), words.end()), false, true});
       },
       "connection-closed", "Port closed by the administrator"},
      {"closed after negotiation without a word",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{0, {}, false, true});
       },
       "connection-closed", ""},
      {"closed mid-run",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{5000, {}, false, true});
       },
       "connection-closed", ""},
      // WILL and WONT of an option we refuse, over and over: each WILL would
      // want its DONT.
      {"option flood, reading",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{300, Flood()});
       },
       "not-transparent", "floods option negotiation"},
      {"option flood, not reading",
       [](TTestTcpServer& s) {
         s.AddTurn(TTurn{300, Flood(), false, false, true});
       },
       "not-transparent", "floods option negotiation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(Dir.File("dump.bin").c_str());
    const std::uint16_t simPort = test::UnusedTcpPort();
    auto sim = StartSim({"--listen", "tcp:" + std::to_string(simPort)});
    ASSERT_TRUE(sim->Started());
    TTestTcpServer server;
    ASSERT_TRUE(server.Ok());
    server.SetBackend(simPort);
    c.Play(server);
    const auto started = Clock::now();
    const TRun run = FlashJson(server.Url("rfc2217"));
    EXPECT_EQ(run.Program.ExitStatus, 1) << run.Program.Out << run.Program.Err;
    EXPECT_EQ(Text(run.Result, "outcome"), "failed") << run.Program.Out;
    EXPECT_EQ(Text(run.Result, "reason"), c.Reason) << run.Program.Out;
    EXPECT_NE(Text(run.Result, "hint").find(c.Said), std::string::npos) << run.Program.Out;
    // The write command never reached the gateway, so it wrote nothing.
    EXPECT_TRUE(Dump().empty()) << sim->Log();
    EXPECT_EQ(sim->CountLog("LeaveFlashMode"), 0u) << sim->Log();
    const auto fault = server.FirstTurnAt().value_or(started);
    EXPECT_LT(run.Ended - fault, std::chrono::seconds(1)) << "from the fault to the end";
    // After a turn at most what was already on its way follows it.
    EXPECT_LE(server.DataAfterTurn(), 2 * (TFirmwareImage::kBlockSize + 16)) << server.DataAfterTurn();
    if (!c.DataFlows) {
      EXPECT_EQ(server.DataReceived(), 0u);
    }
    std::printf("[ figure ] %s: %.3f s from the fault to the end, %zu data bytes after it\n", c.Name,
                std::chrono::duration<double>(run.Ended - fault).count(), server.DataAfterTurn());
  }
}

// The modem says NO CARRIER while connected: the run ends before its next
// write, hangs up with ATH0 alone, and the modem hears nothing of the image
// after the call dropped. On a terminal, over raw TCP and over RFC 2217.
TEST_F(LineFaultFlash, AModemThatLosesTheCallEndsTheRunBeforeItsNextWrite) {
  for (const char* transport : {"pty", "tcp", "rfc2217"}) {
    for (const int after : {10, 600}) {
      SCOPED_TRACE(std::string(transport) + " after " + std::to_string(after));
      std::remove(Dir.File("dump.bin").c_str());
      std::vector<std::string> args = {"--modem", "--faults", "hangup-after=" + std::to_string(after)};
      const std::uint16_t port = test::UnusedTcpPort();
      if (std::string(transport) != "pty")
        args.insert(args.end(), {"--listen", std::string(transport) + ":" + std::to_string(port)});
      auto sim = StartSim(args);
      ASSERT_TRUE(sim->Started());
      const std::string name = std::string(transport) == "pty"
                                   ? sim->PortPath()
                                   : std::string(transport) + "://127.0.0.1:" + std::to_string(port);
      test::TProgramProcess flash(test::QuorlixProgram(),
                                  {"flash", "--image", Dir.File("image.bin"), "--yes", "--json", "--no-records",
                                   "--lang", "en", "--port", name, "--dial", "123"});
      ASSERT_TRUE(sim->WaitForLog("modem: call dropped", kSafetyTimeout)) << sim->Log();
      const auto dropped = Clock::now();
      // The run stops sending at once: the hang-up command is the next thing
      // the modem hears.
      ASSERT_TRUE(sim->WaitForLog("modem: 'ATH0'")) << sim->Log();
      const auto hungUp = Clock::now();
      TRun run;
      run.Program = flash.Wait(kSafetyTimeout);
      run.Ended = Clock::now();
      for (const QJsonObject& result : test::JsonEvents(run.Program.Out, "result")) run.Result = result;
      EXPECT_LT(hungUp - dropped, std::chrono::seconds(1));
      // The switch-off's fixed second after the hang-up command is all the
      // run spends beyond that.
      EXPECT_LT(run.Ended - dropped, std::chrono::seconds(1) + std::chrono::milliseconds(1000));
      EXPECT_EQ(run.Program.ExitStatus, 1) << run.Program.Out << run.Program.Err << sim->Log();
      EXPECT_EQ(Text(run.Result, "reason"), "carrier-lost") << run.Program.Out;
      EXPECT_NE(Text(run.Result, "hint").find("the line dropped"), std::string::npos) << run.Program.Out;
      EXPECT_TRUE(Dump().empty());
      // The hang-up command is all the modem got after the call dropped.
      EXPECT_TRUE(sim->WaitForLog("modem: 'ATH0'")) << sim->Log();
      EXPECT_EQ(sim->CountLog("modem: 5 bytes from the host since the call dropped"), 1u) << sim->Log();
      EXPECT_EQ(sim->CountLog("ignored a line without AT"), 0u) << sim->Log();
      std::printf("[ figure ] modem %s after %d: run %.2f s, hang-up %.3f s and end %.3f s after the drop\n",
                  transport, after, run.Result["seconds"].toDouble(),
                  std::chrono::duration<double>(hungUp - dropped).count(),
                  std::chrono::duration<double>(run.Ended - dropped).count());
    }
  }
}

// A server that sends line data without end and reads nothing: the run
// waits in vain for the flash-mode answer, and Ctrl-C still ends it within
// a second, closing included.
TEST_F(LineFaultFlash, CtrlCEndsTheRunWithinASecondWhateverTheServerDoes) {
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  server.AddTurn(TTestTcpServer::TTurn{0, {}, false, false, true});
  std::atomic<bool> stop{false};
  std::thread flooder([&] {
    const Bytes noise(4096, 0x55);
    while (!stop) {
      server.Send(noise);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  test::TProgramProcess flash(test::QuorlixProgram(),
                              {"flash", "--image", Dir.File("image.bin"), "--yes", "--quiet", "--no-records",
                               "--port", server.Url("rfc2217")});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto signalled = Clock::now();
  flash.Signal(SIGINT);
  const TProgramResult interrupted = flash.Wait(kSafetyTimeout);
  const auto took = Clock::now() - signalled;
  stop = true;
  server.CloseClient();
  flooder.join();
  EXPECT_EQ(interrupted.ExitStatus, 128 + SIGINT) << interrupted.Out << interrupted.Err;
  EXPECT_LT(took, std::chrono::seconds(1));
  std::printf("[ figure ] Ctrl-C against a flooding server that does not read: %.3f s\n",
              std::chrono::duration<double>(took).count());
}

}  // namespace
}  // namespace quorlix
