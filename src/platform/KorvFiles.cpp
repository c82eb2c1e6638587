/*
 * Asks the system about files, space and descriptors through independent calls that keep no state
 * between them.
 */
#include "KorvFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorlix {

std::optional<std::errc> OpenForReading(std::ifstream& In, const std::string& FileName) {
  // A stale errno from an earlier call would otherwise pass for this open's cause.
  errno = 0;
  In.open(FileName, std::ios::binary | std::ios::in);
  if (In) return std::nullopt;
  return errno != 0 ? static_cast<std::errc>(errno) : std::errc::io_error;
}

std::optional<TFileIdentity> FileIdentity(const std::string& Path) {
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) return std::nullopt;
  return TFileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<std::uint64_t> FreeBytes(const std::string& Path) {
  struct statvfs status {};
  if (::statvfs(Path.c_str(), &status) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize: 1000 units of 4096 give 4096000 bytes. Widening comes
  // before the multiplication.
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

// Finds out by opening /dev/null Count times; a Count of zero or less opens nothing and yields
// true.
bool DescriptorsAvailable(int Count) {
  std::vector<int> opened;
  bool available = true;
  while (available && static_cast<int>(opened.size()) < Count) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
      opened.push_back(fd);
    else
      available = errno != EMFILE && errno != ENFILE;
  }
  // Runs after a failed probe too, giving back every descriptor taken.
  for (const int fd : opened) ::close(fd);
  return available;
}

}  // namespace quorlix
