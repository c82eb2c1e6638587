// Reaching a server: the name look-up (through a stand-in for the resolver,
// so no query leaves the machine), the attempts on each address, the telnet
// negotiation's refusals, the server's own words, and an open prepared off
// the main thread.
#include <gtest/gtest.h>

#include "LanguageSupport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "KorvNetworkConnect.h"
#include "KorvNetworkDevice.h"
#include "NetServerSupport.h"
#include "PtySupport.h"

namespace quorlix {
namespace {

using test::TTestTcpServer;
using test::TUnansweredListener;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Fills the IPv4 structure in place inside the generic storage. Port and address go in network
// byte order, and Length is the size of the IPv4 structure, not of the storage around it.
TNetworkAddress Loopback4(std::uint16_t Port) {
  TNetworkAddress a;
  auto* in = reinterpret_cast<sockaddr_in*>(&a.Address);
  in->sin_family = AF_INET;
  in->sin_port = htons(Port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.Length = sizeof(sockaddr_in);
  a.Family = AF_INET;
  return a;
}

// The IPv6 twin of Loopback4: in6addr_loopback is already in network byte order, so the port is
// the one value that needs converting.
TNetworkAddress Loopback6(std::uint16_t Port) {
  TNetworkAddress a;
  auto* in = reinterpret_cast<sockaddr_in6*>(&a.Address);
  in->sin6_family = AF_INET6;
  in->sin6_port = htons(Port);
  in->sin6_addr = in6addr_loopback;
  a.Length = sizeof(sockaddr_in6);
  a.Family = AF_INET6;
  return a;
}

// Tells which listener a connected socket reached. The storage has room for either family, and the
// port comes back in host order so it can be compared with a server's Port().
std::uint16_t PeerPort(int Fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  ::getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &size);
  return ntohs(peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&peer)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
}

// A resolver stand-in that answers every name from a table, or holds the
// question until the test lets it go (a name server that never answers).
class TFakeResolver {
 public:
  struct TState {
    std::mutex M;
    std::condition_variable Released;
    bool Hold = false;
    int Result = EAI_NONAME;
    std::vector<TNetworkAddress> Addresses;
    int Asked = 0;
  };

  TFakeResolver() {
    SetHostLookup(
        [state = State](const std::string&, const std::string&, std::vector<TNetworkAddress>& Found) {
          std::unique_lock lock(state->M);
          // Counted before the wait, so a held question already shows in Asked().
          ++state->Asked;
          // Waiting gives up the mutex, which lets Answer, Release and Asked go on while a
          // question is held. The answer is read after the wait, so it is the one set at release
          // time.
          state->Released.wait(lock, [&] { return !state->Hold; });
          Found = state->Addresses;
          return state->Result;
        });
  }
  // Releasing comes first, so that no held question stays blocked for good once nobody is left to
  // wake it.
  ~TFakeResolver() {
    Release();
    SetHostLookup(nullptr);
  }
  // Replaces code and addresses under one lock, so a look-up cannot see the code of one answer
  // with the addresses of another. Leaving out the list clears the addresses of the answer before.
  void Answer(int Result, std::vector<TNetworkAddress> Addresses = {}) {
    std::lock_guard lock(State->M);
    State->Result = Result;
    State->Addresses = std::move(Addresses);
  }
  void HoldQuestions() {
    std::lock_guard lock(State->M);
    State->Hold = true;
  }
  void Release() {
    {
      std::lock_guard lock(State->M);
      State->Hold = false;
    }
    // Notified after the lock is dropped, so a woken question does not run straight into a mutex
    // that is still held.
    State->Released.notify_all();
  }
  int Asked() {
    std::lock_guard lock(State->M);
    return State->Asked;
  }

