// The serial device calls the serial component needs, behind one interface so
// that tests can put a fake line behind the component. The real one drives a
// terminal device with termios; its calls report Win32-style error codes,
// because those are what the component's reports carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KorvErrors.h"
#include "KorvPortAddress.h"

namespace quorlix {

// Communication events (the event mask of a wait).
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;

// Line-error flags.
inline constexpr std::uint32_t CE_RXOVER = 0x01;
inline constexpr std::uint32_t CE_OVERRUN = 0x02;
inline constexpr std::uint32_t CE_RXPARITY = 0x04;
inline constexpr std::uint32_t CE_FRAME = 0x08;
inline constexpr std::uint32_t CE_BREAK = 0x10;

// Modem status bits.
inline constexpr std::uint32_t MS_CTS_ON = 0x10;
inline constexpr std::uint32_t MS_DSR_ON = 0x20;
inline constexpr std::uint32_t MS_RING_ON = 0x40;
inline constexpr std::uint32_t MS_RLSD_ON = 0x80;

// Purge flags.
inline constexpr std::uint32_t PURGE_TXABORT = 0x01;
inline constexpr std::uint32_t PURGE_RXABORT = 0x02;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x04;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x08;

// Flag word of the port settings.
inline constexpr std::uint32_t DCB_fBinary = 0x0001;
inline constexpr std::uint32_t DCB_fParity = 0x0002;
inline constexpr std::uint32_t DCB_fOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t DCB_fOutX = 0x0100;
inline constexpr std::uint32_t DCB_fInX = 0x0200;
inline constexpr std::uint32_t DCB_fErrorChar = 0x0400;
inline constexpr std::uint32_t DCB_fNull = 0x0800;
inline constexpr std::uint32_t DCB_fRtsControlMask = 0x3000;
inline constexpr std::uint32_t DCB_fRtsControlHandshake = 0x2000;

// The port settings, laid out like the driver's control block.
struct TKorvDcb {
  std::uint32_t BaudRate = 9600;
  std::uint32_t Flags = DCB_fBinary;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  char XonChar = 0x11;
  char XoffChar = 0x13;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
};

struct TKorvComStat {
  std::uint8_t Flags = 0;  // bit n: the COMSTAT hold flag n (fCtlHold is bit 0)
  std::uint32_t InQueue = 0;
  std::uint32_t OutQueue = 0;
};

enum class TKorvLine { Rts, Dtr };

// Every call returns ERROR_SUCCESS or an error code; none throws. Open, Close,
// the settings, the line control, Purge, DrainOutput and Write are called on
// the main thread; Wait, TakeEvents, ModemStatus, ClearError, Read and
// WriteResult on the component's worker thread; Wake on either.
class TKorvSerialDevice {
 public:
  virtual ~TKorvSerialDevice() = default;

  virtual std::uint32_t Open(const TPortAddress& port) = 0;
  // The errno behind the code of the last Open that failed (0 when unknown),
  // for the advice that names the group or the program holding the port.
  virtual int OpenErrno() const { return 0; }
  // Starts, off the calling thread, what an open of port has to wait for
  // (reaching a network server), so the event loop goes on meanwhile. Done
  // then runs on the main thread, and the next Open of that name takes the
  // outcome at once. False when the port needs nothing of the kind: Open
  // does all the work and Done never runs.
  virtual bool Prepare(const TPortAddress& port, std::function<void()> Done) {
    (void)port;
    (void)Done;
    return false;
  }
  // Stops a preparation at once; its Done never runs.
  virtual void CancelPrepare() {}
  // What the other end said before the last failure (a device server's own
  // words), one line; empty when it said nothing.
  virtual std::string PeerText() const { return {}; }
  // What the fault that ended the line was, where the code alone does not
  // say it (the setting a device server did not apply); empty otherwise.
  virtual std::string FaultDetail() const { return {}; }
  virtual bool IsOpen() const = 0;
  // Restores the terminal settings found at open and releases the port.
  virtual std::uint32_t Close() = 0;
  virtual std::uint32_t Setup(std::uint32_t rxQueueSize, std::uint32_t txQueueSize) = 0;
  virtual std::uint32_t GetState(TKorvDcb& dcb) = 0;
  virtual std::uint32_t SetState(const TKorvDcb& dcb) = 0;
  // Deadline of the next write in ms; 0 means none.
  virtual std::uint32_t SetWriteTimeout(std::uint32_t totalMs) = 0;
  // The events TakeEvents reports; 0 also wakes a Wait in progress.
  virtual std::uint32_t SetEventMask(std::uint32_t mask) = 0;
  virtual std::uint32_t SetLine(TKorvLine line, bool on) = 0;
  virtual std::uint32_t SetBreak(bool on) = 0;
  virtual std::uint32_t Purge(std::uint32_t flags) = 0;
  // Waits until the output the driver holds has gone out on the line, for at
  // most the line time of what is queued plus a small margin, so that a peer
  // that stopped taking data cannot hold the caller up. ERROR_SUCCESS when the
  // queue drained, WAIT_TIMEOUT when output was still queued at the bound. A
  // device that holds no output of its own has nothing to wait for.
  virtual std::uint32_t DrainOutput() { return ERROR_SUCCESS; }

  virtual std::uint32_t ModemStatus(std::uint32_t& status) = 0;
  // Line-error flags gathered since the last call, and the queue state.
  virtual std::uint32_t ClearError(std::uint32_t& errors, TKorvComStat& stat) = 0;
  // When the input queue last went from empty to not empty.
  virtual std::chrono::steady_clock::time_point InQueueSince() const = 0;
  // Returns at once with up to `count` queued bytes.
  virtual std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) = 0;
  // ERROR_SUCCESS: every byte was taken. ERROR_IO_PENDING: the rest is held
  // and WriteResult finishes it. Otherwise nothing is pending.
  virtual std::uint32_t Write(const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) = 0;
  // Result of the pending write without waiting: ERROR_IO_INCOMPLETE while it
  // runs; ERROR_SUCCESS when it is done, whole or cut short by its deadline;
  // ERROR_OPERATION_ABORTED when a purge dropped it.
  virtual std::uint32_t WriteResult(std::uint32_t& written) = 0;
  // Events since the last call, filtered by the event mask (0 when none).
  virtual std::uint32_t TakeEvents(std::uint32_t& mask) = 0;
  // The same, with the modem status the line events (EV_CTS, EV_DSR, EV_RLSD,
  // EV_RING) were built from, so that the states follow the very reading
  // that raised them. A device that cannot tell reads the status afterwards.
  virtual std::uint32_t TakeEventsAndStatus(std::uint32_t& mask, std::uint32_t& modemStatus) {
    modemStatus = 0;
    const std::uint32_t code = TakeEvents(mask);
    return code == ERROR_SUCCESS ? ModemStatus(modemStatus) : code;
  }
  // Blocks until input arrives, the pending write can go on or reaches its
  // deadline, Wake is called, or the timeout passes. Returns WAIT_TIMEOUT when
  // the time ran out, else ERROR_SUCCESS.
  virtual std::uint32_t Wait(std::chrono::microseconds timeout) = 0;
  virtual void Wake() = 0;
};

}  // namespace quorlix
