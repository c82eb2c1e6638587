// `quorlix flash` on network ports: through a real serial device server
// (ser2net) to the simulator's terminal, straight to the simulator's own
// network side, and against servers that fail in each of the ways a plant
// network fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "FirmwareImage.h"
#include "JsonEvents.h"
#include "KorvNetworkConnect.h"
#include "KorvNetworkDevice.h"
#include "NetImageSupport.h"
#include "NetServerSupport.h"
#include "Ser2netSupport.h"
#include "SimFlashFixture.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::Ser2netProgram;
using test::TSer2net;
using test::WaitForListener;
using test::TProgramResult;
using test::TTestTcpServer;
using Clock = std::chrono::steady_clock;


using NetworkFlash = test::TSimFlashFixture;

TEST_F(NetworkFlash, ThroughSer2netWithSerialPortControl) {
  const std::string program = Ser2netProgram();
  if (program.empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
  auto sim = StartSim({});
  ASSERT_TRUE(sim->Started());
  const std::uint16_t port = test::UnusedTcpPort();
  TSer2net server(program, Dir.Path(), sim->PortPath(), port);
  ASSERT_TRUE(server.Started());
  // Where it cannot take up its configuration (no name service in a bare
  // network namespace, for one) there is nothing to test against.
  if (!WaitForListener(port)) {
    const auto log = ReadWholeFile(Dir.Path() + "/ser2net.log");
    GTEST_SKIP() << "ser2net did not come up: " << std::string(log.begin(), log.end());
  }

  const TProgramResult result = Flash({"rfc2217://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << sim->Log();
  EXPECT_EQ(Dump(), Expected);

  // The same server taken for a raw port: its telnet offers give it away.
  std::remove(Dir.File("dump.bin").c_str());
  const std::string raw = "tcp://127.0.0.1:" + std::to_string(port);
  const auto started = Clock::now();
  const TProgramResult wrong = Flash({raw});
  EXPECT_EQ(wrong.ExitStatus, 1) << wrong.Out << wrong.Err;
  EXPECT_NE(wrong.Out.find(raw + ": " + NetworkErrorText(WSAESOCKTNOSUPPORT)), std::string::npos)
      << wrong.Out;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(Dump().empty());
}

TEST_F(NetworkFlash, StraightToTheSimulatorsNetworkSide) {
  for (const char* scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    std::remove(Dir.File("dump.bin").c_str());
    const std::uint16_t port = test::UnusedTcpPort();
    auto sim = StartSim({"--listen", std::string(scheme) + ":" + std::to_string(port)});
    ASSERT_TRUE(sim->Started());
    const TProgramResult result = Flash({std::string(scheme) + "://127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << sim->Log();
    EXPECT_EQ(Dump(), Expected);
    EXPECT_EQ(std::string(scheme) == "rfc2217", sim->CountLog("rfc2217: set-baudrate 0 0 37 128") == 1)
        << sim->Log();
  }
}

// Each failure ends the run within the bounds of the open or the protocol,
// with a non-zero status and the sentence that says which.
TEST_F(NetworkFlash, EachNetworkFailureEndsWithItsSentence) {
  TTestTcpServer silent(TTestTcpServer::TMode::Silent);
  TTestTcpServer endless, busy, suspending;
  TTestTcpServer noBinary(TTestTcpServer::TMode::RefuseBinary);
  TTestTcpServer noComPort(TTestTcpServer::TMode::RefuseComPort);
  ASSERT_TRUE(silent.Ok() && endless.Ok() && busy.Ok() && suspending.Ok() && noBinary.Ok() && noComPort.Ok());
  std::thread spoilers([&] {
    // Once the tool's first STX arrives, a subnegotiation that never ends.
    if (endless.WaitFor({0x02}, std::chrono::seconds(30))) {
      std::vector<std::uint8_t> bytes = {0xFF, 0xFA, 44, 107};
      bytes.insert(bytes.end(), 200000, 0x10);
      endless.Send(bytes);
    }
    // A device server whose port is taken says so and hangs up.
    if (busy.WaitFor({0xFF, 0xFB, 44}, std::chrono::seconds(30))) {
      const std::string words = "Port already in use\r\n";
      busy.Send(std::vector<std::uint8_t>(words.begin(), words.end()));
      busy.CloseClient();
    }
    // One that tells us to hold our data (FLOWCONTROL-SUSPEND) for good, once
    // its line settings are confirmed and the first STX has come.
    if (suspending.WaitFor({0x02}, std::chrono::seconds(30)))
      suspending.Send({0xFF, 0xFA, 44, 108, 0xFF, 0xF0});
  });
  const std::uint16_t dropPort = test::UnusedTcpPort();
  auto dropping = StartSim({"--listen", "tcp:" + std::to_string(dropPort), "--faults", "hangup-after=3"});
  ASSERT_TRUE(dropping->Started());
  const struct {
    std::string Port;
    std::uint32_t Code;
    std::string Said = {};
  } cases[] = {
      {"tcp://127.0.0.1:" + std::to_string(test::UnusedTcpPort()), WSAECONNREFUSED},
      {silent.Url("rfc2217"), ERROR_SEM_TIMEOUT},
      {endless.Url("rfc2217"), WSAECONNABORTED},
      {"tcp://127.0.0.1:" + std::to_string(dropPort), WSAECONNRESET},
      {busy.Url("rfc2217"), WSAECONNRESET, "; der Server meldete: \"Port already in use\""},
      {suspending.Url("rfc2217"), ERROR_COUNTER_TIMEOUT},
      {noBinary.Url("rfc2217"), WSAEPROTONOSUPPORT},
      {noComPort.Url("rfc2217"), WSAEOPNOTSUPP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Port);
    const auto started = Clock::now();
    const TProgramResult result = Flash({c.Port});
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitStatus, 1) << result.Out << result.Err;
    EXPECT_NE(result.Out.find(c.Port + ": " + NetworkErrorText(c.Code) + c.Said), std::string::npos)
        << result.Out;
    // Far inside the guard timer: the open's bounds, or the protocol's retries.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
  }
  spoilers.join();
  // A server without binary transmission never got as far as the data.
  EXPECT_TRUE(Dump().empty());
}

// The seconds the result line of `port` gives.
double SecondsOf(const std::string& JsonOut, const std::string& Port) {
  for (const QJsonObject& o : test::JsonEvents(JsonOut, "result"))
    if (o["port"].toString().toStdString() == Port) return o["seconds"].toDouble();
  return -1;
}

// A server that never answers the connect holds up neither the other ports'
// runs nor an interrupt.
TEST_F(NetworkFlash, ADeadServerDelaysNoOtherPortNorAnInterrupt) {
  test::TUnansweredListener dead(AF_INET);
  ASSERT_TRUE(dead.Ok());
  const std::string deadPort = "rfc2217://127.0.0.1:" + std::to_string(dead.Port());
  const std::uint16_t port = test::UnusedTcpPort();
  auto sim = StartSim({"--listen", "rfc2217:" + std::to_string(port)});
  ASSERT_TRUE(sim->Started());
  const std::string goodPort = "rfc2217://127.0.0.1:" + std::to_string(port);
  const auto json = [&](const std::vector<std::string>& Ports) {
    std::vector<std::string> args = {"flash", "--image", Dir.File("image.bin"), "--yes", "--json"};
    for (const auto& p : Ports) args.insert(args.end(), {"--port", p});
    return test::RunProgram(test::QuorlixProgram(), args, kSafetyTimeout);
  };
  const TProgramResult alone = json({goodPort});
  ASSERT_EQ(alone.ExitStatus, 0) << alone.Out << alone.Err;
  std::remove(Dir.File("dump.bin").c_str());
  const TProgramResult both = json({deadPort, goodPort});
  EXPECT_EQ(both.ExitStatus, 1) << both.Out << both.Err;
  EXPECT_EQ(Dump(), Expected);
  EXPECT_LE(SecondsOf(both.Out, goodPort), SecondsOf(alone.Out, goodPort) + 1.0) << both.Out;
  EXPECT_GE(SecondsOf(both.Out, deadPort),
            std::chrono::duration<double>(kNetworkConnectTimeout).count() - 0.5);

  test::TProgramProcess flash(test::QuorlixProgram(), {"flash", "--port", deadPort, "--quiet"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto signalled = Clock::now();
  flash.Signal(SIGINT);
  const TProgramResult interrupted = flash.Wait(kSafetyTimeout);
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1));
  EXPECT_EQ(interrupted.ExitStatus, 128 + SIGINT) << interrupted.Out << interrupted.Err;
  EXPECT_NE(interrupted.Out.find(deadPort + ": abgebrochen (Signal 2) beim Verbinden mit dem Geräteserver"),
            std::string::npos)
      << interrupted.Out;
}

// A network port not written as one is a mistake in the command (64),
// told before anything starts; one device server's port named twice is
// refused as any port named twice. No name shows a password or reaches the
// terminal with its control characters.
TEST_F(NetworkFlash, AMalformedNetworkPortNameIsAUsageError) {
  const struct {
    std::vector<std::string> Ports;
    int Exit;
    std::string Said;
  } cases[] = {
      {{"rfc2217://gateway"}, 64, "rfc2217://gateway: " + NetworkErrorText(ERROR_INVALID_NAME)},
      {{"rfc2217://admin:s3cr3tPW@127.0.0.1:2217"}, 64, "rfc2217://admin:***@127.0.0.1:2217: "},
      {{"rfc2217://127.0.0.1:29601", "RFC2217://127.0.0.1:29601/"}, 64, "RFC2217://127.0.0.1:29601/"},
      {{"rfc2217://127.0.0.1:29601", "tcp://127.0.0.1:29601"}, 64, "tcp://127.0.0.1:29601"},
      {{"/dev/tty\x1b[2J\x07"}, 1, "/dev/tty\\x1B[2J\\x07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ports.back());
    const TProgramResult result = Flash(c.Ports);
    EXPECT_EQ(result.ExitStatus, c.Exit) << result.Out << result.Err;
    // A usage error on standard error; a port that cannot be used is its result.
    const std::string& said = c.Exit == 64 ? result.Err : result.Out;
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_EQ((result.Out + result.Err).find("s3cr3tPW"), std::string::npos);
    EXPECT_EQ((result.Out + result.Err).find('\x1b'), std::string::npos);
    EXPECT_EQ((result.Out + result.Err).find('\x07'), std::string::npos);
  }
}

// The simulator's network side takes the bracketed form it prints.
TEST_F(NetworkFlash, TheSimulatorListensOnTheIpv6FormItPrints) {
  const std::uint16_t port = test::UnusedTcpPort();
  auto sim = std::make_unique<test::TGatewaySimProcess>(std::vector<std::string>{
      "--listen", "rfc2217:[::1]:" + std::to_string(port), "--flash-out", Dir.File("dump.bin")});
  if (!sim->Started() && sim->StartError().find("Cannot assign") != std::string::npos)
    GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(sim->Started()) << sim->StartError();
  const TProgramResult result = Flash({"rfc2217://[::1]:" + std::to_string(port)});
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << sim->Log();
  EXPECT_EQ(Dump(), Expected);
}

}  // namespace
}  // namespace quorlix
