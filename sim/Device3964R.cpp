// The device side of 3964R as a state machine over byte arrivals and
// deadlines: receiving and acknowledging, sending with retries, conflicts.
#include "Device3964R.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorlix::sim {

// Turns each arriving byte or expired deadline into an event for Step, which branches on State_
// and writes control characters or a framed telegram. Reception and sending share the one
// Deadline_, so the owner must keep calling Tick for time-outs to happen. The head of Queue_ stays
// in place, with its count in Attempt_, until it is acknowledged or given up. Paths that return to
// Idle end in StartNext, so queued telegrams go out without another trigger.
TBytes Frame3964R(const TBytes& data) {
  TBytes frame;
  frame.reserve(data.size() * 2 + 3);
  for (std::uint8_t b : data) {
    frame.push_back(b);
    if (b == kDle) frame.push_back(kDle);
  }
  frame.push_back(kDle);
  frame.push_back(kEtx);
  // The check covers the doubled DLEs and the closing DLE ETX: data 10 gives 10 10 10 03, whose
  // XOR is 13. The check byte itself is not doubled.
  std::uint8_t bcc = 0;
  for (std::uint8_t b : frame) bcc ^= b;
  frame.push_back(bcc);
  return frame;
}

void TDevice3964R::Send(TOwnTelegram telegram, TSimTime now) {
  Queue_.push_back(std::move(telegram));
  if (State_ == TDeviceLinkState::Idle) StartNext(now);
}

void TDevice3964R::Receive(std::uint8_t byte, TSimTime now) {
  Step(TDeviceEvent::Byte, byte, now);
}

void TDevice3964R::Tick(TSimTime now) {
  if (Deadline_ && now >= *Deadline_) {
    // Cleared before stepping, so that a new deadline set by Step survives.
    Deadline_.reset();
    Step(TDeviceEvent::Timeout, 0, now);
  }
}

void TDevice3964R::Step(TDeviceEvent event, std::uint8_t byte, TSimTime now) {
  const bool isByte = event == TDeviceEvent::Byte;
  switch (State_) {
    case TDeviceLinkState::Idle:
      // Everything but a connection request is line noise or a late control
      // character of the host (its NAK after a time-out, for instance).
      if (!isByte || byte != kStx) return;
      if (Listening && !Listening()) return;
      if (ConflictTelegram) {
        if (std::optional<TOwnTelegram> own = ConflictTelegram()) {
          // Goes to the front because AwaitingStxAck sends Queue_.front().
          Queue_.push_front(std::move(*own));
          Attempt_ = 1;
          Write({kStx}, TOutKind::Control);
          State_ = TDeviceLinkState::AwaitingStxAck;
          Deadline_ = WrittenAt(now) + kAcknowledgementDelay;
          return;
        }
      }
      Write({kDle}, TOutKind::Control);
      EnterReceiving(now);
      return;

    case TDeviceLinkState::Receiving:
      if (!isByte) {
        // Spoil switches to Draining, so the Timeout stepped next lands in that branch and sends
        // the NAK now instead of 220 ms later.
        Spoil(Frame_.empty() ? "no telegram after DLE" : "character delay exceeded", now);
        // The line has been quiet for the character delay already.
        Step(TDeviceEvent::Timeout, 0, now);
        return;
      }
      ReceiveByte(byte, now);
      return;

    case TDeviceLinkState::Draining:
      if (isByte) {
        // Each further byte postpones the NAK until the line has been quiet for 220 ms.
        Deadline_ = now + kCharacterDelay;
        return;
      }
      RejectSpoiledTelegram(now);
      return;

    case TDeviceLinkState::AwaitingStxAck:
      if (!isByte) {
        FailAttempt(TSendOutcome::NoAcknowledgement, now);
      } else if (byte == kDle) {
        Write(Frame3964R(Queue_.front().Data), TOutKind::Telegram);
        State_ = TDeviceLinkState::AwaitingTelegramAck;
        Deadline_ = WrittenAt(now) + kAcknowledgementDelay;
      } else if (byte == kStx) {
        // Both sides want to send: the device is the lower-priority partner,
        // takes the host's telegram first and retries its own afterwards.
        Write({kDle}, TOutKind::Control);
        // Queue_ and Attempt_ stay untouched, so StartNext offers the same telegram again after
        // this reception.
        EnterReceiving(now);
      } else {
        FailAttempt(TSendOutcome::Rejected, now);
      }
      return;

    case TDeviceLinkState::AwaitingTelegramAck:
      if (isByte && byte == kDle) {
        // Reported before the pop, while the reference to the head is valid. A Send from this
        // callback only queues, as State_ is not Idle yet.
        if (OnSendReport) OnSendReport(Queue_.front(), TSendOutcome::Acknowledged, Attempt_);
        Queue_.pop_front();
        Attempt_ = 0;
        State_ = TDeviceLinkState::Idle;
        Deadline_.reset();
        StartNext(now);
      } else {
        FailAttempt(isByte ? TSendOutcome::Rejected : TSendOutcome::NoAcknowledgement, now);
      }
      return;
  }
}

