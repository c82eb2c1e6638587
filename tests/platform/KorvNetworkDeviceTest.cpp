// Network ports below the component: names, the failures of an open, and the
// bytes an RFC 2217 client and a raw TCP port put on the wire, against a test
// server that plays the device server byte by byte.
#include <gtest/gtest.h>

#include "LanguageSupport.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "KorvNetworkConnect.h"
#include "KorvNetworkConnect.h"
#include "KorvNetworkDevice.h"
#include "NetServerSupport.h"

namespace quorlix {
namespace {

using test::Contains;
using test::TTestTcpServer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Telnet's framing bytes: IAC introduces a command, SB opens a subnegotiation and IAC SE closes
// it. A data byte of 0xFF is sent doubled to tell it from a command.
constexpr std::uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0;

// Wraps a command in IAC SB 44 ... IAC SE, five bytes around the body: {2, 7} becomes FF FA 2C 02
// 07 FF F0. The body is copied as it is, so a caller must double a 0xFF itself, as SetUp does for
// the modem-state mask.
Bytes ComPortSb(std::initializer_list<std::uint8_t> body) {
  // Sized once: GCC 12 at -O2 takes growing a three-byte vector for a write
  // past its end.
  Bytes b(body.size() + 5);
  b[0] = IAC;
  b[1] = SB;
  b[2] = 44;
  std::copy(body.begin(), body.end(), b.begin() + 3);
  b[b.size() - 2] = IAC;
  b[b.size() - 1] = SE;
  return b;
}

// Reads from the device until `count` bytes came or the time is up.
Bytes ReadSome(TKorvSerialDevice& device, std::size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  // The result can hold more than count bytes, since a whole buffer is appended at once, or fewer
  // when time runs out. Tests that expect no data ask for one byte with a short timeout, to give
  // the device time to handle incoming commands.
  Bytes got;
  const auto deadline = Clock::now() + timeout;
  while (got.size() < count && Clock::now() < deadline) {
    device.Wait(std::chrono::milliseconds(20));
    std::uint8_t buf[256];
    std::uint32_t n = 0;
    device.Read(buf, sizeof buf, n);
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// Looks at the line until the device reports a fault (or the time is up).
std::uint32_t WaitForFault(TKorvSerialDevice& device,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    device.Wait(std::chrono::milliseconds(20));
    std::uint32_t errors = 0;
    TKorvComStat stat;
    // Asking takes the fault away: a device that reports it once answers ERROR_SUCCESS the next
    // time. ERROR_SUCCESS from this helper means that no fault came in time.
    const std::uint32_t code = device.ClearError(errors, stat);
    if (code != ERROR_SUCCESS) return code;
  }
  return ERROR_SUCCESS;
}

TEST(KorvNetworkPortNames, ParseHostAndPort) {
  struct TCase {
    const char* Name;
    bool Valid;
    bool Rfc2217;
    const char* Host;
    const char* Port;
  };
  const TCase cases[] = {
      {"rfc2217://127.0.0.1:2217", true, true, "127.0.0.1", "2217"},
      {"TCP://gw-12.plant.example:4001/", true, false, "gw-12.plant.example", "4001"},
      {"rfc2217://[::1]:7000", true, true, "::1", "7000"},
      // The zone id as a URL carries it (RFC 6874), and as typed.
      {"rfc2217://[fe80::1%25lo]:7000", true, true, "fe80::1%lo", "7000"},
      {"rfc2217://[::1%lo]:7000", true, true, "::1%lo", "7000"},
      {"rfc2217://admin:s3cr3tPW@127.0.0.1:2217", false, false, "", ""},
      {"tcp://host:0", false, false, "", ""},
      {"tcp://host:65536", false, false, "", ""},
      {"tcp://host", false, false, "", ""},
      {"tcp://:4001", false, false, "", ""},
      {"tcp://host:40x1", false, false, "", ""},
      {"tcp://a b:4001", false, false, "", ""},
      {"tcp://::1:4001", false, false, "", ""},
      {"telnet://host:23", false, false, "", ""},
      {"/dev/ttyUSB0", false, false, "", ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseNetworkPortName(c.Name);
    ASSERT_EQ(parsed.has_value(), c.Valid) << c.Name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->Rfc2217, c.Rfc2217) << c.Name;
    EXPECT_EQ(parsed->Host, c.Host) << c.Name;
    EXPECT_EQ(parsed->Port, c.Port) << c.Name;
  }
  // The host is used whole, up to the longest name DNS can carry.
  const std::string longest(kMaxHostNameLength, 'h');
  const auto parsed = ParseNetworkPortName("tcp://" + longest + ":17601");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Host, longest);
  EXPECT_EQ(parsed->Port, "17601");
  EXPECT_FALSE(ParseNetworkPortName("tcp://" + longest + "h:17601").has_value());
  EXPECT_NE(NetworkErrorText(ERROR_INVALID_NAME).find(std::to_string(kMaxHostNameLength)), std::string::npos);
  EXPECT_TRUE(IsNetworkPortName("Rfc2217://x"));
  EXPECT_FALSE(IsNetworkPortName("COM1"));
}

// What a refused name shows: nothing that drives the terminal, no password.
TEST(KorvNetworkPortNames, AShownNameEscapesControlsAndHidesThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/tty\x1b[2J\x07", "/dev/tty\\x1B[2J\\x07"},
      {"COM1\r\n", "COM1\\x0D\\x0A"},
      {"tty\xc2\x9b"
       "31m",
       "tty\\x9B31m"},  // the C1 control CSI in UTF-8
      {"/dev/ttyÜ", "/dev/ttyÜ"},
      {"rfc2217://admin:s3cr3tPW@gw:2217", "rfc2217://admin:***@gw:2217"},
      {"tcp://operator@gw:4001", "tcp://operator@gw:4001"},
      {"tcp://gw:4001/a@b", "tcp://gw:4001/a@b"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownPortName(name), shown) << name;
  EXPECT_NE(NetworkPortNameProblem("rfc2217://admin:s3cr3tPW@gw:2217").find("USER:PASSWORD@"),
            std::string::npos);
  EXPECT_EQ(NetworkPortNameProblem("rfc2217://gw"), NetworkErrorText(ERROR_INVALID_NAME));
  EXPECT_EQ(NetworkPortNameProblem("rfc2217://gw:2217"), "");
}

TEST(KorvNetworkOpen, EachFailureHasItsOwnCodeAndSentence) {
  // No name goes to the machine's resolver: this one knows none.
  SetHostLookup(
      [](const std::string&, const std::string&, std::vector<TNetworkAddress>&) { return EAI_NONAME; });
  TTestTcpServer silent(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(silent.Ok());
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(test::UnusedTcpPort());
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"tcp://127.0.0.1", ERROR_INVALID_NAME},
      {"tcp://no-such-host.invalid:4001", WSAHOST_NOT_FOUND},
      {refused, WSAECONNREFUSED},
      {"rfc2217" + refused.substr(3), WSAECONNREFUSED},
      {silent.Url("rfc2217"), ERROR_SEM_TIMEOUT},
  };
  std::set<std::string> sentences;
  for (const auto& [name, code] : cases) {
    auto device = CreateNetworkSerialDevice();
    const auto started = Clock::now();
    EXPECT_EQ(device->Open(PortAddressOf(name)), code) << name;
    EXPECT_FALSE(device->IsOpen()) << name;
    EXPECT_LT(Clock::now() - started, kNetworkConnectTimeout + std::chrono::seconds(2)) << name;
    EXPECT_FALSE(NetworkErrorText(code).empty()) << code;
    sentences.insert(NetworkErrorText(code));
  }
  EXPECT_EQ(sentences.size(), 4u);
  EXPECT_TRUE(NetworkErrorText(ERROR_ACCESS_DENIED).empty());
  SetHostLookup(nullptr);
}

// Failures a loopback server cannot stage; anything not the network's own
// keeps the code a local port would give.
TEST(KorvNetworkOpen, ConnectErrnoBecomesTheWinsockCode) {
  // Related errors share a code: EHOSTDOWN goes with EHOSTUNREACH, ENETDOWN with ENETUNREACH, and
  // EPIPE with ECONNRESET. EACCES keeps its local meaning.
  const std::pair<int, std::uint32_t> cases[] = {
      {ECONNREFUSED, WSAECONNREFUSED}, {ETIMEDOUT, WSAETIMEDOUT},     {EHOSTUNREACH, WSAEHOSTUNREACH},
      {EHOSTDOWN, WSAEHOSTUNREACH},    {ENETUNREACH, WSAENETUNREACH}, {ENETDOWN, WSAENETUNREACH},
      {ECONNRESET, WSAECONNRESET},     {EPIPE, WSAECONNRESET},        {EACCES, ERROR_ACCESS_DENIED},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(ConnectErrorCode(error), code) << error;
}

TEST(KorvNetworkOpen, TheSameDeviceOpensAgainAfterAFailure) {
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  EXPECT_EQ(device->Open(PortAddressOf("tcp://127.0.0.1:" + std::to_string(test::UnusedTcpPort()))), WSAECONNREFUSED);
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_ACCESS_DENIED);
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);
  EXPECT_EQ(device->Close(), ERROR_INVALID_HANDLE);
}

class KorvRfc2217Device : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Ok());
    ASSERT_EQ(Device->Open(PortAddressOf(Server.Url("rfc2217"))), ERROR_SUCCESS);
    ASSERT_TRUE(Server.WaitFor(ComPortSb({11, 0xFF, 0xFF})));  // modem-state mask, 0xFF doubled
    Device->SetEventMask(0xFFFF);
  }

  TTestTcpServer Server;
  std::unique_ptr<TKorvSerialDevice> Device = CreateNetworkSerialDevice();
};

