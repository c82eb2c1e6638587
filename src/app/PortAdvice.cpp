// Advice in plain words for a port that cannot be used or a gateway that does
// not answer: the cause (missing, no permission, in use) and what to do.
#include "PortAdvice.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "KorvFunctions.h"
#include "KorvNetworkPortName.h"
#include "KorvPlaces.h"
#include "KorvPortDiagnosis.h"
#include "KorvPortPath.h"
#include "KorvText.h"

namespace quorlix {

namespace {

// Turns an errno value, or the facts of a failed run, into one line of translated advice. PortHint
// picks the wording by errno and hands three families of causes to the helpers: no such port,
// permission denied, in use. Those helpers look at the machine again when called, so they describe
// its state at that moment. PortProblemText puts the port's name in front of a hint, and
// RunFailureHint resolves the name and reuses PortHint when a port did not open. Nothing is kept
// between calls.
std::string NoSuchPort() {
  const auto ports = ListComPorts();
  if (ports.empty()) return Tr("PortAdvice", "no such port, and this machine lists no serial ports");
  std::string list;
  for (std::size_t i = 0; i < ports.size(); ++i) list += (i == 0 ? "" : ", ") + ports[i];
  return Fill(Tr("PortAdvice", "no such port; the ports here: %1"), list);
}

// The order of the tests decides the advice, because each later text relies on the earlier cases
// being gone. With Member true and InSession false a new login is enough; with both false the user
// has to join the group first.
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
  // What is left has InSession true: the process already holds a group that may open the port, so
  // group membership cannot be the cause and the mode is the next thing to look at.
  return Fill(Tr("PortAdvice",
                 "permission denied although you are in its group %1: check its mode with `ls -l "
                 "%2`"),
              group.Name, Path);
}

std::string InUse(const std::string& Path, int Errno) {
  // A lock names the one that keeps others out; without one, everyone who
  // has the port open may be the cause.
  auto holders = Errno == EWOULDBLOCK ? PortLockers(Path) : std::vector<TPortHolder>{};
  // Reached with an empty list both for EBUSY, where lockers are not asked for, and for a lock
  // whose owner was not found.
  if (holders.empty()) holders = PortHolders(Path);
  if (holders.empty())
    return Fill(Tr("PortAdvice",
                   "in use by another program (one this user cannot see; `sudo fuser -v %1` names "
                   "it): wait for it to finish or close it"),
                Path);
  std::string list;
  bool modemManager = false;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    // Holders 812 "foo" and 940 "ModemManager" become "PID 812 (foo), PID 940 (ModemManager)". One
    // ModemManager among several holders is enough to select the special advice below.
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
  if (Path.empty()) return Tr("PortAdvice", "the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)");
  switch (Errno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return NoSuchPort();
    case EACCES:
    case EPERM:
      return PermissionDenied(Path);
    case EBUSY:
    // EAGAIN has the same value as EWOULDBLOCK on Linux, so a separate case for it would not
    // compile.
    case EWOULDBLOCK:
      return InUse(Path, Errno);
    case ENOTTY:
      return Tr("PortAdvice", "not a serial port");
    case ENAMETOOLONG:
      // PATH_MAX counts the terminating null byte and NAME_MAX does not, hence the minus one on
      // the first only: 4096 is shown as 4095.
      return Fill(
          Tr("PortAdvice", "the path is longer than the system allows (%1 bytes, %2 for each name in it)"),
          PATH_MAX - 1, NAME_MAX);
    default: {
      // The error's name reads the same in every language.
      const char* name = strerrorname_np(Errno);
      // strerrorname_np returns null for a number it does not know; the plain number is shown
      // then.
      return Fill(Tr("PortAdvice", "the system reports error %1"),
                  name != nullptr ? std::string(name) : std::to_string(Errno));
    }
  }
}

std::string PortProblemText(const std::string& Port, const std::string& Path, int Errno) {
  // "COM1" with "/dev/ttyS0" gives "COM1 (/dev/ttyS0)"; a name that is its own path, or maps to
  // none, stands alone.
  const std::string subject = Path.empty() || Path == Port ? Port : Port + " (" + Path + ")";
  return subject + ": " + PortHint(Path, Errno);
}

std::string RunFailureHint(const TRunFailure& Failure) {
  if (Failure.NetworkFault != 0 && IsNetworkPortName(Failure.Port))
    return NetworkErrorText(Failure.NetworkFault) +
           (Failure.PeerText.empty() ? ""
                                     : Fill(Tr("PortAdvice", "; the server said: \"%1\""), Failure.PeerText));
  // An OpenErrno of 0 means no cause was recorded, so the run falls through to the later tests.
  // The failure carries only the port's name, so the path is resolved anew.
  if (PlaceMeaning(Failure.Place) == TPlaceMeaning::pmPortFailure && Failure.OpenErrno != 0)
    return PortHint(ResolvePortPath(Failure.Port), Failure.OpenErrno);
  const bool gaveUp = Failure.Place == kPlaceNoStxAnswer3964R || Failure.Place == kPlaceSendFailed3964R;
  if (gaveUp && Failure.InBlocks)
    return Fill(Tr("PortAdvice",
                   "the gateway stopped answering after %1 of %2 blocks were acknowledged; it is "
                   "still in flash mode with part of its flash written: switch it off and on, and "
                   "flash it again"),
                Failure.BlocksAcknowledged, Failure.Blocks);
  // Once the gateway has answered, cable and power are no longer suspects, so such a run gets no
  // hint here.
  if (Failure.Place == kPlaceNoStxAnswer3964R && !Failure.Answered)
    return Tr("PortAdvice", "no answer from the gateway: check the cable, the gateway's power and the port");
  return {};
}

}  // namespace quorlix