  std::shared_ptr<TState> State = std::make_shared<TState>();
};

// The cancel signal handed to LookUpHost and ConnectToAny. The counter starts at 0, so the
// descriptor is not readable until Signal adds 1. The object owns the descriptor; a copy would
// close it twice.
class TEventFd {
 public:
  TEventFd() : Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~TEventFd() { ::close(Fd); }
  void Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(Fd, &one, sizeof one);
  }
  int Fd;
};

TNetworkPortName Name(const char* Host, const char* Port = "2217") {
  return TNetworkPortName{true, Host, Port};
}

TEST(KorvHostLookup, TheNameServersAnswersHaveTheirCodes) {
  TFakeResolver resolver;
  const std::pair<int, std::uint32_t> cases[] = {
      {EAI_NONAME, WSAHOST_NOT_FOUND},
      {EAI_AGAIN, WSATRY_AGAIN},
      {EAI_FAIL, WSAHOST_NOT_FOUND},
      {0, WSAHOST_NOT_FOUND},  // found, but no address
  };
  for (const auto& [result, code] : cases) {
    // No addresses are given, so the case with result 0 is a look-up that succeeds and finds
    // nothing.
    resolver.Answer(result);
    std::vector<TNetworkAddress> found;
    EXPECT_EQ(LookUpHost(Name("gw.test"), Clock::now() + std::chrono::seconds(5), -1, found), code) << result;
  }
  resolver.Answer(0, {Loopback4(2217)});
  std::vector<TNetworkAddress> found;
  ASSERT_EQ(LookUpHost(Name("gw.test"), Clock::now() + std::chrono::seconds(5), -1, found), ERROR_SUCCESS);
  ASSERT_EQ(found.size(), 1u);
  // Address literals never reach the resolver.
  const int asked = resolver.Asked();
  for (const char* literal : {"127.0.0.1", "::1"}) {
    EXPECT_EQ(LookUpHost(Name(literal), Clock::now() + std::chrono::seconds(5), -1, found), ERROR_SUCCESS);
    ASSERT_EQ(found.size(), 1u) << literal;
    EXPECT_EQ(found[0].Family, literal[0] == ':' ? AF_INET6 : AF_INET);
  }
  EXPECT_EQ(resolver.Asked(), asked);
}

TEST(KorvHostLookup, ANameServerThatNeverAnswersCostsTheDeadlineAndACancelNothing) {
  TFakeResolver resolver;
  resolver.HoldQuestions();
  std::vector<TNetworkAddress> found;
  auto started = Clock::now();
  EXPECT_EQ(LookUpHost(Name("gw.test"), started + std::chrono::milliseconds(300), -1, found), WSATRY_AGAIN);
  const auto waited = Clock::now() - started;
  // The lower bound shows that the whole deadline was used, the upper one that the held question
  // did not block the caller beyond it.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(3));

  TEventFd cancel;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Signal();
  });
  started = Clock::now();
  // Questions are still held here. With a deadline of 30 seconds, a return within 3 can only come
  // from the signal sent after about 100 ms.
  EXPECT_EQ(LookUpHost(Name("gw.test"), started + std::chrono::seconds(30), cancel.Fd, found),
            ERROR_OPERATION_ABORTED);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  interrupt.join();
}

