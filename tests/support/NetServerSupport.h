// A TCP server for tests that plays a serial device server byte by byte: it
// accepts one client at a time on 127.0.0.1, keeps everything the client
// sends, and lets the test write any bytes, well-formed or not. Unless it is
// silent it answers the client's requests for serial port control and binary
// transmission as a device server does (agreeing, or refusing one of them).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorlix::test {

class TTestTcpServer {
 public:
  enum class TMode { Silent, AgreeComPort, RefuseBinary, RefuseComPort };

  explicit TTestTcpServer(TMode Mode = TMode::AgreeComPort);
  ~TTestTcpServer();
  TTestTcpServer(const TTestTcpServer&) = delete;
  TTestTcpServer& operator=(const TTestTcpServer&) = delete;

  bool Ok() const { return Listener_ >= 0; }
  std::uint16_t Port() const { return Port_; }
  std::string Url(const char* Scheme) const;

  // Waits until a client is connected.
  bool WaitForClient(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // Sends to the connected client.
  void Send(const std::vector<std::uint8_t>& Bytes);
  // Everything the client sent so far.
  std::vector<std::uint8_t> Received() const;
  void ClearReceived();
  // Waits until what the client sent contains `Sequence`.
  bool WaitFor(const std::vector<std::uint8_t>& Sequence,
               std::chrono::milliseconds Timeout = std::chrono::seconds(5)) const;
  // Waits until the client has closed its end.
  bool WaitForClientGone(std::chrono::milliseconds Timeout = std::chrono::seconds(5)) const;
  // Stops reading from the client (its sends then back up).
  void StopReading();
  void ResumeReading();
  void CloseClient();

 private:
  void Loop();

  struct TAnswer {
    std::vector<std::uint8_t> Request;
    std::vector<std::uint8_t> Reply;
  };
  static std::vector<TAnswer> AnswersFor(TMode Mode);

  std::vector<TAnswer> Answers_;
  int Listener_ = -1;
  int WakeFd_ = -1;
  std::uint16_t Port_ = 0;
  mutable std::mutex M_;
  mutable std::condition_variable Changed_;
  int Client_ = -1;
  bool ClientGone_ = false;
  bool Reading_ = true;
  bool Stop_ = false;
  std::size_t Scanned_ = 0;
  std::vector<std::uint8_t> Received_;
  std::thread Thread_;
};

// A listener on loopback (127.0.0.1 or ::1) that never completes another
// connect: its accept queue is full and never taken, so the kernel drops
// further connection requests, as a dead host or a filtering firewall does.
class TUnansweredListener {
 public:
  explicit TUnansweredListener(int Family);
  ~TUnansweredListener();
  TUnansweredListener(const TUnansweredListener&) = delete;
  TUnansweredListener& operator=(const TUnansweredListener&) = delete;
  bool Ok() const { return Listener_ >= 0; }
  std::uint16_t Port() const { return Port_; }

 private:
  int Listener_ = -1;
  std::uint16_t Port_ = 0;
  std::vector<int> Fillers_;
};

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t UnusedTcpPort();

// Searches `Haystack` for `Needle`.
bool Contains(const std::vector<std::uint8_t>& Haystack, const std::vector<std::uint8_t>& Needle);

}  // namespace quorlix::test
