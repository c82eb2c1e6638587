// Gateways reached by host name, with the names and ports this network owns:
// a name so long that a cut port name would have named another gateway, a
// name longer than DNS can carry, and a name whose first address is dead.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "JsonEvents.h"
#include "KorvNetworkConnect.h"
#include "PrivateNetworkFlash.h"

namespace quorlix {
namespace {

using test::ReadWholeFile;
using test::TProgramResult;
using test::WriteHostsFile;

constexpr const char* kConnected = "network: client connected";

class HostNameFlash : public test::PrivateNetworkFlash {};

// A port name was once cut to 75 characters; this one's first 75 name the
// gateway on port 1760, which must stay untouched.
TEST_F(HostNameFlash, ALongHostNameReachesItsGatewayAndNoOther) {
  const std::string name = "gateway-07.commissioning-bench-north.building-c.plant-a.test";
  const std::string port = "rfc2217://" + name + ":17601";
  ASSERT_EQ(port.substr(0, 75), "rfc2217://" + name + ":1760");
  ASSERT_TRUE(WriteHostsFile(std::string(test::kDefaultHosts) + "127.0.0.1 " + name + "\n"));
  auto target = StartSim("rfc2217:17601", "target.bin");
  auto decoy = StartSim("rfc2217:1760", "decoy.bin");
  ASSERT_TRUE(target->Started() && decoy->Started());

  const TProgramResult result = Flash(port);
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << target->Log();
  EXPECT_EQ(ReadWholeFile(Dir.File("target.bin")), Expected);
  EXPECT_TRUE(ReadWholeFile(Dir.File("decoy.bin")).empty());
  EXPECT_EQ(decoy->CountLog(kConnected), 0u) << decoy->Log();
}

TEST_F(HostNameFlash, AHostNameLongerThanDnsCarriesIsRefusedBeforeAnythingStarts) {
  // Four labels of the longest kind make 255 characters. The hosts file
  // knows the name, so only the length check stands in the way.
  std::string name;
  for (char c : {'a', 'b', 'c', 'd'}) name += (name.empty() ? "" : ".") + std::string(63, c);
  ASSERT_GT(name.size(), kMaxHostNameLength);
  ASSERT_TRUE(WriteHostsFile(std::string(test::kDefaultHosts) + "127.0.0.1 " + name + "\n"));
  auto sim = StartSim("rfc2217:17601", "dump.bin");
  ASSERT_TRUE(sim->Started());

  // A mistake in the command (64), told before anything starts.
  const TProgramResult result = Flash("rfc2217://" + name + ":17601");
  EXPECT_EQ(result.ExitStatus, 64) << result.Out << result.Err;
  EXPECT_NE(result.Err.find(NetworkErrorText(ERROR_INVALID_NAME)), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find("253"), std::string::npos) << result.Err;
  EXPECT_EQ(sim->CountLog(kConnected), 0u) << sim->Log();
  EXPECT_TRUE(ReadWholeFile(Dir.File("dump.bin")).empty());
}

// A listener on [::1]:Port that completes no connection: its accept queue
// (backlog 0) is full of connections nobody accepts, so the kernel drops
// every further SYN and a connect there hangs until the client gives up.
class TDeadIpv6Listener {
 public:
  explicit TDeadIpv6Listener(std::uint16_t Port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(Port);
    address.sin6_addr = in6addr_loopback;
    Listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (Listener_ < 0 || ::setsockopt(Listener_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
        ::bind(Listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(Listener_, 0) != 0) {
      Error_ = std::string("cannot listen on [::1]: ") + std::strerror(errno);
      return;
    }
    for (int i = 0; i < 3; ++i) Fillers_.push_back(StartConnect(address));
    // The one that matters: does a connect now hang?
    const int probe = StartConnect(address);
    pollfd p{probe, POLLOUT, 0};
    if (probe < 0 || ::poll(&p, 1, 500) != 0)
      Error_ = "a connect to the full listener on [::1] did not hang; the kernel takes it after all";
    if (probe >= 0) ::close(probe);
  }
  ~TDeadIpv6Listener() {
    for (const int fd : Fillers_)
      if (fd >= 0) ::close(fd);
    if (Listener_ >= 0) ::close(Listener_);
  }
  TDeadIpv6Listener(const TDeadIpv6Listener&) = delete;
  TDeadIpv6Listener& operator=(const TDeadIpv6Listener&) = delete;

  const std::string& Error() const { return Error_; }

 private:
  static int StartConnect(const sockaddr_in6& Address) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::connect(fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    return fd;
  }

  int Listener_ = -1;
  std::vector<int> Fillers_;
  std::string Error_;
};

// The "seconds" of the run's result line, or -1.
double ResultSeconds(const std::string& JsonLines) {
  double seconds = -1;
  for (const QJsonObject& event : test::JsonEvents(JsonLines, "result")) seconds = event.value("seconds").toDouble(-1);
  return seconds;
}

// The IPv6 address comes first and is dead; the IPv4 one beside it must be
// tried long before the open's bound, not after it.
TEST_F(HostNameFlash, ADeadFirstAddressDoesNotHoldUpTheLiveSecond) {
  constexpr std::uint16_t kPort = 17602;
  const std::string port = std::to_string(kPort);
  TDeadIpv6Listener dead(kPort);
  ASSERT_TRUE(dead.Error().empty()) << dead.Error();
  ASSERT_TRUE(WriteHostsFile(std::string(test::kDefaultHosts) + "::1 dual.test\n127.0.0.1 dual.test\n"));
  auto sim = StartSim("rfc2217:127.0.0.1:" + port, "dump.bin");
  ASSERT_TRUE(sim->Started());

  // The same run with nothing dead in the way, for the time a run takes here.
  const TProgramResult alone = Flash("rfc2217://127.0.0.1:" + port, "--json");
  ASSERT_EQ(alone.ExitStatus, 0) << alone.Out << alone.Err << sim->Log();
  const double aloneSeconds = ResultSeconds(alone.Out);
  ASSERT_GT(aloneSeconds, 0) << alone.Out;
  std::remove(Dir.File("dump.bin").c_str());

  const TProgramResult result = Flash("rfc2217://dual.test:" + port, "--json");
  EXPECT_EQ(result.ExitStatus, 0) << result.Out << result.Err << sim->Log();
  EXPECT_EQ(ReadWholeFile(Dir.File("dump.bin")), Expected);
  const double seconds = ResultSeconds(result.Out);
  ASSERT_GT(seconds, 0) << result.Out;
  const double bound = aloneSeconds + std::chrono::duration<double>(kNetworkConnectTimeout).count() + 1.0;
  EXPECT_LT(seconds, bound) << "alone " << aloneSeconds << " s";
  RecordProperty("alone_seconds", std::to_string(aloneSeconds));
  RecordProperty("dead_ipv6_first_seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace quorlix
