// Advice in plain words for a port that cannot be used or a gateway that does
// not answer: the cause (missing, no permission, in use) and what to do.
#include "PortAdvice.h"

#include <string>

#include "KorvErrors.h"
#include "KorvFunctions.h"
#include "KorvPortDiagnosis.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Turns a resolved port path and the errno of a failure into one line of advice, and separately
// into a reason code. PortHint and PortReason both sort the errno with PortFaultOf, so a new kind
// of fault needs a decision in each of the two switches. For a missing, denied or busy port
// PortHint hands over to a helper that asks for more detail, such as the listed ports, the
// device's group or the processes holding it. An empty path is answered before the errno is looked
// at.
std::string NoSuchPort() {
  const auto ports = ListComPorts();
  if (ports.empty()) return Tr("PortAdvice", "no such port, and this machine lists no serial ports");
  std::string list;
  for (std::size_t i = 0; i < ports.size(); ++i) list += (i == 0 ? "" : ", ") + ports[i];
  return Fill(Tr("PortAdvice", "no such port; the ports here: %1"), list);
}

// The tests build on each other, so their order matters. Once the group is known to have access,
// Member without InSession needs only a new login, and neither of them needs usermod first. The
// last return is therefore reached only with InSession set.
std::string PermissionDenied(const std::string& Path) {
  const TDeviceGroup group = DeviceGroup(Path);
  if (group.Name.empty()) return Tr("PortAdvice", "permission denied");
  // Joining a group that may not open the port either would not help.
  if (!group.MayOpen)
    return Fill(Tr("PortAdvice",
                   "permission denied; its group %1 may not open it either: check its mode with "
                   "`ls -l %2`"),
                group.Name, Path);
  if (group.Member && !group.InSession)
    return Fill(Tr("PortAdvice",
                   "permission denied; you are in group %1 since this session began: log out and in "
                   "again"),
                group.Name);
  if (!group.Member && !group.InSession)
    return Fill(Tr("PortAdvice",
                   "permission denied; the port belongs to group %1: join it with `sudo usermod -aG "
                   "%1 $USER` and log in again"),
                group.Name);
  return Fill(Tr("PortAdvice",
                 "permission denied although you are in its group %1: check its mode with `ls -l "
                 "%2`"),
              group.Name, Path);
}

std::string InUse(const std::string& Path, TPortFault Fault) {
  // A lock names the one that keeps others out; without one, everyone who
  // has the port open may be the cause.
  auto holders = Fault == TPortFault::pfLocked ? PortLockers(Path) : std::vector<TPortHolder>{};
  // This also catches a locked port for which PortLockers found nobody; a merely busy port starts
  // here with an empty list.
  if (holders.empty()) holders = PortHolders(Path);
  if (holders.empty())
    return Fill(Tr("PortAdvice",
                   "in use by another program (one this user cannot see; `sudo fuser -v %1` names "
                   "it): wait for it to finish or close it"),
                Path);
  std::string list;
  bool modemManager = false;
  // Two holders give, for example, "PID 812 (minicom), PID 640 (ModemManager)". The flag stays set
  // once a name matches exactly, so one ModemManager among several holders is enough to choose its
  // advice.
  for (std::size_t i = 0; i < holders.size(); ++i) {
    list += (i == 0 ? "PID " : ", PID ") + std::to_string(holders[i].Pid) + " (" + holders[i].Name + ")";
    modemManager = modemManager || holders[i].Name == "ModemManager";
  }
  if (modemManager)
    return Fill(Tr("PortAdvice",
                   "in use by %1; ModemManager probes serial ports: stop it with `sudo systemctl "
                   "stop ModemManager`, or keep it off this port with a udev rule that sets "
                   "ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
                list);
  return Fill(Tr("PortAdvice", "in use by %1: wait for it to finish or close it"), list);
}

}  // namespace

std::string PortHint(const std::string& Path, int Errno) {
  // With no path there is nothing to inspect, so Errno is ignored here, and the helpers below can
  // count on a path that is not empty.
  if (Path.empty()) return Tr("PortAdvice", "the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)");
  const TPortFault fault = PortFaultOf(Errno);
  switch (fault) {
    case TPortFault::pfMissing:
      return NoSuchPort();
    case TPortFault::pfDenied:
      return PermissionDenied(Path);
    case TPortFault::pfBusy:
    case TPortFault::pfLocked:
      return InUse(Path, fault);
    case TPortFault::pfNotTerminal:
      return Tr("PortAdvice", "not a serial port");
    case TPortFault::pfNameTooLong:
      return Fill(
          Tr("PortAdvice", "the path is longer than the system allows (%1 bytes, %2 for each name in it)"),
          MaxPathBytes(), MaxNameBytes());
    case TPortFault::pfNone:
    case TPortFault::pfOther:
      break;
  }
  return Fill(Tr("PortAdvice", "the system reports error %1"), ErrnoName(Errno));
}

// An overlong name has a hint but no reason of its own: it ends as frPortError, and RunHint still
// finds the specific text because it passes the same path and errno to PortHint.
TFlashReason PortReason(const std::string& Path, int Errno) {
  if (Path.empty()) return TFlashReason::frPortMissing;
  switch (PortFaultOf(Errno)) {
    case TPortFault::pfMissing:
      return TFlashReason::frPortMissing;
    case TPortFault::pfDenied:
      return TFlashReason::frPermission;
    case TPortFault::pfBusy:
    case TPortFault::pfLocked:
      return TFlashReason::frPortBusy;
    case TPortFault::pfNotTerminal:
      return TFlashReason::frNotAPort;
    case TPortFault::pfNone:
    case TPortFault::pfNameTooLong:
    case TPortFault::pfOther:
      break;
  }
  return TFlashReason::frPortError;
}

}  // namespace quorlix
