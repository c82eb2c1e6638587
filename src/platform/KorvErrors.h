// The error codes every device call and every report carries, as a Windows
// user would see them (Win32, and Winsock's for network ports), and the
// errno each stands for.
#pragma once

#include <cstdint>
#include <string>

namespace quorlix {

inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
// A port another program holds; apart from ERROR_ACCESS_DENIED, which stays
// for a user who may not open it.
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
// A device server that did not apply (or confirm) the line settings asked for.
inline constexpr std::uint32_t ERROR_BAD_NET_RESP = 58;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::uint32_t ERROR_IO_INCOMPLETE = 996;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_COUNTER_TIMEOUT = 1121;
// A device server that took up serial port control and never answered the
// request for binary transmission.
inline constexpr std::uint32_t ERROR_TIMEOUT = 1460;

// Network ports. WSAEPROTOTYPE: a device server left binary transmission
// after it had agreed to it.
inline constexpr std::uint32_t WSAEPROTOTYPE = 10041;
inline constexpr std::uint32_t WSAEPROTONOSUPPORT = 10043;
// A raw TCP port whose server opens with telnet negotiation.
inline constexpr std::uint32_t WSAESOCKTNOSUPPORT = 10044;
inline constexpr std::uint32_t WSAEOPNOTSUPP = 10045;
inline constexpr std::uint32_t WSAENETUNREACH = 10051;
inline constexpr std::uint32_t WSAECONNABORTED = 10053;
inline constexpr std::uint32_t WSAECONNRESET = 10054;
inline constexpr std::uint32_t WSAETIMEDOUT = 10060;
inline constexpr std::uint32_t WSAECONNREFUSED = 10061;
inline constexpr std::uint32_t WSAEHOSTUNREACH = 10065;
inline constexpr std::uint32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr std::uint32_t WSATRY_AGAIN = 11002;

// The code a failed system call's errno is reported as.
std::uint32_t TranslateErrno(int error);

// Why a port would not open, as the layers above act on it: each kind has
// its own advice. The errno behind it stays at hand for the rare rest.
enum class TPortFault {
  pfNone,
  pfMissing,      // no such device (ENOENT, ENODEV, ENXIO, ENOTDIR)
  pfDenied,       // no permission (EACCES, EPERM)
  pfBusy,         // in use: the device says so (EBUSY)
  pfLocked,       // in use: another program holds its lock (EWOULDBLOCK)
  pfNotTerminal,  // not a serial port (ENOTTY)
  pfNameTooLong,  // ENAMETOOLONG
  pfOther,
};
TPortFault PortFaultOf(int error);
// The errno's symbolic name ("EIO"), which reads the same in every
// language; its number when it has none.
std::string ErrnoName(int error);
// The longest path and the longest single name the system takes, in bytes.
int MaxPathBytes();
int MaxNameBytes();

}  // namespace quorlix