TEST_F(KorvRfc2217Device, NegotiatesBinaryNoGoAheadAndSerialPortControl) {
  const Bytes sent = Server.Received();
  // 0xFB is WILL and 0xFD is DO. Binary (0) and suppress go-ahead (3) are asked for in both
  // directions, while for the COM port option (44) the client's WILL is what is checked. The
  // line-state mask 0x1E covers overrun, parity, framing and break.
  for (const Bytes& request : {Bytes{IAC, 0xFB, 0}, Bytes{IAC, 0xFD, 0}, Bytes{IAC, 0xFB, 3},
                               Bytes{IAC, 0xFD, 3}, Bytes{IAC, 0xFB, 44}, ComPortSb({10, 0x1E})})
    EXPECT_TRUE(Contains(sent, request)) << int(request[1]) << " " << int(request[2]);
}

TEST_F(KorvRfc2217Device, SettingsAndLinesGoOutAsComPortCommands) {
  Server.ClearReceived();
  TKorvDcb dcb;
  dcb.BaudRate = 19200;
  dcb.ByteSize = 7;
  dcb.Parity = 2;
  dcb.StopBits = 1;
  dcb.Flags = DCB_fBinary | DCB_fOutxCtsFlow | DCB_fRtsControlHandshake;
  ASSERT_EQ(Device->SetState(dcb), ERROR_SUCCESS);
  ASSERT_EQ(Device->SetLine(TKorvLine::Dtr, false), ERROR_SUCCESS);
  ASSERT_EQ(Device->SetLine(TKorvLine::Rts, true), ERROR_SUCCESS);
  ASSERT_EQ(Device->SetBreak(true), ERROR_SUCCESS);
  ASSERT_EQ(Device->Purge(PURGE_RXCLEAR | PURGE_TXCLEAR), ERROR_SUCCESS);
  // Device codes differ from protocol codes: even parity is 2 in the DCB and 3 on the wire, one
  // and a half stop bits are 1 and 3. The rate is four bytes, high byte first: 0x4B00 is 19200.
  // Under command 5, 9 drops DTR, 11 raises RTS and 5 starts a break; purge value 3 clears both
  // buffers.
  const Bytes expected[] = {
      ComPortSb({1, 0x00, 0x00, 0x4B, 0x00}),  // 19200
      ComPortSb({2, 7}),
      ComPortSb({3, 3}),  // even
      ComPortSb({4, 3}),  // one and a half
      ComPortSb({5, 3}),  // hardware flow, both ways
      ComPortSb({5, 9}),
      ComPortSb({5, 11}),
      ComPortSb({5, 5}),
      ComPortSb({12, 3}),
  };
  Bytes all;
  // Joined into one run of bytes, so a missing, extra or swapped command breaks the match.
  for (const Bytes& e : expected) all.insert(all.end(), e.begin(), e.end());
  EXPECT_TRUE(Server.WaitFor(all)) << "commands missing or out of order";

  dcb.ByteSize = 9;
  EXPECT_EQ(Device->SetState(dcb), ERROR_INVALID_PARAMETER);
  dcb.ByteSize = 8;
  dcb.BaudRate = 0;
  // In RFC 2217 a rate of 0 asks for the current rate instead of setting one, so it must not go
  // out as a setting. ByteSize is back at 8 so that the rate alone is at fault.
  EXPECT_EQ(Device->SetState(dcb), ERROR_INVALID_PARAMETER);
}