TEST(KorvConnect, ADeadAddressNeverKeepsALiveOneFromBeingReached) {
  TUnansweredListener dead4(AF_INET), dead6(AF_INET6);
  TTestTcpServer live(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(dead4.Ok() && dead6.Ok() && live.Ok());
  // The resolver's order, and two of the first family ahead of the live one:
  // the families take turns, so the live one is the second attempt.
  const std::vector<std::vector<TNetworkAddress>> orders = {
      {Loopback4(dead4.Port()), Loopback4(live.Port())},
      {Loopback6(dead6.Port()), Loopback6(dead6.Port()), Loopback4(live.Port())},
  };
  for (const auto& addresses : orders) {
    int fd = -1;
    const auto started = Clock::now();
    ASSERT_EQ(ConnectToAny(addresses, started + kNetworkConnectTimeout, -1, fd), ERROR_SUCCESS);
    // Half the connect timeout is the limit, so an implementation that waits out the dead address
    // before trying the next one fails here.
    EXPECT_LT(Clock::now() - started, kNetworkConnectTimeout / 2);
    // Success alone does not say which address answered; the peer's port does. The caller owns the
    // descriptor, so it is closed before the next round.
    EXPECT_EQ(PeerPort(fd), live.Port());
    ::close(fd);
  }
}

// A refusal outranks a timeout: with one dead and one refusing address the result is
// WSAECONNREFUSED, although the dead one is listed first. An empty list counts as a host that was
// not found.
TEST(KorvConnect, WhenEveryAddressFailsTheMostTellingFailureIsReported) {
  TUnansweredListener dead(AF_INET);
  ASSERT_TRUE(dead.Ok());
  const std::uint16_t refused = test::UnusedTcpPort();
  const struct {
    std::vector<TNetworkAddress> Addresses;
    std::uint32_t Code;
  } cases[] = {
      {{Loopback4(dead.Port())}, WSAETIMEDOUT},
      {{Loopback4(refused)}, WSAECONNREFUSED},
      {{Loopback4(dead.Port()), Loopback4(refused)}, WSAECONNREFUSED},
      {{}, WSAHOST_NOT_FOUND},
  };
  for (const auto& c : cases) {
    int fd = -1;
    EXPECT_EQ(ConnectToAny(c.Addresses, Clock::now() + std::chrono::milliseconds(600), -1, fd), c.Code);
    // On failure the descriptor stays at -1, so the caller has nothing to close.
    EXPECT_EQ(fd, -1);
  }
}

TEST(KorvConnect, ACancelEndsTheAttemptsAtOnce) {
  TUnansweredListener dead(AF_INET);
  ASSERT_TRUE(dead.Ok());
  TEventFd cancel;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Signal();
  });
  int fd = -1;
  const auto started = Clock::now();
  // The address gives no answer and the deadline is 30 seconds away, so the signal at about 100 ms
  // is what ends the call.
  EXPECT_EQ(ConnectToAny({Loopback4(dead.Port())}, started + std::chrono::seconds(30), cancel.Fd, fd),
            ERROR_OPERATION_ABORTED);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  interrupt.join();
}

// Refusals end the open at once instead of being waited out.
TEST(KorvNegotiation, ARefusedOptionFailsTheOpenAtOnceWithItsOwnCode) {
  const std::pair<TTestTcpServer::TMode, std::uint32_t> cases[] = {
      {TTestTcpServer::TMode::RefuseBinary, WSAEPROTONOSUPPORT},
      {TTestTcpServer::TMode::RefuseComPort, WSAEOPNOTSUPP},
  };
  for (const auto& [mode, code] : cases) {
    TTestTcpServer server(mode);
    ASSERT_TRUE(server.Ok());
    auto device = CreateNetworkSerialDevice();
    const auto started = Clock::now();
    EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), code);
    EXPECT_LT(Clock::now() - started, kNetworkNegotiationTimeout);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(NetworkErrorText(code).empty());
  }
}

// A server that takes up serial port control and leaves the request for
// binary transmission unanswered has refused nothing: it is named for what
// it did.
TEST(KorvNegotiation, AServerThatNeverAnswersTheBinaryRequestIsNamedAsSuch) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  TTestTcpServer server(TTestTcpServer::TMode::IgnoreBinary);
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_TIMEOUT);
  EXPECT_NE(NetworkErrorText(ERROR_TIMEOUT).find("never answered"), std::string::npos);
}

// The open keeps its bound however many addresses a name has; when the time
// runs out before the last was tried, the failure says how many were.
TEST(KorvConnect, AnOpenOutOfTimeWithAddressesLeftSaysHowManyWereTried) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  TUnansweredListener dead(AF_INET);
  TTestTcpServer live;
  ASSERT_TRUE(dead.Ok() && live.Ok());
  SetHostLookup([&](const std::string&, const std::string&, std::vector<TNetworkAddress>& Found) {
    Found.assign(24, Loopback4(dead.Port()));
    Found.push_back(Loopback4(live.Port()));
    return 0;
  });
  TNetworkLink link;
  EXPECT_EQ(EstablishLink(Name("gw.test"), -1, link), WSAETIMEDOUT);
  const std::regex tried("([0-9]+) of its 25 addresses tried");
  std::smatch found;
  ASSERT_TRUE(std::regex_match(link.Detail, found, tried)) << link.Detail;
  EXPECT_LT(std::stoi(found[1]), 25);
  SetHostLookup({});
}

