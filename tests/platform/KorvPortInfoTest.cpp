// Port descriptions on a fake sysfs tree laid out as the kernel does it for an
// FTDI adapter, a CDC-ACM modem, a serial-core UART (with and without the
// serial-base port layer) and a tty of no known kind, plus a fake by-id folder.
#include "KorvPortAddress.h"
#include "KorvPortInfo.h"

#include <netdb.h>
#include <netinet/in.h>

#include "KorvNetworkConnect.h"
#include "LanguageSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>

namespace quorlix {
namespace {

namespace fs = std::filesystem;
using Attributes = std::map<std::string, std::string>;

// Builds a sysfs-like tree and a by-id folder in a temporary directory and runs DescribePort
// against them. A test adds device folders with Device, hangs a tty below one with Tty, then asks
// Describe. The tree is read anew on each call, so a test may change files between two calls.
class FakeTree {
 public:
  // root_ is computed from dir_, and members are initialised in declaration order, so dir_ has to
  // stay declared before root_.
  FakeTree() : root_(dir_.path().toStdString()) {
    // Both folders must exist before Tty, Console or Link run, since creating a symlink does not
    // create its parent folder.
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(ById());
  }
  fs::path Sys() const { return root_ / "sys"; }
  fs::path ById() const { return root_ / "by-id"; }

  // A device folder with attributes, a driver and a subsystem, as sysfs has.
  fs::path Device(const fs::path& relative, const Attributes& attributes = {}, const std::string& driver = "",
                  const std::string& subsystem = "") {
    // `relative` must not start with a slash, as operator/ would then drop the Sys() part. The
    // returned path is absolute, so it suits Tty but not another call to Device.
    const fs::path dir = Sys() / "devices" / relative;
    fs::create_directories(dir);
    // Each value gets a trailing newline, as in sysfs. The tests expect values without it, so the
    // reader has to strip it.
    for (const auto& [name, value] : attributes) std::ofstream(dir / name) << value << "\n";
    // The link's target is never created under bus, so the link dangles and the driver's name can
    // only come from the last part of its text. An empty subsystem is replaced by "x" merely to
    // complete the path.
    if (!driver.empty())
      fs::create_directory_symlink(Sys() / "bus" / (subsystem.empty() ? "x" : subsystem) / "drivers" / driver,
                                   dir / "driver");
    if (!subsystem.empty()) fs::create_directory_symlink(Sys() / "bus" / subsystem, dir / "subsystem");
    return dir;
  }
  // The tty class device below `parent`, linked from class/tty.
  fs::path Tty(const std::string& name, const fs::path& parent, const Attributes& attributes = {}) {
    const fs::path tty = parent / "tty" / name;
    fs::create_directories(tty);
    for (const auto& [attribute, value] : attributes) std::ofstream(tty / attribute) << value << "\n";
    // The way from the tty back to its hardware. `parent` has to be absolute, because a relative
    // target would be resolved from the tty's own folder.
    fs::create_directory_symlink(parent, tty / "device");
    fs::create_directory_symlink(tty, Sys() / "class" / "tty" / name);
    return tty;
  }
  // `active` is the kernel's space-separated list of console names. Call this once per tree:
  // creating the link a second time throws. Tests that need another list rewrite the active file.
  void Console(const std::string& active) {
    fs::create_directories(Sys() / "devices" / "virtual" / "tty" / "console");
    fs::create_directory_symlink(Sys() / "devices" / "virtual" / "tty" / "console",
                                 Sys() / "class" / "tty" / "console");
    std::ofstream(Sys() / "class" / "tty" / "console" / "active") << active << "\n";
  }
  // The target is stored as given and need not exist. "../../ttyUSB0" leads out of the tree to
  // nothing, so a match has to rest on the link's text.
  void Link(const std::string& name, const std::string& target) { fs::create_symlink(target, ById() / name); }

  // An FTDI adapter: USB device, interface, usb-serial port, tty.
  void Ftdi(const std::string& tty, const std::string& bus, const Attributes& usb) {
    // For bus "1-2" and ttyUSB0 the nesting is 1-2, then 1-2:1.0, then ttyUSB0. The ids sit two
    // levels above the folder that the tty's device link names, so a lookup has to climb. The USB
    // device's own driver is "usb", which is not the one expected in the result.
    const fs::path device = fs::path("pci0000:00/0000:00:14.0/usb1") / bus;
    Device(device, usb, "usb", "usb");
    Device(device / (bus + ":1.0"), {{"bInterfaceNumber", "00"}}, "ftdi_sio", "usb");
    Tty(tty, Device(device / (bus + ":1.0") / tty, {}, "ftdi_sio", "usb-serial"));
  }

