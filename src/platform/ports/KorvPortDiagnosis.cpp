// Why a terminal refuses us: who holds it open or locked (read from /proc)
// and which group may open it, so an "access denied" can name its cause.
#include "KorvPortDiagnosis.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quorlix {

namespace {

// False for an empty string, so text that passes holds at least one digit for std::stoi.
bool AllDigits(const std::string& Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty when comm can't be read, for instance because the process has ended since its PID was
// found.
std::string CommandName(const std::filesystem::path& Process) {
  std::string name;
  std::ifstream(Process / "comm") >> name;
  return name;
}

}  // namespace

// Matches each lock's file identity against the node at Path. When stat fails or the lock table
// can't be read, the list is empty.
std::vector<TPortHolder> PortLockers(const std::string& Path, const std::string& ProcRoot) {
  std::vector<TPortHolder> lockers;
  struct stat device {};
  if (::stat(Path.c_str(), &device) != 0) return lockers;
  // "1: FLOCK  ADVISORY  WRITE 1234 00:18:3 0 EOF"; a waiter has "->" after
  // the number and holds nothing.
  std::ifstream locks(ProcRoot + "/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    // In the sample above, field[4] is the PID 1234 and field[5] the file id 00:18:3. A waiter's
    // arrow sits at field[1].
    if (field.size() < 6 || field[1] == "->") continue;
    unsigned long maj = 0, min = 0, inode = 0;
    char colon1 = 0, colon2 = 0;
    std::istringstream id(field[5]);
    // Major and minor are hexadecimal but the inode is decimal: 00:18:3 reads as major 0, minor
    // 24, inode 3.
    id >> std::hex >> maj >> colon1 >> min >> colon2 >> std::dec >> inode;
    if (!id || colon1 != ':' || colon2 != ':' || !AllDigits(field[4])) continue;
    // A lock belongs to the inode, so this compares st_dev, the filesystem holding the node, and
    // not st_rdev, the terminal's own number.
    if (maj != major(device.st_dev) || min != minor(device.st_dev) || inode != device.st_ino) continue;
    const int pid = std::stoi(field[4]);
    lockers.push_back({pid, CommandName(std::filesystem::path(ProcRoot) / field[4])});
  }
  std::sort(lockers.begin(), lockers.end(), [](const auto& A, const auto& B) { return A.Pid < B.Pid; });
  return lockers;
}

std::vector<TPortHolder> PortHolders(const std::string& Path, const std::string& ProcRoot) {
  std::vector<TPortHolder> holders;
  struct stat device {};
  if (::stat(Path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator(ProcRoot, error)) {
    const std::string pid = process.path().filename().string();
    if (!AllDigits(pid)) continue;
    std::error_code fdError;
    // If the fd directory can't be opened, fdError is set and the loop has no rounds, so that
    // process is passed over.
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      struct stat opened {};
      // stat follows the descriptor's link to the open file. Comparing st_rdev also finds a holder
      // that opened the same device through another node.
      if (::stat(fd.path().c_str(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
          opened.st_rdev != device.st_rdev)
        continue;
      holders.push_back({std::stoi(pid), CommandName(process.path())});
      // One entry per process, however many descriptors it has on the terminal.
      break;
    }
  }
  std::sort(holders.begin(), holders.end(), [](const auto& A, const auto& B) { return A.Pid < B.Pid; });
  return holders;
}

TDeviceGroup DeviceGroup(const std::string& Path) {
  TDeviceGroup result;
  struct stat device {};
  if (::stat(Path.c_str(), &device) != 0) return result;
  // Both bits are needed: mode 0660 passes, 0640 does not.
  result.MayOpen = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (const struct group* entry = ::getgrgid(device.st_gid)) {
    result.Name = entry->gr_name;
    if (const passwd* user = ::getpwuid(::getuid())) {
      // The primary group comes from the passwd entry, as gr_mem often leaves such users out.
      result.Member = user->pw_gid == device.st_gid;
      for (char** member = entry->gr_mem; !result.Member && member && *member; ++member)
        result.Member = user->pw_name == std::string(*member);
    }
  }
  // Looks at the credentials of the running process. A user added to the group after login can
  // have Member true and InSession false.
  result.InSession = ::getegid() == device.st_gid;
  // A size of 0 only asks for the number of supplementary groups; max turns a failure's -1 into an
  // empty list.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i)
    result.InSession = result.InSession || groups[static_cast<std::size_t>(i)] == device.st_gid;
  return result;
}

}  // namespace quorlix
