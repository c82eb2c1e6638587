// A name server on 127.0.0.1:53 of the suite's private network, over UDP and
// TCP: a silent one reads every query and never answers (a server that is up
// but whose upstream is gone), the other answers every UDP query at once with
// "no such name" (NXDOMAIN), echoing its id and question.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorlix::test {

class TFakeNameServer {
 public:
  enum class TMode { Silent, NoSuchName };

  explicit TFakeNameServer(TMode Mode);
  ~TFakeNameServer();
  TFakeNameServer(const TFakeNameServer&) = delete;
  TFakeNameServer& operator=(const TFakeNameServer&) = delete;

  // Empty once it serves; else why it cannot.
  const std::string& Error() const { return Error_; }
  // The names asked for over UDP so far, in the order they came.
  std::vector<std::string> Questions() const;
  // Waits until a first question has come.
  bool WaitForQuestion(std::chrono::milliseconds Timeout) const;
  // When the first question came (the epoch when none has).
  std::chrono::steady_clock::time_point FirstQuestionAt() const;

 private:
  void Loop();
  void Serve(int Udp);

  TMode Mode_;
  std::string Error_;
  int Udp_ = -1;
  int Tcp_ = -1;
  int WakeFd_ = -1;
  std::vector<int> TcpClients_;  // accepted and read, never answered
  mutable std::mutex M_;
  mutable std::condition_variable Asked_;
  std::vector<std::string> Questions_;
  std::chrono::steady_clock::time_point FirstQuestionAt_{};
  std::thread Thread_;
};

}  // namespace quorlix::test