  TPortInfo Describe(const std::string& name) const {
    return DescribePort(name, Sys().string(), ById().string());
  }
  std::string SysRoot() const { return Sys().string(); }
  std::string ByIdDir() const { return ById().string(); }

 private:
  // Deletes the whole tree on destruction, so paths taken from a FakeTree are valid only while it
  // lives.
  QTemporaryDir dir_;
  fs::path root_;
};

const Attributes kFtdi{{"idVendor", "0403"},
                       {"idProduct", "6001"},
                       {"manufacturer", "FTDI"},
                       {"product", "FT232R USB UART"},
                       {"serial", "A9X1"}};

// The kernel's layouts, one port of each kind.
void Populate(FakeTree& t) {
  // Needs a fresh tree, since links that already exist make the second attempt throw.
  t.Ftdi("ttyUSB0", "1-2", kFtdi);
  const fs::path acm =
      t.Device("pci0000:00/0000:00:14.0/usb1/1-3",
               {{"idVendor", "2341"}, {"idProduct", "0043"}, {"manufacturer", "Arduino LLC"}}, "usb", "usb");
  t.Tty("ttyACM0", t.Device("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", {}, "cdc_acm", "usb"));
  // Newer kernels put the serial core's controller and port between the tty and the UART's device.
  t.Device("pnp0/00:00", {}, "serial", "pnp");
  // The two links nearest to ttyS0 say "port" and "ctrl", yet the expected driver is "serial". The
  // lookup has to pass over serial-base folders and go on up to pnp0/00:00.
  t.Device("pnp0/00:00/00:00:0", {}, "ctrl", "serial-base");
  t.Tty("ttyS0", t.Device("pnp0/00:00/00:00:0/00:00:0.0", {}, "port", "serial-base"), {{"type", "4"}});
  t.Tty("ttyS1", t.Device("platform/serial8250", {}, "serial8250", "platform"), {{"type", "4"}});
  // No driver link and no type attribute, which leaves a tty that is expected as pkOther although
  // it sits on the platform bus like ttyS1.
  t.Tty("ttyGS0", t.Device("platform/gadget", {}, "", "platform"));
  // ttyS0 comes second, and tty0 has no folder in the tree, so the list must be split into names
  // and not compared as a whole.
  t.Console("tty0 ttyS0");
  t.Link("usb-FTDI_FT232R_USB_UART_A9X1-if00-port0", "../../ttyUSB0");
  t.Link("usb-Arduino_LLC_0043-if00", "../../ttyACM0");
}

// One row of the table. An empty optional demands that the field be absent, which is not the same
// as an empty string.
struct TExpected {
  const char* Name;
  TPortKind Kind;
  std::optional<std::string> Vid, Pid, Manufacturer, Product, Serial, Driver, ById;
  bool Console;
};

TEST(DescribePort, EachKindFromItsKernelLayout) {
  FakeTree t;
  Populate(t);
  // ById is expected to be the path of the link itself, not of the device it points to.
  const std::string ftdiLink = t.ByIdDir() + "/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0";
  const std::string acmLink = t.ByIdDir() + "/usb-Arduino_LLC_0043-if00";
  const TExpected rows[] = {
      {"/dev/ttyUSB0", TPortKind::pkUsbSerial, "0403", "6001", "FTDI", "FT232R USB UART", "A9X1", "ftdi_sio",
       ftdiLink, false},
      {"/dev/ttyACM0", TPortKind::pkUsbModem, "2341", "0043", "Arduino LLC", std::nullopt, std::nullopt,
       "cdc_acm", acmLink, false},
      {"/dev/ttyS0", TPortKind::pkUart, {}, {}, {}, {}, {}, "serial", {}, true},
      {"/dev/ttyS1", TPortKind::pkUart, {}, {}, {}, {}, {}, "serial8250", {}, false},
      {"/dev/ttyGS0", TPortKind::pkOther, {}, {}, {}, {}, {}, {}, {}, false},
      {"/dev/ttyUSB9", TPortKind::pkOther, {}, {}, {}, {}, {}, {}, {}, false},  // not in the tree
  };
  for (const TExpected& e : rows) {
    SCOPED_TRACE(e.Name);
    // The tree uses bare names such as ttyUSB0, while the query carries /dev/ and must come back
    // with it unchanged. A port that is not in the tree gives pkOther and empty fields, not an
    // error.
    const TPortInfo info = t.Describe(e.Name);
    EXPECT_EQ(info.Name, e.Name);
    EXPECT_EQ(info.Kind, e.Kind);
    EXPECT_EQ(info.Vid, e.Vid);
    EXPECT_EQ(info.Pid, e.Pid);
    EXPECT_EQ(info.Manufacturer, e.Manufacturer);
    EXPECT_EQ(info.Product, e.Product);
    EXPECT_EQ(info.Serial, e.Serial);
    EXPECT_EQ(info.Driver, e.Driver);
    EXPECT_EQ(info.ById, e.ById);
    EXPECT_EQ(info.Console, e.Console);
  }
}

TEST(DescribePort, ByIdLinksMatchTheWholeDeviceName) {
  // ttyUSB1 is a prefix of ttyUSB10, so a prefix or substring match could pick usb-B_ten for the
  // wrong port.
  FakeTree t;
  t.Ftdi("ttyUSB1", "1-4", kFtdi);
  t.Ftdi("ttyUSB10", "1-5", kFtdi);
  t.Link("usb-B_ten-if00-port0", "../../ttyUSB10");
  t.Link("usb-C_one-if01-port0", "../../ttyUSB1");
  t.Link("usb-A_one-if00-port0", "/dev/ttyUSB1");  // an absolute target counts too
  // Not a symlink, so it has no target to compare, and its content must not count.
  std::ofstream(t.ById() / "usb-plain-file") << "ttyUSB1";
  // Two links lead to ttyUSB1. usb-A_one is expected although usb-C_one was created first, so the
  // choice goes by name and not by creation order.
  EXPECT_EQ(t.Describe("/dev/ttyUSB1").ById, t.ByIdDir() + "/usb-A_one-if00-port0");
  EXPECT_EQ(t.Describe("/dev/ttyUSB10").ById, t.ByIdDir() + "/usb-B_ten-if00-port0");
  EXPECT_EQ(DescribePort("/dev/ttyUSB1", t.SysRoot(), "/nonexistent/by-id").ById, std::nullopt);
}

TEST(DescribePort, ConsoleListMayNameSeveralOrBeMissing) {
  FakeTree t;
  Populate(t);
  EXPECT_TRUE(t.Describe("/dev/ttyS0").Console);
  fs::remove(t.Sys() / "class" / "tty" / "console" / "active");
  EXPECT_FALSE(t.Describe("/dev/ttyS0").Console);
  // ttyUSB0 is last and followed by the newline, which must not become part of the name.
  std::ofstream(t.Sys() / "class" / "tty" / "console" / "active") << "ttyS1 ttyUSB0\n";
  EXPECT_FALSE(t.Describe("/dev/ttyS0").Console);
  EXPECT_TRUE(t.Describe("/dev/ttyS1").Console);
  EXPECT_TRUE(t.Describe("/dev/ttyUSB0").Console);
}

TEST(DescribePort, DeviceStringsCannotSmuggleControlCharactersOrBadIds) {
  FakeTree t;
  t.Ftdi("ttyUSB0", "1-2",
         {{"idVendor", "04g3"},
          {"idProduct", "60010"},
          {"manufacturer", "Evil\x1b[2J\tCorp"},
          {"product", std::string(1000, 'P')},
          {"serial", "   "}});
  // An id must be exactly four hex digits: "04g3" has a wrong character and "60010" is one digit
  // too long. Either is dropped whole and not cut to fit.
  const TPortInfo info = t.Describe("/dev/ttyUSB0");
  EXPECT_EQ(info.Kind, TPortKind::pkUsbSerial);  // the ids are there, just not usable
  EXPECT_EQ(info.Vid, std::nullopt);
  EXPECT_EQ(info.Pid, std::nullopt);
  // The escape byte and the tab each become one '?', while the printable "[2J" between them stays.
  EXPECT_EQ(info.Manufacturer, "Evil?[2J?Corp");
  ASSERT_TRUE(info.Product.has_value());
  // 1000 characters are cut to 256.
  EXPECT_EQ(info.Product->size(), 256u);
  // Only blanks, so nothing is left after trimming and the field counts as absent.
  EXPECT_EQ(info.Serial, std::nullopt);
}

TEST(DescribeComPorts, KeepsThePortListsOrderAndNames) {
  FakeTree t;
  Populate(t);
  std::vector<std::string> names;
  for (const TPortInfo& info : DescribeComPorts(t.SysRoot(), t.ByIdDir())) names.push_back(info.Name);
  // A plain sort would put ttyACM0 and ttyGS0 before ttyS0, but the on-board ports come first
  // here. The console entry has no device link and is not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyACM0", "/dev/ttyGS0",
                                             "/dev/ttyUSB0"}));
  EXPECT_TRUE(DescribeComPorts("/nonexistent/sys", t.ByIdDir()).empty());
}

