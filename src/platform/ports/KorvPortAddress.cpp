// What a port name is, read once.
#include "KorvPortAddress.h"

#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "KorvNetworkConnect.h"
#include "KorvPortInfo.h"
#include "KorvPortPath.h"

namespace quorlix {

std::string TPortAddress::Shown() const {
  return ShownPortName(Name);
}

std::string TPortAddress::DeviceNode() const {
  return IsNetwork() ? std::string() : PortDevicePath(Name);
}

TPortAddress PortAddressOf(const std::string& Name) {
  TPortAddress address;
  address.Name = Name;
  if (IsNetworkPortName(Name)) {
    address.Kind = TPortAddress::TKind::paNetwork;
    if (const auto server = ParseNetworkPortName(Name))
      address.Server = *server;
    else
      address.Problem = NetworkPortNameProblem(Name);
  } else {
    address.Path = ResolvePortPath(Name);
  }
  return address;
}

namespace {

std::string LowerHost(std::string Host) {
  std::transform(Host.begin(), Host.end(), Host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!Host.empty() && Host.back() == '.') Host.pop_back();
  return Host;
}

bool SameAddress(const TNetworkAddress& A, const TNetworkAddress& B) {
  if (A.Family != B.Family) return false;
  if (A.Family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(A.Address).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(B.Address).sin_addr.s_addr;
  const auto& a = reinterpret_cast<const sockaddr_in6&>(A.Address);
  const auto& b = reinterpret_cast<const sockaddr_in6&>(B.Address);
  return std::equal(std::begin(a.sin6_addr.s6_addr), std::end(a.sin6_addr.s6_addr),
                    std::begin(b.sin6_addr.s6_addr)) &&
         a.sin6_scope_id == b.sin6_scope_id;
}

// One device server's port under two names: whatever the scheme, the same
// host (in any letter case, with or without the root's dot, or a name and
// one of its addresses) and the same port number.
bool SameNetworkPort(const TNetworkPortName& A, const TNetworkPortName& B) {
  if (A.Port != B.Port) return false;
  if (LowerHost(A.Host) == LowerHost(B.Host)) return true;
  const auto deadline = std::chrono::steady_clock::now() + kNetworkConnectTimeout;
  std::vector<TNetworkAddress> a, b;
  if (LookUpHost(A, deadline, -1, a) != ERROR_SUCCESS || LookUpHost(B, deadline, -1, b) != ERROR_SUCCESS)
    return false;
  for (const auto& x : a)
    for (const auto& y : b)
      if (SameAddress(x, y)) return true;
  return false;
}

}  // namespace

bool SamePort(const TPortAddress& A, const TPortAddress& B) {
  if (A.IsNetwork() && B.IsNetwork() && A.Problem.empty() && B.Problem.empty())
    return SameNetworkPort(A.Server, B.Server);
  if (A.Name.size() == B.Name.size() &&
      std::equal(A.Name.begin(), A.Name.end(), B.Name.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    return true;
  }
  // A network name and a device name: never one port (a device path made of a
  // URL leads nowhere).
  if (A.IsNetwork() || B.IsNetwork()) return false;
  const std::string a = A.DeviceNode();
  return !a.empty() && a == B.DeviceNode();
}

bool SamePort(const std::string& A, const std::string& B) {
  return SamePort(PortAddressOf(A), PortAddressOf(B));
}

}  // namespace quorlix
