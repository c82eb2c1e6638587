#include "KorvFunctions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace quorlix {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A fake /sys: class/tty/<name> entries link into devices/, as the kernel lays
// them out; a UART carries a "type" attribute, a real port a "device" link.
class FakeSysfs {
 public:
  FakeSysfs() : root_(dir_.path().toStdString()) { fs::create_directories(root_ / "class" / "tty"); }
  std::string Root() const { return root_.string(); }
  fs::path Entry(const std::string& name) const { return root_ / "class" / "tty" / name; }

  fs::path Tty(const std::string& name) {
    const fs::path real = root_ / "devices" / "virtual" / "tty" / name;
    fs::create_directories(real);
    fs::create_directory_symlink(real, Entry(name));
    return real;
  }
  void Uart(const std::string& name, const std::string& type) {
    const fs::path real = Tty(name);
    std::ofstream(real / "type") << type;
    Device(real);
  }
  void Port(const std::string& name) { Device(Tty(name)); }
  void Device(const fs::path& tty) {
    const fs::path device = root_ / "devices" / "bus" / tty.filename();
    fs::create_directories(device);
    fs::create_directory_symlink(device, tty / "device");
  }

 private:
  QTemporaryDir dir_;
  fs::path root_;
};

TEST(NaturalLess, DigitRunsByValue) {
  Names names{"ttyUSB10", "ttyS10", "ttyACM0", "ttyS2", "ttyS1", "ttyUSB9", "ttyAMA0", "ttyS02", "ttyUSB"};
  std::mt19937 shuffle(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(names.begin(), names.end(), shuffle);
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_EQ(names, (Names{"ttyACM0", "ttyAMA0", "ttyS1", "ttyS2", "ttyS02", "ttyS10", "ttyUSB", "ttyUSB9",
                            "ttyUSB10"}));
  }
  EXPECT_FALSE(NaturalLess("ttyS2", "ttyS2"));
  EXPECT_TRUE(NaturalLess("ttyS99999999999999999998", "ttyS99999999999999999999"));
}

TEST(ListComPorts, UartsFirstThenDevicesEachInNaturalOrder) {
  FakeSysfs sys;
  sys.Uart("ttyS10", "4\n");
  sys.Uart("ttyS2", "4\n");
  sys.Uart("ttyS0", "1\n");
  sys.Uart("ttyS1", "0\n");  // no UART behind the name
  sys.Uart("ttyS3", "0\n");
  sys.Port("ttyUSB10");
  sys.Port("ttyUSB2");
  sys.Port("ttyACM0");
  sys.Port("ttyAMA0");
  sys.Tty("tty0");  // virtual consoles and the multiplexer have no device
  sys.Tty("console");
  sys.Tty("ptmx");
  EXPECT_EQ(ListComPorts(sys.Root()), (Names{"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyACM0",
                                             "/dev/ttyAMA0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST(ListComPorts, DuplicatesIgnoringCaseKeepTheFirstSpelling) {
  FakeSysfs sys;
  sys.Uart("ttyS0", "4");
  sys.Port("TTYS0");  // found again in the second step
  sys.Port("ttyUSB0");
  sys.Port("TtyUsb0");
  // Within a step the order decides which spelling comes first.
  EXPECT_EQ(ListComPorts(sys.Root()), (Names{"/dev/ttyS0", "/dev/TtyUsb0"}));
}

TEST(ListComPorts, UnreadableOrBrokenEntriesAreLeftOut) {
  FakeSysfs sys;
  sys.Uart("ttyS0", "4");
  sys.Uart("ttyS4", "garbage");
  sys.Uart("ttyS5", "");
  sys.Uart("ttyS6", "99999999999999999999");
  sys.Uart("ttyS7", "  4 \n");                        // whitespace around a number still reads
  fs::create_directories(sys.Tty("ttyS8") / "type");  // "type" that cannot be read as a file
  sys.Tty("ttyS9");                                   // no type attribute at all
  sys.Port("ttyUSB0");
  fs::create_directory_symlink("/nonexistent/device", sys.Tty("ttyUSB1") / "device");  // broken link
  fs::create_directory_symlink("/nonexistent/tty", sys.Entry("ttyUSB2"));              // broken entry
  fs::create_directory_symlink("/nonexistent/tty", sys.Entry("ttyS11"));
  for (const char* odd : {"tty USB3", "tty\nUSB4", "-ttyUSB5", "tty$(x)", "ttyUSB6\x01"}) sys.Port(odd);
  const fs::path locked = sys.Tty("ttyS12");
  std::ofstream(locked / "type") << "4";
  fs::permissions(locked / "type", fs::perms::none);
  const bool root = ::geteuid() == 0;  // permission bits do not stop root

  Names expected{"/dev/ttyS0", "/dev/ttyS7"};
  if (root) expected.push_back("/dev/ttyS12");
  expected.push_back("/dev/ttyUSB0");
  EXPECT_EQ(ListComPorts(sys.Root()), expected);
}

TEST(ListComPorts, MissingOrEmptyTreeGivesNoPorts) {
  EXPECT_TRUE(ListComPorts("/nonexistent/sysfs").empty());
  FakeSysfs sys;
  EXPECT_TRUE(ListComPorts(sys.Root()).empty());
  fs::remove(sys.Entry(""));
  std::ofstream(sys.Root() + "/class/tty") << "not a directory";
  EXPECT_TRUE(ListComPorts(sys.Root()).empty());
}

}  // namespace
}  // namespace quorlix