TEST(KorvNegotiation, WhatTheServerSaysBeforeItClosesIsKept) {
  TTestTcpServer server(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(server.Ok());
  std::thread refuse([&] {
    if (!server.WaitForClient()) return;
    server.Send({'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e',  'a', 'd',
                 'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
    server.CloseClient();
  });
  auto device = CreateNetworkSerialDevice();
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), WSAECONNRESET);
  EXPECT_EQ(device->PeerText(), "Port already in use");
  refuse.join();
}

TEST(KorvNegotiation, ATelnetViolationIsNamedAsSuch) {
  TTestTcpServer server(TTestTcpServer::TMode::Silent);
  ASSERT_TRUE(server.Ok());
  std::thread flood([&] {
    if (!server.WaitForClient()) return;
    Bytes endless = {0xFF, 0xFA, 44, 107};
    endless.insert(endless.end(), 200000, 0x10);
    server.Send(endless);
  });
  auto device = CreateNetworkSerialDevice();
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), WSAECONNABORTED);
  flood.join();
}

TEST(KorvPeerText, OnlyALineOfWordsAtTheEndOfTheDataCounts) {
  // Control bytes before the words are skipped, while control bytes after them void the line. Too
  // long a line is cut to kMaxLength including the dots. The literals are split after \x03 and
  // \x02 because a hex escape would swallow the D and e of "Device", or the letters AB, as further
  // digits.
  const std::pair<std::string, std::string> cases[] = {
      {"Port already in use\r\n", "Port already in use"},
      {"\x02\x10junk\x03"
       "Device busy\r\nsecond line",
       "Device busy"},
      {"Device busy\x10\x03", ""},  // line data after the words
      {"\x02"
       "AB\x03",
       ""},  // a few printable bytes of a telegram
      {std::string(300, 'x'), std::string(TPeerText::kMaxLength - 3, 'x') + "..."},
      {"  \r\n", ""},
  };
  for (const auto& [data, line] : cases) {
    TPeerText text;
    text.Feed(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    EXPECT_EQ(text.Line(), line) << data;
  }
}

TEST(KorvPreparedOpen, TheOpenTakesWhatWasPreparedAndACancelStopsItAtOnce) {
  TTestTcpServer server;
  ASSERT_TRUE(server.Ok());
  auto device = CreateNetworkSerialDevice();
  bool done = false;
  ASSERT_TRUE(device->Prepare(PortAddressOf(server.Url("rfc2217")), [&] { done = true; }));
  ASSERT_TRUE(test::PumpUntil([&] { return done; }));
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->Open(PortAddressOf(server.Url("rfc2217"))), ERROR_SUCCESS);
  EXPECT_EQ(device->Close(), ERROR_SUCCESS);

  // A failure is prepared the same way: the open reports it.
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(test::UnusedTcpPort());
  done = false;
  ASSERT_TRUE(device->Prepare(PortAddressOf(refused), [&] { done = true; }));
  ASSERT_TRUE(test::PumpUntil([&] { return done; }));
  EXPECT_EQ(device->Open(PortAddressOf(refused)), WSAECONNREFUSED);

  TFakeResolver resolver;
  resolver.HoldQuestions();
  done = false;
  ASSERT_TRUE(device->Prepare(PortAddressOf("rfc2217://gw.test:2217"), [&] { done = true; }));
  const auto started = Clock::now();
  device->CancelPrepare();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  test::PumpFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  // Malformed names are left to the open, which refuses them.
  EXPECT_FALSE(device->Prepare(PortAddressOf("rfc2217://gw.test"), [] {}));
}

}  // namespace
}  // namespace quorlix
