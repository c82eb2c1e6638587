// A scripted host for the simulator tests: it opens the simulator's terminal
// and plays the host's side of the line byte by byte, so the device side can be
// checked exactly (which byte, which bit), independent of the protocol component.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Framing3964R.h"
#include "SimSupport.h"

namespace quorlix::test {

using TRawBytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kRawStx = 0x02;
inline constexpr std::uint8_t kRawEtx = 0x03;
inline constexpr std::uint8_t kRawDle = 0x10;
inline constexpr std::uint8_t kRawNak = 0x15;

TRawBytes RawFlashModeRequest();
TRawBytes RawBlock(std::uint32_t address, std::uint8_t fill);
TRawBytes RawBlock(std::uint32_t address, const TRawBytes& data64);

class TRawHost {
 public:
  explicit TRawHost(const std::string& path);
  ~TRawHost();
  TRawHost(const TRawHost&) = delete;
  TRawHost& operator=(const TRawHost&) = delete;

  bool Ok() const { return Fd_ >= 0; }
  void Write(const TRawBytes& bytes);
  // Reads until `count` bytes have come or the timeout passes.
  TRawBytes Read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Reads until the line has been quiet for `quiet` (or the timeout passes).
  TRawBytes ReadQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(60),
                      std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Reads one framed telegram: up to DLE ETX and the BCC after it.
  TRawBytes ReadFrame(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // True when the far end has hung up (reading fails with EIO or reports a hang-up).
  bool HungUp(std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // STX, expect DLE, framed telegram; returns the acknowledgement byte (0 when none).
  std::uint8_t SendTelegram(const TRawBytes& data,
                            std::chrono::milliseconds ackTimeout = std::chrono::seconds(3));
  // Expects the device's STX, answers DLE, reads the telegram and acknowledges it.
  std::optional<TRawBytes> ReceiveTelegram(std::chrono::milliseconds timeout = std::chrono::seconds(3));

 private:
  int Fd_ = -1;
};

// A simulator that must end cleanly when the test is done: a crash or a
// sanitizer report inside it then fails the test that caused it.
class TCheckedSim : public TGatewaySimProcess {
 public:
  using TGatewaySimProcess::TGatewaySimProcess;
  ~TCheckedSim() {
    if (Started()) {
      EXPECT_EQ(Stop(), 0) << Log();
    }
  }
};

// A simulator with a scripted host on its terminal.
struct TRawSim {
  explicit TRawSim(const std::vector<std::string>& args) : Process(args), Host(Process.PortPath()) {}
  TCheckedSim Process;
  TRawHost Host;
};

// Requests flash mode and returns the device's answer (acknowledged).
inline std::optional<TRawBytes> EnterFlashMode(TRawHost& host) {
  if (host.SendTelegram(RawFlashModeRequest()) != kRawDle) return std::nullopt;
  return host.ReceiveTelegram();
}

// Leaves flash mode (mode 0: without writing, 1: writing) and returns the end answer.
inline std::optional<TRawBytes> Leave(TRawHost& host, std::uint8_t mode) {
  if (host.SendTelegram({0xF0, 0x0A, mode}) != kRawDle) return std::nullopt;
  return host.ReceiveTelegram();
}

}  // namespace quorlix::test
