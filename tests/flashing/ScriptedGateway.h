// A minimal device side of the 3964R line for run tests that need a gateway
// gateway-sim will not play: one that withholds or delays its end answer,
// answers with something that is no flash-mode answer, or sends two telegrams
// at once. It acknowledges STX and good telegrams with DLE and sends its own
// telegrams with the STX/DLE exchange; the test decides every answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Framing3964R.h"
#include "PtySupport.h"

class QSocketNotifier;

namespace quorlix::test {

using TTelegram = std::vector<std::uint8_t>;

class TScriptedGateway {
 public:
  // Plays the far end of Pty (its master side) while the event loop runs.
  explicit TScriptedGateway(TPtyPair& Pty);
  ~TScriptedGateway();

  // The telegrams to send back for a received one (after acknowledging it).
  std::function<std::vector<TTelegram>(const TTelegram&)> Answer;
  // Every telegram received so far, data bytes only.
  const std::vector<TTelegram>& Received() const { return Received_; }
  // Queues a telegram of the device's own.
  void Send(const TTelegram& Data);
  // Own telegrams not yet acknowledged by the host.
  std::size_t Outgoing() const { return Outgoing_.size(); }

 private:
  enum class TState { Idle, Receiving, AwaitingStxAck, AwaitingTelegramAck };
  void ReadReady();
  void Feed(std::uint8_t Byte);
  void TelegramComplete();
  void StartNext();
  void Write(const TTelegram& Bytes);

  TPtyPair& Pty_;
  std::unique_ptr<QSocketNotifier> Notifier_;
  TState State_ = TState::Idle;
  TTelegram Raw_;
  bool AfterDle_ = false;
  bool AfterEtx_ = false;
  std::deque<TTelegram> Outgoing_;
  std::vector<TTelegram> Received_;
};

}  // namespace quorlix::test