// The run's settings as the flash run sets them: 9600 8N1, no flow control.
TKorvDcb RunSettings() {
  TKorvDcb dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = 0;
  dcb.StopBits = 0;
  dcb.Flags = DCB_fBinary;
  return dcb;
}

TEST_F(KorvRfc2217Device, TheServersAnswersAreTheActualSettings) {
  ASSERT_EQ(Device->SetState(RunSettings()), ERROR_SUCCESS);
  const std::uint8_t stx = 0x02;
  std::uint32_t written = 0;
  Device->Write(&stx, 1, written);
  // Confirmed by the server's answers (as asked), the data goes out.
  EXPECT_TRUE(Server.WaitFor({0x02}));
  TKorvDcb now;
  ASSERT_EQ(Device->GetState(now), ERROR_SUCCESS);
  EXPECT_EQ(now.BaudRate, 9600u);
  EXPECT_EQ(now.ByteSize, 8);
  std::uint32_t errors = 0;
  TKorvComStat stat;
  EXPECT_EQ(Device->ClearError(errors, stat), ERROR_SUCCESS);
}

// A server on other settings than asked would not carry the image unchanged
// (another rate; XON/XOFF kept swallows 0x11 and 0x13): the connection ends
// before one byte of data reaches it, with what the server did. One that
// does not answer within the negotiation's bound counts as one that cannot.
TEST(KorvRfc2217Settings, OtherOrUnansweredSettingsEndTheConnectionBeforeAnyData) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  const struct {
    const char* Name;
    std::vector<std::pair<std::uint8_t, std::optional<Bytes>>> Answers;
    std::string Detail;
  } cases[] = {
      {"19200",
       {{1, Bytes{0x00, 0x00, 0x4B, 0x00}}},
       "SET-BAUDRATE 9600 asked for, the server applied 19200"},
      {"xon/xoff kept", {{5, Bytes{2}}}, "SET-CONTROL NONE asked for, the server applied XON/XOFF"},
      {"even parity", {{3, Bytes{3}}}, "SET-PARITY NONE asked for, the server applied EVEN"},
      {"seven bits", {{2, Bytes{7}}}, "SET-DATASIZE 8 asked for, the server applied 7"},
      {"no answers",
       {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt}, {5, std::nullopt}},
       "no answer to SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE, SET-CONTROL within 3 s"},
      {"no flow answer", {{5, std::nullopt}}, "no answer to SET-CONTROL within 3 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestTcpServer server;
    ASSERT_TRUE(server.Ok());
    for (const auto& [code, value] : c.Answers) server.AnswerSetting(code, value);
    auto device = CreateNetworkSerialDevice();
    ASSERT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
    ASSERT_EQ(device->SetState(RunSettings()), ERROR_SUCCESS);
    const std::uint8_t stx = 0x02;
    std::uint32_t written = 0;
    device->Write(&stx, 1, written);
    EXPECT_EQ(WaitForFault(*device, std::chrono::seconds(8)), ERROR_BAD_NET_RESP);
    EXPECT_EQ(device->FaultDetail(), c.Detail);
    EXPECT_TRUE(server.WaitForClientGone());
    EXPECT_EQ(server.DataReceived(), 0u);
    EXPECT_EQ(device->Write(&stx, 1, written), ERROR_BAD_NET_RESP);
    EXPECT_EQ(device->Close(), ERROR_SUCCESS);
  }
}

