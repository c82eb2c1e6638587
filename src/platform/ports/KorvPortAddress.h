// A port as the layers above know it once its name is read: a local
// terminal with the path it leads to, or a device server with scheme, host
// and port. Made once from the name a user gave (the command line, the
// window's box, a campaign's inventory) and handed down to the device and up
// to the record; the name itself stays its string form.
#pragma once

#include <string>

#include "KorvNetworkPortName.h"

namespace quorlix {

struct TPortAddress {
  enum class TKind { paDevice, paNetwork };
  TKind Kind = TKind::paDevice;
  // As given: what the port is called in texts, results and records.
  std::string Name;
  // paDevice: the path the name leads to ("COM1" -> "/dev/ttyS0"); empty
  // when the name can name no device (COM0).
  std::string Path;
  // paNetwork: the server, or why the name is no valid one (then Server is
  // empty and every open fails).
  TNetworkPortName Server;
  std::string Problem;

  bool IsNetwork() const { return Kind == TKind::paNetwork; }
  // The name as it may be shown (control characters escaped, a password masked).
  std::string Shown() const;
  // paDevice: the device node, links followed where the path exists; what
  // tells two names of one terminal apart. Empty for a network port.
  std::string DeviceNode() const;
};

// The address a port name gives: a network port when it starts like one
// ("tcp://", "rfc2217://", any case), a local terminal otherwise.
TPortAddress PortAddressOf(const std::string& Name);

// Two names for one port: equal ignoring case, one device node, or one
// device server's port (host in any case or by one of its addresses).
bool SamePort(const TPortAddress& A, const TPortAddress& B);
bool SamePort(const std::string& A, const std::string& B);

}  // namespace quorlix
