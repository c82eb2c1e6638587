// A TCP server for tests that plays a serial device server byte by byte: it
// accepts one client at a time on 127.0.0.1, keeps everything the client
// sends, and lets the test write any bytes, well-formed or not. Unless it is
// silent it answers the client's requests for serial port control and binary
// transmission as a device server does (agreeing, or refusing one of them),
// and answers each COM-PORT-OPTION setting with the value it applies (the
// one asked for, unless told otherwise). With a backend it carries the
// line's data to and from that TCP port (a simulator's raw network side),
// as a device server carries it to its serial port; scripted turns after so
// many data bytes (leaving binary mode, closing) play the faults of real ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorlix::test {

class TTestTcpServer {
 public:
  // IgnoreBinary: agrees to serial port control, never answers binary.
  enum class TMode { Silent, AgreeComPort, RefuseBinary, RefuseComPort, IgnoreBinary };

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

  // The reply to a setting command (code 1..5 as the client sends it):
  // Value in place of the one asked for, or none at all.
  void AnswerSetting(std::uint8_t Code, std::optional<std::vector<std::uint8_t>> Value);
  // Carries the line's data to and from 127.0.0.1:Port for each client.
  void SetBackend(std::uint16_t Port);
  // Once the client has sent Count bytes of line data: sends Bytes, and then,
  // as asked, takes the client's data as a telnet server in text mode does
  // (CR NUL becomes CR) and closes the connection.
  struct TTurn {
    std::size_t After = 0;
    std::vector<std::uint8_t> Bytes;
    bool TextMode = false;
    bool Close = false;
    bool StopReading = false;
  };
  void AddTurn(TTurn Turn);
  // Line data bytes the client sent (telnet commands and escapes not counted),
  // and those that came after the first turn was played.
  std::size_t DataReceived() const;
  std::size_t DataAfterTurn() const;
  // When the first turn was played (empty before).
  std::optional<std::chrono::steady_clock::time_point> FirstTurnAt() const;

 private:
  void Loop();
  void TakeFromClient(const std::uint8_t* Bytes, std::size_t Count);
  void OnComPortCommand(const std::vector<std::uint8_t>& Body);
  void PlayTurns();
  void SendLocked(const std::uint8_t* Bytes, std::size_t Count);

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
  std::map<std::uint8_t, std::optional<std::vector<std::uint8_t>>> SettingAnswers_;
  std::uint16_t BackendPort_ = 0;
  int Backend_ = -1;
  std::vector<TTurn> Turns_;
  std::size_t TurnsPlayed_ = 0;
  std::optional<std::chrono::steady_clock::time_point> FirstTurnAt_;
  bool TextMode_ = false;
  std::size_t DataReceived_ = 0;
  std::size_t DataAfterTurn_ = 0;
  // The client's stream as a telnet server reads it.
  enum class TScan { Data, Iac, Option, Sub, SubIac, Cr };
  TScan Scan_ = TScan::Data;
  std::vector<std::uint8_t> Sub_;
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
