// Advice in plain words for a port that cannot be used or a gateway that does
// not answer: the cause (missing, no permission, in use) and what to do.
#include "PortAdvice.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "KorvFunctions.h"
#include "KorvNetworkDevice.h"
#include "KorvPortDiagnosis.h"
#include "KorvProtokollCom.h"
#include "KorvSerialDevice.h"

namespace quorlix {

namespace {

std::string NoSuchPort() {
  const auto ports = ListComPorts();
  if (ports.empty()) return "no such port, and this machine lists no serial ports";
  std::string text = "no such port; the ports here: ";
  for (std::size_t i = 0; i < ports.size(); ++i) text += (i == 0 ? "" : ", ") + ports[i];
  return text;
}

std::string PermissionDenied(const std::string& Path) {
  const TDeviceGroup group = DeviceGroup(Path);
  if (group.Name.empty()) return "permission denied";
  // Joining a group that may not open the port either would not help.
  if (!group.MayOpen)
    return "permission denied; its group " + group.Name +
           " may not open it either: check its mode with `ls -l " + Path + "`";
  if (group.Member && !group.InSession)
    return "permission denied; you are in group " + group.Name +
           " since this session began: log out and in again";
  if (!group.Member && !group.InSession)
    return "permission denied; the port belongs to group " + group.Name +
           ": join it with `sudo usermod -aG " + group.Name + " $USER` and log in again";
  return "permission denied although you are in its group " + group.Name + ": check its mode with `ls -l " +
         Path + "`";
}

std::string InUse(const std::string& Path, int Errno) {
  // A lock names the one that keeps others out; without one, everyone who
  // has the port open may be the cause.
  auto holders = Errno == EWOULDBLOCK ? PortLockers(Path) : std::vector<TPortHolder>{};
  if (holders.empty()) holders = PortHolders(Path);
  if (holders.empty())
    return "in use by another program (one this user cannot see; `sudo fuser -v " + Path + "` names it)";
  std::string text = "in use by";
  bool modemManager = false;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    text += (i == 0 ? " PID " : ", PID ") + std::to_string(holders[i].Pid) + " (" + holders[i].Name + ")";
    modemManager = modemManager || holders[i].Name == "ModemManager";
  }
  if (modemManager)
    text +=
        "; ModemManager probes serial ports: stop it with `sudo systemctl stop ModemManager`, or keep it "
        "off this port with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
  return text;
}

}  // namespace

std::string PortHint(const std::string& Path, int Errno) {
  if (Path.empty()) return "the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)";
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
    case EWOULDBLOCK:
      return InUse(Path, Errno);
    case ENOTTY:
      return "not a serial port";
    case ENAMETOOLONG:
      return "the path is longer than the system allows (" + std::to_string(PATH_MAX - 1) + " bytes, " +
             std::to_string(NAME_MAX) + " for each name in it)";
    default:
      return std::strerror(Errno);
  }
}

std::string PortProblemText(const std::string& Port, const std::string& Path, int Errno) {
  const std::string subject = Path.empty() || Path == Port ? Port : Port + " (" + Path + ")";
  return subject + ": " + PortHint(Path, Errno);
}

std::string RunFailureHint(const TRunFailure& Failure) {
  if (Failure.NetworkFault != 0 && IsNetworkPortName(Failure.Port))
    return NetworkErrorText(Failure.NetworkFault) +
           (Failure.PeerText.empty() ? "" : "; the server said: \"" + Failure.PeerText + "\"");
  if (Failure.Place == 0x1138 && Failure.OpenErrno != 0)
    return PortHint(ResolvePortPath(Failure.Port), Failure.OpenErrno);
  const bool gaveUp = Failure.Place == kPlaceNoStxAnswer3964R || Failure.Place == kPlaceSendFailed3964R;
  if (gaveUp && Failure.InBlocks)
    return "the gateway stopped answering after " + std::to_string(Failure.BlocksAcknowledged) + " of " +
           std::to_string(Failure.Blocks) +
           " blocks were acknowledged; it is still in flash mode with part of its flash written: switch it "
           "off "
           "and on, and flash it again";
  if (Failure.Place == kPlaceNoStxAnswer3964R && !Failure.Answered)
    return "no answer from the gateway: check the cable, the gateway's power and the port";
  return {};
}

}  // namespace quorlix
