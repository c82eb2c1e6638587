// A network of the test run's own: the netns suite's main moves the process
// into a new network and mount namespace before anything else runs, brings
// loopback up there and puts files of its own over /etc/hosts,
// /etc/resolv.conf and /etc/nsswitch.conf. The programs the tests start
// inherit both namespaces, so every port number is free and every host name
// and name server is the test's, and no look-up reaches the machine's resolver.
#pragma once

#include <string>

namespace quorlix::test {

// Enters the private network. It must run while the process has one thread
// (the kernel refuses a new mount namespace to a threaded process), so main
// calls it first. Failure leaves the reason in PrivateNetworkUnavailable().
void EnterPrivateNetwork();

// Why the process is not in a private network of its own; empty when it is.
const std::string& PrivateNetworkUnavailable();

// Replace the content of the files that stand in for /etc/hosts and
// /etc/resolv.conf, in place (the bind mount holds the file, so it is
// rewritten, never renamed over). False when that failed or when the process
// is not in its private network, where /etc is the machine's own.
bool WriteHostsFile(const std::string& Text);
bool WriteResolvConf(const std::string& Text);

// What the files hold when the run starts: localhost only, and a name server
// on this network's loopback, where nothing answers unless a test does.
inline constexpr const char* kDefaultHosts = "127.0.0.1 localhost\n::1 localhost\n";
inline constexpr const char* kDefaultResolvConf = "nameserver 127.0.0.1\n";

}  // namespace quorlix::test