TEST(PortDescription, SaysWhatIsKnownInOneLine) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  TPortInfo usb{"/dev/ttyUSB0",
                TPortKind::pkUsbSerial,
                "0403",
                "6001",
                "FTDI",
                "FT232R USB UART",
                "A9X1",
                "ftdi_sio",
                "/dev/serial/by-id/usb-FTDI-if00-port0",
                false};
  // The product already starts with the manufacturer's name, so the text must say "Prolific" once.
  TPortInfo repeated{"/dev/ttyUSB1",
                     TPortKind::pkUsbSerial,
                     "067b",
                     "2303",
                     "Prolific",
                     "Prolific USB-Serial",
                     {},
                     "pl2303",
                     {},
                     false};
  TPortInfo console{"/dev/ttyS0", TPortKind::pkUart, {}, {}, {}, {}, {}, "serial", {}, true};
  TPortInfo bare{"/dev/ttyX", TPortKind::pkOther, {}, {}, {}, {}, {}, {}, {}, false};
  // With ids but no names, the ids follow the kind directly, without a colon.
  TPortInfo idsOnly{"/dev/ttyACM0", TPortKind::pkUsbModem, "2341", "0043", {}, {}, {}, "cdc_acm", {}, false};
  EXPECT_EQ(PortDescription(usb),
            "USB adapter: FTDI FT232R USB UART (0403:6001), serial A9X1, driver ftdi_sio, "
            "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(PortDescription(repeated), "USB adapter: Prolific USB-Serial (067b:2303), driver pl2303");
  EXPECT_EQ(PortDescription(console), "on-board UART, driver serial, system console");
  EXPECT_EQ(PortDescription(bare), "other");
  EXPECT_EQ(PortDescription(idsOnly), "USB modem (CDC-ACM) (2341:0043), driver cdc_acm");
}

