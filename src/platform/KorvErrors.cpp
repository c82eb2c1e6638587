// errno to the Win32 error code the reports carry: the terminal device, the
// network device and the port check answer in the same codes.
#include "KorvErrors.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace quorlix {

// Several errno values share one code: EBUSY and EWOULDBLOCK both come out as 32, so the finer
// cause can't be recovered from the result. Unlisted values fall to ERROR_GEN_FAILURE, so only 0
// reads as success.
std::uint32_t TranslateErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EIO:
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Keeps apart what TranslateErrno merges: EBUSY gives pfBusy, EWOULDBLOCK pfLocked. EIO, EBADF and
// EINVAL end in pfOther.
TPortFault PortFaultOf(int error) {
  switch (error) {
    case 0:
      return TPortFault::pfNone;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return TPortFault::pfMissing;
    case EACCES:
    case EPERM:
      return TPortFault::pfDenied;
    case EBUSY:
      return TPortFault::pfBusy;
    case EWOULDBLOCK:
      return TPortFault::pfLocked;
    case ENOTTY:
      return TPortFault::pfNotTerminal;
    case ENAMETOOLONG:
      return TPortFault::pfNameTooLong;
    default:
      return TPortFault::pfOther;
  }
}

std::string ErrnoName(int error) {
  // glibc returns null for a number it doesn't know, and a std::string can't be built from null.
  const char* name = strerrorname_np(error);
  return name != nullptr ? std::string(name) : std::to_string(error);
}

int MaxPathBytes() {
  // PATH_MAX counts the terminating null: 4096 on Linux leaves 4095 bytes.
  return PATH_MAX - 1;
}

int MaxNameBytes() {
  // NAME_MAX already excludes the null, so nothing is subtracted.
  return NAME_MAX;
}

}  // namespace quorlix