// A write waits for the confirmation, and its time on the line starts only
// then: a slow answer neither loses it nor cuts it short.
TEST(KorvRfc2217Settings, AWriteWaitsForTheConfirmationAndThenGoesWhole) {
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  server.AnswerSetting(1, std::nullopt);
  auto device = CreateNetworkSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
  ASSERT_EQ(device->SetState(RunSettings()), ERROR_SUCCESS);
  device->SetWriteTimeout(100);
  const Bytes telegram = {0x02, 0x41, 0x10, 0x03, 0x52};
  std::uint32_t written = 0;
  ASSERT_EQ(device->Write(telegram.data(), 5, written), ERROR_IO_PENDING);
  for (auto until = Clock::now() + std::chrono::milliseconds(400); Clock::now() < until;) {
    device->Wait(std::chrono::milliseconds(10));
    ASSERT_EQ(device->WriteResult(written), ERROR_IO_INCOMPLETE);
  }
  EXPECT_EQ(server.DataReceived(), 0u);
  server.Send(ComPortSb({101, 0x00, 0x00, 0x25, 0x80}));
  std::uint32_t code = ERROR_IO_INCOMPLETE;
  for (auto deadline = Clock::now() + std::chrono::seconds(2);
       code == ERROR_IO_INCOMPLETE && Clock::now() < deadline;) {
    device->Wait(std::chrono::milliseconds(10));
    code = device->WriteResult(written);
  }
  EXPECT_EQ(code, ERROR_SUCCESS);
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(server.WaitFor(telegram));
}

