#include "KorvFiles.h"

#include <cerrno>

namespace quorlix {

std::optional<std::errc> OpenForReading(std::ifstream& In, const std::string& FileName) {
  errno = 0;
  In.open(FileName, std::ios::binary | std::ios::in);
  if (In) return std::nullopt;
  return errno != 0 ? static_cast<std::errc>(errno) : std::errc::io_error;
}

}  // namespace quorlix