// A name is read once into what it is; the name itself stays as given.
TEST(PortAddress, ReadsEachKindOfName) {
  using K = TPortAddress::TKind;
  // Valid means that no Problem is reported. It does not promise a usable path, as the COM0 row
  // shows.
  struct Case {
    std::string Name;
    K Kind;
    std::string Path, Host, Port;
    bool Valid;
  };
  // COM numbers start at 1 and ttyS at 0, so COM3 is ttyS2 and COM0 has no path. A bare name gets
  // /dev/ in front, one with a slash stays. In the URL, %25 decodes to '%' and the brackets go. A
  // missing port or one above 65535 is a problem.
  for (const Case& c : {Case{"COM3", K::paDevice, "/dev/ttyS2", "", "", true},
                        Case{"ttyUSB0", K::paDevice, "/dev/ttyUSB0", "", "", true},
                        Case{"./gw", K::paDevice, "./gw", "", "", true},
                        Case{"COM0", K::paDevice, "", "", "", true},
                        Case{"rfc2217://[fe80::1%25eth0]:2217", K::paNetwork, "", "fe80::1%eth0", "2217", true},
                        Case{"TCP://gw.plant:4001/", K::paNetwork, "", "gw.plant", "4001", true},
                        Case{"tcp://gw.plant", K::paNetwork, "", "", "", false},
                        Case{"rfc2217://gw:99999", K::paNetwork, "", "", "", false}}) {
    SCOPED_TRACE(c.Name);
    const TPortAddress a = PortAddressOf(c.Name);
    EXPECT_EQ(a.Name, c.Name);
    EXPECT_EQ(a.Kind, c.Kind);
    EXPECT_EQ(a.Path, c.Path);
    // A network name with a problem leaves both parts empty, even where the host could be read, as
    // in the 99999 row.
    EXPECT_EQ(a.Server.Host, c.Host);
    EXPECT_EQ(a.Server.Port, c.Port);
    EXPECT_EQ(a.Problem.empty(), c.Valid) << a.Problem;
    // A network port has no device node, so no record looks one up for it.
    if (a.IsNetwork()) {
      EXPECT_EQ(a.DeviceNode(), "");
    }
  }
  // A URL is never the same port as a device name, even one spelt alike.
  EXPECT_FALSE(SamePort("tcp://gw:1", "/dev/tcp://gw:1"));
}

