// What a serial port is, read from sysfs: its kind, the USB device behind it,
// its driver, its stable by-id link and whether the kernel writes its console
// there. The port list only names ports; this tells a technician which
// /dev/ttyUSBn is which adapter, and that /dev/ttyS0 may be the console.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorlix {

enum class TPortKind { pkUart, pkUsbSerial, pkUsbModem, pkOther };

struct TPortInfo {
  std::string Name;  // as ListComPorts gives it: "/dev/ttyUSB0"
  TPortKind Kind = TPortKind::pkOther;
  // USB ids as the device reports them: four hex digits.
  std::optional<std::string> Vid = std::nullopt;
  std::optional<std::string> Pid = std::nullopt;
  std::optional<std::string> Manufacturer = std::nullopt;
  std::optional<std::string> Product = std::nullopt;
  std::optional<std::string> Serial = std::nullopt;
  std::optional<std::string> Driver = std::nullopt;
  // The stable link under /dev/serial/by-id that leads to this port.
  std::optional<std::string> ById = std::nullopt;
  // The kernel writes its console here; flashing through it would garble both.
  bool Console = false;
};

inline constexpr const char* kSysfsRoot = "/sys";
inline constexpr const char* kSerialByIdDir = "/dev/serial/by-id";

// Describes one port named like "/dev/NAME" from SysfsRoot/class/tty/NAME and
// the links in ByIdDir. Whatever cannot be read stays empty; never fails.
TPortInfo DescribePort(const std::string& Name, const std::string& SysfsRoot = kSysfsRoot,
                       const std::string& ByIdDir = kSerialByIdDir);
// ListComPorts, each port described, in the list's order.
std::vector<TPortInfo> DescribeComPorts(const std::string& SysfsRoot = kSysfsRoot,
                                        const std::string& ByIdDir = kSerialByIdDir);

// "uart", "usb-serial", "usb-modem", "other": for scripts.
const char* PortKindKey(TPortKind Kind);
// "on-board UART", "USB adapter", "USB modem (CDC-ACM)", "other": for people.
std::string PortKindText(TPortKind Kind);
// One line without the name: kind, then what is known of the device, e.g.
// "USB adapter: FTDI FT232R USB UART (0403:6001), serial A9X1, driver ftdi_sio,
// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0".
std::string PortDescription(const TPortInfo& Info);

// The device node a port name opens, with symbolic links followed where the
// path exists ("COM1" and "/dev/ttyS0" give the same). Empty when the name
// names no device.
std::string PortDevicePath(const std::string& PortName);

}  // namespace quorlix
