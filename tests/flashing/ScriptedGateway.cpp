/*
 * Plays one side of the 3964R line as a state machine fed one byte at a time. ReadReady runs when
 * the pty master has input and hands each byte to Feed, which collects a frame for
 * TelegramComplete or moves an outgoing telegram through its STX and DLE exchange. Both directions
 * share State_, so a telegram queued in mid-exchange waits in Outgoing_ until StartNext finds the
 * line idle.
 */
#include "ScriptedGateway.h"

#include <unistd.h>

#include <QSocketNotifier>

namespace quorlix::test {

namespace {
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kNak = 0x15;
}  // namespace

TScriptedGateway::TScriptedGateway(TPtyPair& Pty)
    : Pty_(Pty), Notifier_(std::make_unique<QSocketNotifier>(Pty.Master(), QSocketNotifier::Read)) {
  QObject::connect(Notifier_.get(), &QSocketNotifier::activated, [this] { ReadReady(); });
}

TScriptedGateway::~TScriptedGateway() = default;

void TScriptedGateway::Send(const TTelegram& Data) {
  Outgoing_.push_back(Data);
  StartNext();
}

void TScriptedGateway::ReadReady() {
  std::uint8_t buffer[512];
  // A failed read gives -1, so the loop below feeds nothing.
  const ssize_t n = ::read(Pty_.Master(), buffer, sizeof buffer);
  for (ssize_t i = 0; i < n; ++i) Feed(buffer[i]);
}

void TScriptedGateway::Feed(std::uint8_t Byte) {
  switch (State_) {
    case TState::Idle:
      if (Byte == kStx) {
        Write({kDle});
        State_ = TState::Receiving;
        Raw_.clear();
        AfterDle_ = AfterEtx_ = false;
      }
      break;
    case TState::Receiving:
      // Collects the frame up to the byte after DLE ETX; its check is shared.
      Raw_.push_back(Byte);
      // Tested first because the check byte after DLE ETX may have any value, even DLE. A doubled
      // DLE clears AfterDle_, so 10 10 03 does not end the frame.
      if (AfterEtx_) {
        TelegramComplete();
      } else if (AfterDle_) {
        AfterDle_ = false;
        AfterEtx_ = Byte == kEtx;
      } else {
        AfterDle_ = Byte == kDle;
      }
      break;
    case TState::AwaitingStxAck:
      // The host gives way on a conflict, so its own STX is simply waited out.
      if (Byte == kDle) {
        Write(Frame3964R(Outgoing_.front()));
        State_ = TState::AwaitingTelegramAck;
      }
      break;
    case TState::AwaitingTelegramAck:
      if (Byte == kDle) {
        Outgoing_.pop_front();
        State_ = TState::Idle;
        StartNext();
      } else if (Byte == kNak) {
        // The telegram stays at the front of the queue, so StartNext offers the same one again.
        State_ = TState::Idle;
        StartNext();
      }
      break;
  }
}

void TScriptedGateway::TelegramComplete() {
  const std::optional<TTelegram> data = Unframe3964R(Raw_);
  State_ = TState::Idle;
  if (!data) {
    Write({kNak});
    return;
  }
  Write({kDle});
  Received_.push_back(*data);
  if (Answer) {
    for (const TTelegram& answer : Answer(*data)) Outgoing_.push_back(answer);
  }
  StartNext();
}

void TScriptedGateway::StartNext() {
  if (State_ != TState::Idle || Outgoing_.empty()) return;
  Write({kStx});
  State_ = TState::AwaitingStxAck;
}

void TScriptedGateway::Write(const TTelegram& Bytes) {
  Pty_.Write(Bytes);
}

}  // namespace quorlix::test
