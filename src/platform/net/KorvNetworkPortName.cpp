// Network port names ("tcp://HOST:PORT", "rfc2217://HOST:PORT") and the
// sentence for each failure of reaching one.
#include "KorvNetworkPortName.h"

#include <algorithm>
#include <cctype>

#include "KorvErrors.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Only the text is lowered, not the prefix, so the prefix must be passed in lower case or its
// capitals never match. A text shorter than the prefix fails at its end instead of being read past
// it.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

// Gives the index of the first character behind the scheme, which callers use as their search
// start; 0 means the name is not a network name.
std::size_t SchemeLength(const std::string& Name) {
  if (StartsWithIgnoringCase(Name, "tcp://")) return 6;
  if (StartsWithIgnoringCase(Name, "rfc2217://")) return 10;
  return 0;
}

// Where the user information of a network name ends (its '@'), or npos.
std::size_t UserInfoEnd(const std::string& Name) {
  const std::size_t scheme = SchemeLength(Name);
  if (scheme == 0) return std::string::npos;
  const std::size_t at = Name.find('@', scheme);
  const std::size_t slash = Name.find('/', scheme);
  return at != std::string::npos && (slash == std::string::npos || at < slash) ? at : std::string::npos;
}

}  // namespace

// Makes a port name fit for display in two passes: the password is masked first, then control
// characters and backslashes are escaped, so a name cannot break up the line it is shown in. The
// result is for reading only; it may no longer parse as a port name.
std::string ShownPortName(const std::string& Name) {
  std::string name = Name;
  if (const std::size_t at = UserInfoEnd(name); at != std::string::npos) {
    const std::size_t scheme = SchemeLength(name);
    const std::size_t colon = name.find(':', scheme);
    if (colon != std::string::npos && colon < at) name.replace(colon + 1, at - colon - 1, "***");
  }
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // C0 controls, DEL, and C1 controls in their UTF-8 form.
    const bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      // A C1 control takes two bytes but gives one escape, so the index moves on here: C2 85 is
      // shown as \x85. Other UTF-8 sequences pass through unchanged.
      const unsigned value = c1 ? static_cast<unsigned char>(name[++i]) : c;
      shown += Printf("\\x%02X", value);
    } else if (c == '\\') {
      // Doubled so that a backslash typed in the name cannot be mistaken for the start of an
      // escape made above.
      shown += "\\\\";
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Empty both for a well-formed network name and for a name that is no network name at all, so an
// empty answer alone does not tell which it is.
std::string NetworkPortNameProblem(const std::string& Name) {
  if (!IsNetworkPortName(Name) || ParseNetworkPortName(Name)) return {};
  if (UserInfoEnd(Name) != std::string::npos)
    return Tr("Network",
              "a network port takes no user name or password (USER:PASSWORD@): a serial device server asks "
              "for none; remove it from the name");
  return NetworkErrorText(ERROR_INVALID_NAME);
}

bool IsNetworkPortName(const std::string& Name) {
  return StartsWithIgnoringCase(Name, "tcp://") || StartsWithIgnoringCase(Name, "rfc2217://");
}

std::optional<TNetworkPortName> ParseNetworkPortName(const std::string& Name) {
  TNetworkPortName result;
  std::string rest;
  if (StartsWithIgnoringCase(Name, "tcp://")) {
    rest = Name.substr(6);
  } else if (StartsWithIgnoringCase(Name, "rfc2217://")) {
    result.Rfc2217 = true;
    rest = Name.substr(10);
  } else {
    return std::nullopt;
  }
  // An optional trailing slash, as URLs are often written.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::size_t colon = std::string::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // The port's colon must follow the bracket directly: in "[::1]:4001" the bracket closes at 4
    // and the colon is at 5.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    result.Host = rest.substr(1, close - 1);
    colon = close + 1;
    // A zone id as a URL carries it: "%25" stands for the '%'.
    if (const std::size_t zone = result.Host.find("%25"); zone != std::string::npos)
      result.Host.replace(zone, 3, "%");
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    result.Host = rest.substr(0, colon);
    // An IPv6 address without brackets is refused, since in "::1:4001" the last group and a port
    // look the same.
    if (result.Host.find(':') != std::string::npos) return std::nullopt;
  }
  result.Port = rest.substr(colon + 1);
  if (result.Host.empty() || result.Host.size() > kMaxHostNameLength || result.Port.empty() ||
      result.Port.size() > 5)
    return std::nullopt;
  // This and the five-digit limit come before std::stoul, which throws on text without digits and
  // on overflow; here it sees 99999 at most.
  if (!std::all_of(result.Port.begin(), result.Port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long port = std::stoul(result.Port);
  if (port == 0 || port > 65535) return std::nullopt;
  // The host goes to the resolver only; nothing in it may look like more.
  if (!std::all_of(result.Host.begin(), result.Host.end(), [](char c) {
        // A colon gets this far only from a bracketed host. The cast matters because std::isalnum
        // is undefined for negative char values.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' ||
               c == '%';
      }))
    return std::nullopt;
  // Written back from the number, so leading zeros go: "04001" becomes "4001".
  result.Port = std::to_string(port);
  return result;
}

// Tells failures that end the connection from those that leave it standing. ERROR_COUNTER_TIMEOUT
// is not among them: ClearError reports a long suspension without hanging up.
bool NetworkLineLost(std::uint32_t Code) {
  switch (Code) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAEPROTOTYPE:
    case WSAESOCKTNOSUPPORT:
    case ERROR_BAD_NET_RESP:
      return true;
    default:
      return false;
  }
}

// Codes without a sentence here give an empty string, so a caller must be ready for that.
std::string NetworkErrorText(std::uint32_t Code) {
  switch (Code) {
    case ERROR_INVALID_NAME:
      return Fill(Tr("Network",
                     "the network port is not written as tcp://HOST:PORT or rfc2217://HOST:PORT (HOST at "
                     "most %1 characters, PORT 1 to 65535)"),
                  kMaxHostNameLength);
    case WSAHOST_NOT_FOUND:
      return Tr("Network", "the host name does not resolve");
    case WSATRY_AGAIN:
      return Tr("Network",
                "the look-up of the host name got no answer (the name server is not reachable or did not "
                "answer within 5 s)");
    case WSAECONNREFUSED:
      return Tr("Network", "the server refused the connection (nothing listens on that port)");
    case WSAETIMEDOUT:
      return Tr("Network", "the server did not answer the connection request in time");
    case WSAEHOSTUNREACH:
      return Tr("Network", "the host is unreachable");
    case WSAENETUNREACH:
      return Tr("Network", "the network of that host is unreachable");
    case ERROR_SEM_TIMEOUT:
      return Tr(
          "Network",
          "the server accepted the connection but did not take up serial port control (RFC 2217) in time");
    case WSAECONNRESET:
      return Tr("Network", "the server closed the connection");
    // Reported for a telnet violation and also for a subnegotiation left open longer than
    // kMaxOpenSubnegotiation.
    case WSAECONNABORTED:
      return Tr("Network", "the server broke the telnet protocol (RFC 854); the connection was ended");
    case ERROR_TIMEOUT:
      return Tr("Network",
                "the server took up serial port control but never answered the request for binary "
                "transmission (RFC 856) in time: set its port to RFC 2217 (telnet) mode with binary "
                "transmission");
    // Raised on a raw port when the first two bytes received are 0xFF and then 0xFA to 0xFE.
    case WSAESOCKTNOSUPPORT:
      return Tr("Network", "this server speaks RFC 2217 (telnet): use rfc2217:// for this port");
    case WSAEPROTOTYPE:
      return Tr("Network",
                "the server left binary transmission (RFC 856) during the run, after which telnet may alter "
                "the data: the run was ended at once; set its port to RFC 2217 (telnet) mode with binary "
                "transmission");
    case ERROR_BAD_NET_RESP:
      return Tr(
          "Network",
          "the server did not apply the line settings asked for (RFC 2217), so the line would not carry "
          "the data unchanged: the run was ended at once; check the device server's port settings");
    case WSAEOPNOTSUPP:
      return Tr("Network",
                "the server refuses serial port control (RFC 2217): set its port to RFC 2217 (telnet) mode, "
                "or use tcp:// for a raw port");
    case WSAEPROTONOSUPPORT:
      return Tr("Network",
                "the server refuses binary transmission (RFC 856), without which telnet may alter the data: "
                "set its port to RFC 2217 (telnet) mode with binary transmission");
    // Reported once per suspension, after kMaxFlowSuspend and only if a write was started
    // meanwhile.
    case ERROR_COUNTER_TIMEOUT:
      return Tr("Network",
                "the server has told us to stop sending (flow control suspended) and did not resume: check "
                "the device server's flow-control setting");
    default:
      return {};
  }
}

}  // namespace quorlix
