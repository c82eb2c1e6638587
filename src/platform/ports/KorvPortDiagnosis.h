// Facts that turn "access denied" into something a user can act on: which
// processes hold a terminal open, and which group may open it. Two causes
// behind one Win32 code (permission, a port in use) need different answers.
#pragma once

#include <string>
#include <vector>

namespace quorlix {

struct TPortHolder {
  int Pid = 0;
  std::string Name;  // the process's command name
};

// Processes that have the terminal at Path open, found under ProcRoot/PID/fd,
// in PID order. Only processes whose descriptors this user may read are seen.
std::vector<TPortHolder> PortHolders(const std::string& Path, const std::string& ProcRoot = "/proc");

// Processes that hold the lock on the terminal at Path (ProcRoot/locks): of
// all that have it open, the one that keeps others out.
std::vector<TPortHolder> PortLockers(const std::string& Path, const std::string& ProcRoot = "/proc");

struct TDeviceGroup {
  std::string Name;        // the group that owns the device; empty when unknown
  bool Member = false;     // the user belongs to it in the group database
  bool InSession = false;  // this process has it already
  bool MayOpen = false;    // its mode lets the group read and write
};

TDeviceGroup DeviceGroup(const std::string& Path);

}  // namespace quorlix
