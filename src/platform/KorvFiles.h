// Opening a file for reading with the cause of a failure, which a standard
// stream keeps to itself and only errno tells.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quorlix {

// Opens FileName into In for binary reading. On failure, why: the system's
// cause, or io_error when it gives none.
std::optional<std::errc> OpenForReading(std::ifstream& In, const std::string& FileName);

// Which file a path names: two paths, or one path at two moments, name the
// same file when device and inode agree.
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The file Path names now (through symbolic links); nothing when it names none.
std::optional<TFileIdentity> FileIdentity(const std::string& Path);

// The bytes an unprivileged writer may still put on the file system that
// holds Path (a file or a folder); nothing when that cannot be told.
std::optional<std::uint64_t> FreeBytes(const std::string& Path);

// Whether this process may still open Count files at once: near its limit
// of descriptors (or the system's of open files), libraries fail without
// saying why.
bool DescriptorsAvailable(int Count);

}  // namespace quorlix
