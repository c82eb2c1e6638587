// The device side of the 3964R procedure, written from the published procedure
// (not from the tool's protocol component) so that each side checks the other.
// It is driven byte by byte with the time each byte arrived, plus a deadline
// that the owner's event loop honours; it never reads a clock itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlix::sim {

using TSimClock = std::chrono::steady_clock;
using TSimTime = TSimClock::time_point;
using TBytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kNak = 0x15;

// Standard values of the procedure.
inline constexpr std::chrono::milliseconds kCharacterDelay{220};
inline constexpr std::chrono::milliseconds kAcknowledgementDelay{2000};
inline constexpr int kMaxAttempts = 6;
// Far above any payload of the flash run; a longer telegram is noise.
inline constexpr std::size_t kMaxTelegramBytes = 1024;

// Data with every DLE doubled, then DLE ETX and the XOR of all of that.
TBytes Frame3964R(const TBytes& data);

// A telegram of our own, with the name it is logged under.
struct TOwnTelegram {
  TBytes Data;
  std::string Label;
};

enum class TAckVerdict { Accept, Reject, Silent };
enum class TOutKind { Control, Telegram };

enum class TDeviceLinkState {
  Idle,                 // waiting for the host's STX; own telegrams start from here
  Receiving,            // DLE sent for the host's STX; the telegram is coming in
  Draining,             // the telegram is spoiled; waiting for the line to go quiet, then NAK
  AwaitingStxAck,       // own STX sent; DLE awaited
  AwaitingTelegramAck,  // own telegram sent; DLE or NAK awaited
};

enum class TDeviceEvent { Byte, Timeout };

enum class TSendOutcome { Acknowledged, Rejected, NoAcknowledgement, GivenUp };

class TDevice3964R {
 public:
  // Puts bytes on the line.
  std::function<void(const TBytes& bytes, TOutKind kind)> OnWrite;
  // When everything written so far will have left the line; timers start from there.
  std::function<TSimTime()> OutputIdleAt;
  // Asked for every host STX met in Idle: false ignores the request (a silent device).
  std::function<bool()> Listening;
  // Asked for every host STX met in Idle: a telegram here answers the STX with an
  // STX of our own, as in an initialisation conflict, and sends this telegram.
  std::function<std::optional<TOwnTelegram>()> ConflictTelegram;
  // A valid telegram arrived: accept (DLE), reject (NAK) or stay silent.
  std::function<TAckVerdict(const TBytes& data)> OnJudge;
  // An accepted telegram, after its DLE has been written; may call Send().
  std::function<void(const TBytes& data)> OnTelegram;
  // A reception that ended without a valid telegram, and what was answered.
  std::function<void(const std::string& reason, bool nakSent)> OnReceiveFailed;
  // One attempt of an own telegram ended (attempt counts from 1).
  std::function<void(const TOwnTelegram& telegram, TSendOutcome outcome, int attempt)> OnSendReport;

  // Queues a telegram of our own; it starts at once when the link is idle.
  void Send(TOwnTelegram telegram, TSimTime now);
  void Receive(std::uint8_t byte, TSimTime now);
  // Runs the pending deadline; call when now has reached Deadline().
  void Tick(TSimTime now);

  std::optional<TSimTime> Deadline() const { return Deadline_; }
  TDeviceLinkState State() const { return State_; }
  // Nothing in progress and nothing queued.
  bool Quiet() const { return State_ == TDeviceLinkState::Idle && Queue_.empty(); }

 private:
  void Step(TDeviceEvent event, std::uint8_t byte, TSimTime now);
  void ReceiveByte(std::uint8_t byte, TSimTime now);
  void FinishTelegram(TSimTime now);
  void Spoil(const std::string& reason, TSimTime now);
  void FailAttempt(TSendOutcome outcome, TSimTime now);
  void StartNext(TSimTime now);
  // NAKs a telegram spoiled by SpoilReason_ and goes on with what is queued.
  void RejectSpoiledTelegram(TSimTime now);
  void Write(const TBytes& bytes, TOutKind kind);
  TSimTime WrittenAt(TSimTime now) const;
  void EnterReceiving(TSimTime now);

  TDeviceLinkState State_ = TDeviceLinkState::Idle;
  std::optional<TSimTime> Deadline_;

  // Reception.
  TBytes Frame_;  // raw bytes as received, for the block check
  TBytes Data_;   // with DLE doubling undone
  bool AfterDle_ = false;
  bool AwaitBcc_ = false;
  std::string SpoilReason_;

  // Own telegrams; the head is the one in transmission.
  std::deque<TOwnTelegram> Queue_;
  int Attempt_ = 0;
};

}  // namespace quorlix::sim