// Leaving binary mode either way, at any time, ends the connection: from
// then on a telnet server may change the bytes (CR NUL into CR).
TEST(KorvRfc2217Settings, BinaryModeLeftMidStreamEndsTheConnectionAtOnce) {
  for (const std::uint8_t command : {std::uint8_t{0xFE} /* DONT */, std::uint8_t{0xFC} /* WONT */}) {
    SCOPED_TRACE(int(command));
    TTestTcpServer server;
    ASSERT_TRUE(server.Ok());
    auto device = CreateNetworkSerialDevice();
    ASSERT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
    ASSERT_EQ(device->SetState(RunSettings()), ERROR_SUCCESS);
    const Bytes block(200, 0x0D);
    std::uint32_t written = 0;
    device->Write(block.data(), 200, written);
    // As the worker would: the write goes out once the settings are confirmed.
    for (auto deadline = Clock::now() + std::chrono::seconds(5);
         device->WriteResult(written) == ERROR_IO_INCOMPLETE && Clock::now() < deadline;)
      device->Wait(std::chrono::milliseconds(10));
    ASSERT_TRUE(server.WaitFor(block));
    server.Send({IAC, command, 0});
    const auto sent = Clock::now();
    EXPECT_EQ(WaitForFault(*device), WSAEPROTOTYPE);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
    EXPECT_EQ(device->FaultDetail(), command == 0xFE ? "IAC DONT BINARY" : "IAC WONT BINARY");
    EXPECT_EQ(device->Write(block.data(), 200, written), WSAEPROTOTYPE);
    EXPECT_TRUE(server.WaitForClientGone());
    EXPECT_EQ(server.DataReceived(), 200u);
  }
}

// A raw port whose server opens with telnet negotiation is an RFC 2217
// port: its escapes would spoil the data, so the connection ends at once.
TEST(KorvRawTcpDevice, AServerThatNegotiatesTelnetIsAnRfc2217Server) {
  TTestTcpServer server(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(server.Url("tcp"))), ERROR_SUCCESS);
  ASSERT_TRUE(server.WaitForClient());
  server.Send({IAC, 0xFD, 44, IAC, 0xFB, 0});
  EXPECT_EQ(WaitForFault(*device), WSAESOCKTNOSUPPORT);
  EXPECT_NE(NetworkErrorText(WSAESOCKTNOSUPPORT).find("rfc2217://"), std::string::npos);
  EXPECT_TRUE(ReadSome(*device, 1, std::chrono::milliseconds(100)).empty());
}

// A subnegotiation begun and never ended would swallow the line's data
// until the gateway got the blame: it ends the connection well before a
// telegram's acknowledgement is given up.
TEST_F(KorvRfc2217Device, ASubnegotiationLeftOpenEndsTheConnection) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  Server.Send({IAC, SB, 44, 107, 0x30});
  const auto sent = Clock::now();
  EXPECT_EQ(WaitForFault(*Device), WSAECONNABORTED);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
  EXPECT_EQ(Device->FaultDetail(), "a subnegotiation that never ends");
}

// Each option is answered once per change of its state, however often the
// server repeats it; a server that keeps negotiating is flooding us, which
// ends the connection instead of letting our answers pile up unread.
TEST(KorvRfc2217Settings, OptionNegotiationIsAnsweredOncePerChangeAndAFloodEndsIt) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
  Bytes repeats;
  for (int i = 0; i < 50; ++i) repeats.insert(repeats.end(), {IAC, 0xFB, 0x99});
  server.Send(repeats);
  ReadSome(*device, 1, std::chrono::milliseconds(300));
  const Bytes refusal = {IAC, 0xFE, 0x99};
  ASSERT_TRUE(server.WaitFor(refusal));
  const Bytes got = server.Received();
  std::size_t refusals = 0;
  for (auto it = got.begin(); (it = std::search(it, got.end(), refusal.begin(), refusal.end())) != got.end();
       ++it)
    ++refusals;
  EXPECT_EQ(refusals, 1u);
  std::uint32_t errors = 0;
  TKorvComStat stat;
  EXPECT_EQ(device->ClearError(errors, stat), ERROR_SUCCESS);

  server.StopReading();
  Bytes flood;
  for (int i = 0; i < 100000; ++i) flood.insert(flood.end(), {IAC, std::uint8_t(i % 2 ? 0xFC : 0xFB), 0x99});
  std::thread sender([&] { server.Send(flood); });
  EXPECT_EQ(WaitForFault(*device), WSAECONNABORTED);
  EXPECT_EQ(device->FaultDetail(), "the server floods option negotiation");
  const auto closing = Clock::now();
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);
  EXPECT_LT(Clock::now() - closing, std::chrono::seconds(1));
  server.CloseClient();
  sender.join();
}