void TDevice3964R::EnterReceiving(TSimTime now) {
  State_ = TDeviceLinkState::Receiving;
  Frame_.clear();
  Data_.clear();
  AfterDle_ = false;
  AwaitBcc_ = false;
  Deadline_ = WrittenAt(now) + kCharacterDelay;
}

void TDevice3964R::ReceiveByte(std::uint8_t byte, TSimTime now) {
  Deadline_ = now + kCharacterDelay;
  // Tested before the DLE handling, because a block check of 10 must not be read as a DLE. Frame_
  // runs up to the ETX and lacks this byte.
  if (AwaitBcc_) {
    std::uint8_t bcc = 0;
    for (std::uint8_t b : Frame_) bcc ^= b;
    if (bcc != byte) {
      char reason[64];
      std::snprintf(reason, sizeof reason, "bad block check (got %02X, expected %02X)", byte, bcc);
      SpoilReason_ = reason;
      // The telegram is complete here, so the NAK needs no draining first.
      RejectSpoiledTelegram(now);
      return;
    }
    FinishTelegram(now);
    return;
  }
  Frame_.push_back(byte);
  if (AfterDle_) {
    AfterDle_ = false;
    if (byte == kDle) {
      Data_.push_back(kDle);
    } else if (byte == kEtx) {
      AwaitBcc_ = true;
    } else {
      char reason[48];
      std::snprintf(reason, sizeof reason, "DLE followed by %02X", byte);
      Spoil(reason, now);
    }
    return;
  }
  if (byte == kDle) {
    AfterDle_ = true;
  } else {
    Data_.push_back(byte);
  }
  // 1024 data bytes pass. A 1025th that came from a DLE pair returned above and is caught at the
  // next byte, even the DLE that opens the ending.
  if (Data_.size() > kMaxTelegramBytes) Spoil("telegram too long", now);
}

void TDevice3964R::FinishTelegram(TSimTime now) {
  TBytes data = std::move(Data_);
  Data_.clear();
  // Idle before the callbacks, so a Send from OnTelegram starts at once, its STX following the
  // DLE. The closing StartNext then finds the link busy and does nothing.
  State_ = TDeviceLinkState::Idle;
  Deadline_.reset();
  const TAckVerdict verdict = OnJudge ? OnJudge(data) : TAckVerdict::Accept;
  switch (verdict) {
    case TAckVerdict::Accept:
      Write({kDle}, TOutKind::Control);
      if (OnTelegram) OnTelegram(data);
      break;
    case TAckVerdict::Reject:
      Write({kNak}, TOutKind::Control);
      break;
    case TAckVerdict::Silent:
      break;
  }
  StartNext(now);
}

void TDevice3964R::Spoil(const std::string& reason, TSimTime now) {
  SpoilReason_ = reason;
  State_ = TDeviceLinkState::Draining;
  Deadline_ = now + kCharacterDelay;
}

// A retry starts over from STX, even if the telegram itself had gone out. When attempt 6 fails,
// two reports follow: its own outcome, then GivenUp.
void TDevice3964R::FailAttempt(TSendOutcome outcome, TSimTime now) {
  if (OnSendReport) OnSendReport(Queue_.front(), outcome, Attempt_);
  if (Attempt_ >= kMaxAttempts) {
    if (OnSendReport) OnSendReport(Queue_.front(), TSendOutcome::GivenUp, Attempt_);
    Queue_.pop_front();
    Attempt_ = 0;
    State_ = TDeviceLinkState::Idle;
    Deadline_.reset();
    StartNext(now);
    return;
  }
  ++Attempt_;
  Write({kStx}, TOutKind::Control);
  State_ = TDeviceLinkState::AwaitingStxAck;
  Deadline_ = WrittenAt(now) + kAcknowledgementDelay;
}

void TDevice3964R::RejectSpoiledTelegram(TSimTime now) {
  Write({kNak}, TOutKind::Control);
  State_ = TDeviceLinkState::Idle;
  Deadline_.reset();
  if (OnReceiveFailed) OnReceiveFailed(SpoilReason_, true);
  StartNext(now);
}

void TDevice3964R::StartNext(TSimTime now) {
  if (State_ != TDeviceLinkState::Idle || Queue_.empty()) return;
  // A yielded attempt (conflict) keeps its number.
  if (Attempt_ == 0) Attempt_ = 1;
  Write({kStx}, TOutKind::Control);
  State_ = TDeviceLinkState::AwaitingStxAck;
  Deadline_ = WrittenAt(now) + kAcknowledgementDelay;
}

void TDevice3964R::Write(const TBytes& bytes, TOutKind kind) {
  if (OnWrite) OnWrite(bytes, kind);
}

// Keeps time spent on pending output from eating into the partner's time to answer. Without
// OutputIdleAt, timers start at now.
TSimTime TDevice3964R::WrittenAt(TSimTime now) const {
  return OutputIdleAt ? std::max(now, OutputIdleAt()) : now;
}

}  // namespace quorlix::sim