TEST(SamePort, NamesOfOneDeviceNode) {
  QTemporaryDir dir;
  const std::string link = dir.path().toStdString() + "/gateway";
  fs::create_symlink("/dev/null", link);
  struct Case {
    std::string A, B;
    bool Same;
  };
  // Letter case does not matter. COM0 has an empty path, which must not match the empty name. The
  // last pair goes through ".." and a symlink to /dev/null, so it is equal only if the file system
  // is consulted.
  for (const Case& c : {Case{"COM1", "/dev/ttyS0", true}, Case{"com1", "COM1", true},
                        Case{"/dev/PTS/9", "/dev/pts/9", true}, Case{"ttyS0", "/dev/ttyS0", true},
                        Case{"COM2", "/dev/ttyS0", false}, Case{"/dev/ttyUSB0", "/dev/ttyUSB1", false},
                        Case{"COM0", "", false}, Case{"/dev/.." + link, "/dev/null", true}}) {
    SCOPED_TRACE(c.A + " / " + c.B);
    EXPECT_EQ(SamePort(c.A, c.B), c.Same);
    // The answer must not depend on the order of the two names.
    EXPECT_EQ(SamePort(c.B, c.A), c.Same);
  }
}

// One device server's port under two names is one port: a trailing slash,
// letter case, the other scheme, or a name and its address.
TEST(SamePort, NamesOfOneDeviceServerPort) {
  SetHostLookup([](const std::string& Host, const std::string& Port, std::vector<TNetworkAddress>& Found) {
    if (Host != "gateway-7.plant") return EAI_NONAME;
    TNetworkAddress a;
    auto* in = reinterpret_cast<sockaddr_in*>(&a.Address);
    in->sin_family = AF_INET;
    // The port arrives as text and is stored in network byte order, as sockaddr_in requires.
    in->sin_port = htons(static_cast<std::uint16_t>(std::stoi(Port)));
    in->sin_addr.s_addr = htonl(0x0A000107);  // 10.0.1.7
    a.Length = sizeof(sockaddr_in);
    a.Family = AF_INET;
    Found.push_back(a);
    return 0;
  });
  struct Case {
    std::string A, B;
    bool Same;
  };
  // A name that cannot be resolved is simply a different port, as the last row expects. The scheme
  // is no part of the comparison, but port number and address are.
  for (const Case& c : {Case{"rfc2217://10.0.1.7:29601", "rfc2217://10.0.1.7:29601/", true},
                        Case{"rfc2217://Gateway-7.Plant:29601", "rfc2217://gateway-7.plant:29601", true},
                        Case{"rfc2217://gateway-7.plant:29601", "tcp://10.0.1.7:29601", true},
                        Case{"rfc2217://gateway-7.plant.:29601", "RFC2217://GATEWAY-7.PLANT:29601", true},
                        Case{"rfc2217://10.0.1.7:29601", "rfc2217://10.0.1.7:29602", false},
                        Case{"rfc2217://10.0.1.7:29601", "rfc2217://10.0.1.8:29601", false},
                        Case{"rfc2217://unknown.plant:29601", "rfc2217://10.0.1.7:29601", false}}) {
    SCOPED_TRACE(c.A + " / " + c.B);
    EXPECT_EQ(SamePort(c.A, c.B), c.Same);
    EXPECT_EQ(SamePort(c.B, c.A), c.Same);
  }
  // The lookup outlives this test, so the fake is taken out again before others run.
  SetHostLookup({});
}

}  // namespace
}  // namespace quorlix