TEST_F(KorvRfc2217Device, DataIsEscapedBothWays) {
  Server.ClearReceived();
  const Bytes payload = {0x02, 0xFF, 0x10, 0xFF, 0xFF, 0x03};
  std::uint32_t written = 0;
  ASSERT_EQ(Device->Write(payload.data(), static_cast<std::uint32_t>(payload.size()), written),
            ERROR_SUCCESS);
  // The count is in the caller's bytes: six were given, although the three 0xFF among them make
  // nine on the wire.
  EXPECT_EQ(written, payload.size());
  EXPECT_TRUE(Server.WaitFor({0x02, IAC, IAC, 0x10, IAC, IAC, IAC, IAC, 0x03}));

  Server.Send({0x10, IAC, IAC, 0x02, IAC, 0xF1 /* NOP */, 0x03});
  // Seven bytes arrive and four are data: the doubled 0xFF becomes one, and the NOP command is
  // taken out of the stream.
  EXPECT_EQ(ReadSome(*Device, 4), (Bytes{0x10, 0xFF, 0x02, 0x03}));
}

TEST_F(KorvRfc2217Device, NotificationsBecomeModemEventsAndLineErrors) {
  // The high half of a modem state holds the levels, the low half what changed: 0x80 and 0x20 are
  // carrier and DSR on, 0x08 and 0x02 say that both have just changed.
  Server.Send(ComPortSb({107, 0x80 | 0x20 | 0x08 | 0x02}));  // carrier and DSR up
  Server.Send(ComPortSb({106, 0x08 | 0x10}));                // framing error, break
  std::uint32_t events = 0;
  std::uint32_t errors = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
    Device->Wait(std::chrono::milliseconds(20));
    std::uint32_t e = 0;
    TKorvComStat stat;
    ASSERT_EQ(Device->ClearError(e, stat), ERROR_SUCCESS);
    errors |= e;
    std::uint32_t mask = 0;
    Device->TakeEvents(mask);
    // Collected over the rounds, because the two notifications may arrive in different ones and
    // reading them clears them.
    events |= mask;
    if ((events & (EV_RLSD | EV_DSR | EV_ERR | EV_BREAK)) == (EV_RLSD | EV_DSR | EV_ERR | EV_BREAK)) break;
  }
  // CTS and RING are in the mask so that an event for a line that did not change would show.
  EXPECT_EQ(events & (EV_RLSD | EV_DSR | EV_CTS | EV_RING | EV_ERR | EV_BREAK),
            EV_RLSD | EV_DSR | EV_ERR | EV_BREAK);
  EXPECT_EQ(errors, CE_FRAME | CE_BREAK);
  std::uint32_t status = 0;
  Device->ModemStatus(status);
  EXPECT_EQ(status, MS_RLSD_ON | MS_DSR_ON);
  // Each notification counts once.
  std::uint32_t again = 0;
  TKorvComStat stat;
  Device->ClearError(again, stat);
  EXPECT_EQ(again, 0u);
  std::uint32_t mask = 0;
  Device->TakeEvents(mask);
  EXPECT_EQ(mask, 0u);
}

TEST_F(KorvRfc2217Device, TheServersSignatureRequestIsAnswered) {
  // Command 100 without text asks for the client's signature; the answer is command 0 followed by
  // its name.
  Server.Send(ComPortSb({100}));
  ReadSome(*Device, 1, std::chrono::milliseconds(300));
  EXPECT_TRUE(Server.WaitFor(ComPortSb({0, 'Q', 'u', 'o', 'r', 'l', 'i', 'x'})));
}

TEST_F(KorvRfc2217Device, ADroppedConnectionIsReportedOnce) {
  Server.CloseClient();
  EXPECT_EQ(WaitForFault(*Device), WSAECONNRESET);
  std::uint32_t errors = 0;
  TKorvComStat stat;
  EXPECT_EQ(Device->ClearError(errors, stat), ERROR_SUCCESS);
  std::uint32_t written = 0;
  const std::uint8_t stx = 0x02;
  // The fault is reported once by ClearError, but writing keeps failing with its code. The device
  // still counts as open until Close, which therefore succeeds.
  EXPECT_EQ(Device->Write(&stx, 1, written), WSAECONNRESET);
  EXPECT_EQ(Device->Close(), ERROR_SUCCESS);
}

