// Port descriptions from sysfs. The kernel lays a tty out as
// class/tty/NAME -> devices/.../NAME with a "device" link to the hardware
// behind it; a USB adapter's idVendor/idProduct sit on an ancestor of that
// device, a serial-core UART carries a "type" attribute on the tty itself.
#include "KorvPortInfo.h"


#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "KorvFunctions.h"
#include "KorvNetworkPortName.h"
#include "KorvPortPath.h"
#include "KorvText.h"

namespace quorlix {

namespace {

namespace fs = std::filesystem;

// Far above any real attribute; a longer one is cut.
constexpr std::size_t kMaxAttribute = 256;
// Far above the depth of any real device tree.
constexpr int kMaxAncestors = 32;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first line of a sysfs attribute, trimmed. Device strings come from the
// device itself, so control characters are replaced before anyone prints them.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  if (text.size() > kMaxAttribute) text.resize(kMaxAttribute);
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), IsSpace));
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::string LinkTargetName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

bool IsHexId(const std::string& text) {
  return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  });
}

std::string LowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return s;
}

// A serial-core UART: its tty has a port type other than 0 (no UART).
bool IsSerialCoreUart(const fs::path& tty) {
  const auto type = ReadAttribute(tty / "type");
  return type && !type->empty() && type->size() < 10 &&
         std::all_of(type->begin(), type->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::stoul(*type) != 0;
}

// Walks from the tty's device towards the top of the tree: the first bound
// driver that is not the serial core's own port layer, and the USB device, if
// any.
void ReadDeviceChain(const fs::path& top, const fs::path& tty, TPortInfo& info) {
  std::error_code ec;
  fs::path dir = fs::canonical(tty / "device", ec);
  if (ec) return;
  for (int depth = 0; depth < kMaxAncestors && dir != top && dir.has_relative_path();
       ++depth, dir = dir.parent_path()) {
    if (!info.Driver && LinkTargetName(dir / "subsystem") != "serial-base") {
      const std::string driver = LinkTargetName(dir / "driver");
      if (!driver.empty()) info.Driver = driver;
    }
    const auto vid = ReadAttribute(dir / "idVendor");
    const auto pid = ReadAttribute(dir / "idProduct");
    if (vid && pid) {
      if (IsHexId(*vid)) info.Vid = LowerCase(*vid);
      if (IsHexId(*pid)) info.Pid = LowerCase(*pid);
      info.Manufacturer = ReadAttribute(dir / "manufacturer");
      info.Product = ReadAttribute(dir / "product");
      info.Serial = ReadAttribute(dir / "serial");
      info.Kind = info.Driver == "cdc_acm" ? TPortKind::pkUsbModem : TPortKind::pkUsbSerial;
      return;
    }
  }
}

bool IsConsole(const std::string& sysfsRoot, const std::string& base) {
  std::ifstream in(fs::path(sysfsRoot) / "class" / "tty" / "console" / "active");
  std::string name;
  while (in >> name) {
    if (name == base) return true;
  }
  return false;
}

std::optional<std::string> FindById(const std::string& byIdDir, const std::string& base) {
  std::vector<fs::path> links;
  std::error_code ec;
  for (fs::directory_iterator it(byIdDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec) && LinkTargetName(it->path()) == base) links.push_back(it->path());
  }
  if (links.empty()) return std::nullopt;
  // Several interfaces of one adapter may each have a link; take a fixed one.
  return std::min_element(
             links.begin(), links.end(),
             [](const fs::path& a, const fs::path& b) { return NaturalLess(a.string(), b.string()); })
      ->string();
}

}  // namespace

TPortInfo DescribePort(const std::string& Name, const std::string& SysfsRoot, const std::string& ByIdDir) {
  TPortInfo info;
  info.Name = Name;
  const std::string base = fs::path(Name).filename().string();
  if (base.empty() || base == "." || base == "..") return info;
  const fs::path tty = fs::path(SysfsRoot) / "class" / "tty" / base;
  std::error_code ec;
  ReadDeviceChain(fs::canonical(SysfsRoot, ec), tty, info);
  if (info.Kind == TPortKind::pkOther && IsSerialCoreUart(tty)) info.Kind = TPortKind::pkUart;
  info.ById = FindById(ByIdDir, base);
  info.Console = IsConsole(SysfsRoot, base);
  return info;
}

std::vector<TPortInfo> DescribeComPorts(const std::string& SysfsRoot, const std::string& ByIdDir) {
  std::vector<TPortInfo> ports;
  for (const std::string& name : ListComPorts(SysfsRoot))
    ports.push_back(DescribePort(name, SysfsRoot, ByIdDir));
  return ports;
}

const char* PortKindKey(TPortKind Kind) {
  switch (Kind) {
    case TPortKind::pkUart:
      return "uart";
    case TPortKind::pkUsbSerial:
      return "usb-serial";
    case TPortKind::pkUsbModem:
      return "usb-modem";
    case TPortKind::pkOther:
      return "other";
  }
  return "other";
}

std::string PortKindText(TPortKind Kind) {
  switch (Kind) {
    case TPortKind::pkUart:
      return Tr("Ports", "on-board UART");
    case TPortKind::pkUsbSerial:
      return Tr("Ports", "USB adapter");
    case TPortKind::pkUsbModem:
      return Tr("Ports", "USB modem (CDC-ACM)");
    case TPortKind::pkOther:
      break;
  }
  return Tr("Ports", "other");
}

std::string PortDescription(const TPortInfo& Info) {
  std::ostringstream text;
  text << PortKindText(Info.Kind);
  std::string device = Info.Manufacturer.value_or("");
  if (Info.Product) {
    // Many adapters repeat their maker in the product name.
    if (device.empty() || Info.Product->rfind(device, 0) == 0) {
      device = *Info.Product;
    } else {
      device += " " + *Info.Product;
    }
  }
  if (!device.empty()) text << ": " << device;
  if (Info.Vid && Info.Pid) text << " (" << *Info.Vid << ":" << *Info.Pid << ")";
  if (Info.Serial) text << Fill(Tr("Ports", ", serial %1"), *Info.Serial);
  if (Info.Driver) text << Fill(Tr("Ports", ", driver %1"), *Info.Driver);
  if (Info.ById) text << ", " << *Info.ById;
  if (Info.Console) text << Tr("Ports", ", system console");
  return text.str();
}

std::string PortDevicePath(const std::string& PortName) {
  const std::string path = ResolvePortPath(PortName);
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

}  // namespace quorlix