TEST_F(KorvRfc2217Device, WhatTheServerSaysBeforeItDropsTheConnectionIsKept) {
  const std::string words = "Port already in use\r\n";
  Server.Send(Bytes(words.begin(), words.end()));
  Server.CloseClient();
  EXPECT_EQ(WaitForFault(*Device), WSAECONNRESET);
  EXPECT_EQ(Device->PeerText(), "Port already in use");
}

// Our writes find the connection gone before the words are read.
TEST(KorvRfc2217Words, AreKeptWhenAFailedWriteComesFirst) {
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
  const std::string words = "Port already in use\r\n";
  server.Send(Bytes(words.begin(), words.end()));
  server.CloseClient();
  std::uint32_t code = ERROR_SUCCESS;
  for (int i = 0; i < 50 && code == ERROR_SUCCESS; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint8_t stx = 0x02;
    std::uint32_t written = 0;
    code = device->Write(&stx, 1, written);
  }
  EXPECT_EQ(code, WSAECONNRESET);
  EXPECT_EQ(device->PeerText(), "Port already in use");
}

// A server that holds our output back (FLOWCONTROL-SUSPEND) longer than a
// telegram waits for its acknowledgement: the run hears of it once.
TEST_F(KorvRfc2217Device, OutputHeldBackTooLongIsReportedOnce) {
  Server.Send(ComPortSb({108}));
  // Gives the device time to handle the suspend command, so that the write below is already held
  // back.
  ReadSome(*Device, 1, std::chrono::milliseconds(200));
  Server.ClearReceived();
  const std::uint8_t stx = 0x02;
  std::uint32_t written = 0;
  Device->Write(&stx, 1, written);
  std::vector<std::uint32_t> faults;
  // Runs two seconds past the limit and does not stop at the first fault, so a second report would
  // end up in the list.
  for (auto deadline = Clock::now() + kMaxFlowSuspend + std::chrono::seconds(2); Clock::now() < deadline;) {
    Device->Wait(std::chrono::milliseconds(50));
    std::uint32_t errors = 0;
    TKorvComStat stat;
    if (const std::uint32_t code = Device->ClearError(errors, stat); code != ERROR_SUCCESS)
      faults.push_back(code);
  }
  EXPECT_EQ(faults, std::vector<std::uint32_t>{ERROR_COUNTER_TIMEOUT});
  EXPECT_FALSE(Contains(Server.Received(), {0x02}));
  // Command 109 lifts the suspension. The held byte then goes out, so reporting the fault did not
  // discard it.
  Server.Send(ComPortSb({109}));
  ReadSome(*Device, 1, std::chrono::milliseconds(300));
  EXPECT_TRUE(Server.WaitFor({0x02}));
}

TEST_F(KorvRfc2217Device, AnEndlessSubnegotiationEndsTheConnectionWithoutLeakingData) {
  Bytes endless = {IAC, SB, 44, 107};
  // The filler holds no IAC, so the subnegotiation cannot end. It must not turn up as received
  // data either, and the device drops the connection without waiting for a Close.
  endless.insert(endless.end(), 40000, 0x02);
  Server.Send(endless);
  EXPECT_EQ(WaitForFault(*Device), WSAECONNABORTED);
  EXPECT_TRUE(ReadSome(*Device, 1, std::chrono::milliseconds(200)).empty());
  EXPECT_TRUE(Server.WaitForClientGone());
}

TEST_F(KorvRfc2217Device, AWriteThatMissesItsDeadlineCountsTheBytesThatWent) {
  Server.StopReading();
  // Some bytes need escaping, so encoded and counted bytes differ.
  Bytes big(16 << 20);
  // One byte in sixteen is 0xFF, so 16 counted bytes take 17 on the wire, and a count of encoded
  // bytes would come out too high. 16 MiB is far more than the connection can buffer while the
  // server is not reading.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = i % 16 == 15 ? 0xFF : 0x41;
  Device->SetWriteTimeout(300);
  std::uint32_t written = 0;
  ASSERT_EQ(Device->Write(big.data(), static_cast<std::uint32_t>(big.size()), written), ERROR_IO_PENDING);
  std::uint32_t code = ERROR_IO_INCOMPLETE;
  for (auto deadline = Clock::now() + std::chrono::seconds(5);
       code == ERROR_IO_INCOMPLETE && Clock::now() < deadline;) {
    Device->Wait(std::chrono::milliseconds(50));
    code = Device->WriteResult(written);
  }
  // A missed deadline is not an error: the write ends with ERROR_SUCCESS and a count smaller than
  // what was asked.
  ASSERT_EQ(code, ERROR_SUCCESS);
  ASSERT_LT(written, big.size());
  ASSERT_GT(written, 0u);
  // What the server gets decodes to exactly the counted bytes and nothing of the rest.
  const std::uint8_t marker = 0x55;
  std::uint32_t one = 0;
  // The marker has to wait behind what is still on its way, so the 300 ms limit must not apply to
  // it.
  Device->SetWriteTimeout(0);
  Server.ResumeReading();
  ASSERT_NE(Device->Write(&marker, 1, one), ERROR_ACCESS_DENIED);
  for (auto deadline = Clock::now() + std::chrono::seconds(20);
       Device->WriteResult(one) == ERROR_IO_INCOMPLETE && Clock::now() < deadline;)
    Device->Wait(std::chrono::milliseconds(10));
  ASSERT_TRUE(Server.WaitFor({0x55}, std::chrono::seconds(10)));
  const Bytes got = Server.Received();
  const auto begin = std::find(got.begin(), got.end(), 0x41);
  // 0x55 does not occur in the payload, which holds just 0x41 and 0xFF, so the marker shows where
  // the abandoned write stopped.
  const auto end = std::find(begin, got.end(), 0x55);
  std::size_t decoded = 0;
  for (auto it = begin; it != end; ++it) {
    // Steps over the first half of a doubled 0xFF, so the pair counts as one byte, as in the
    // device's own count.
    if (*it == IAC) ++it;
    ++decoded;
  }
  EXPECT_EQ(decoded, written);
}

TEST_F(KorvRfc2217Device, DrainingWaitsForTheServerButNotForever) {
  const Bytes telegram(300, 0x41);
  std::uint32_t written = 0;
  ASSERT_EQ(Device->Write(telegram.data(), 300, written), ERROR_SUCCESS);
  EXPECT_EQ(Device->DrainOutput(), ERROR_SUCCESS);
  EXPECT_TRUE(Server.WaitFor(telegram));

  // A server that takes nothing more: the drain gives up after its bound.
  Server.StopReading();
  Bytes big(16 << 20, 0x41);
  Device->SetWriteTimeout(100);
  Device->Write(big.data(), static_cast<std::uint32_t>(big.size()), written);
  const auto started = Clock::now();
  EXPECT_EQ(Device->DrainOutput(), WAIT_TIMEOUT);
  // Closing (drain and close together) stays inside the second an
  // interrupt may take, whatever the server does.
  EXPECT_EQ(Device->Close(), ERROR_SUCCESS);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

// The close does not wait for the server to acknowledge the last bytes, yet
// they reach it whole: a server that reads again only after the close (as a
// slow one, or one whose acknowledgement is delayed, does) gets every byte,
// and the connection ends without a reset although the server's own bytes
// were never read.
TEST_F(KorvRfc2217Device, BytesTheSocketTookReachTheServerAfterTheClose) {
  Server.StopReading();
  Bytes block(2 << 20, 0x41);
  block.back() = 0x55;
  std::uint32_t written = 0;
  ASSERT_EQ(Device->Write(block.data(), static_cast<std::uint32_t>(block.size()), written), ERROR_SUCCESS);
  ASSERT_EQ(Device->DrainOutput(), ERROR_SUCCESS);
  // Unread when the port closes.
  Server.Send({0x10, 0x10});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Device->Close(), ERROR_SUCCESS);
  Server.ResumeReading();
  EXPECT_TRUE(Server.WaitFor(block, std::chrono::seconds(5)));
}

TEST(KorvRawTcpDevice, BytesPassUnchanged) {
  TTestTcpServer server(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  ASSERT_EQ(device->Open(PortAddressOf(server.Url("tcp"))), ERROR_SUCCESS);
  TKorvDcb dcb;
  EXPECT_EQ(device->SetState(dcb), ERROR_SUCCESS);
  EXPECT_EQ(device->SetLine(TKorvLine::Dtr, true), ERROR_SUCCESS);
  const Bytes payload = {0x02, 0xFF, 0xFA, 0x10, 0x03};
  std::uint32_t written = 0;
  ASSERT_EQ(device->Write(payload.data(), 5, written), ERROR_SUCCESS);
  ASSERT_TRUE(server.WaitFor(payload));
  EXPECT_EQ(server.Received(), payload) << "nothing but the data may go out";
  server.Send({0xFF, 0xFF, 0x10});
  EXPECT_EQ(ReadSome(*device, 3), (Bytes{0xFF, 0xFF, 0x10}));
  server.CloseClient();
  EXPECT_EQ(WaitForFault(*device), WSAECONNRESET);
}

}  // namespace
}  // namespace quorlix
