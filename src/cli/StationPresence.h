// How a station port learns that a gateway is on the socket without putting
// it into flash mode: a bare STX that a 3964R receiver acknowledges with DLE
// (the station then sends nothing, and the gateway's character delay ends the
// exchange), or a modem-status line that the fixture wires to the gateway.
// It holds its own serial component, open only between flash runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KorvSerialCom.h"
#include "KorvTypes.h"
#include "StationOptions.h"

namespace quorlix {

class TStationPresence : public TObject {
 public:
  using TClock = std::chrono::steady_clock;

  // From one STX to the next; and after a gateway's DLE the pause before the
  // next STX, so that its receiver has given up (character delay 220 ms) and
  // is idle again.
  static constexpr std::chrono::milliseconds kPingInterval{260};
  static constexpr std::chrono::milliseconds kReceiverSettle{260};
  // How long an STX may wait for its DLE before it counts as unanswered.
  static constexpr std::chrono::milliseconds kReplyWait{150};

  TStationPresence(std::string Port, TPresenceMode Mode);
  ~TStationPresence() override;

  // Opens the port (a network port connects first) and starts looking.
  void Start();
  // Closes the port; a flash run may open it then.
  void Stop();
  bool Started() const { return Started_; }
  // Sends no more STX, but still reads, until the next Start: the gateway's
  // receiver is left to go idle before a flash run speaks to it.
  void Hush() { Hushed_ = true; }
  // Looked at every 50 ms: reads what arrived, sends the next STX when due,
  // reads the lines, retries a port that would not open.
  void Poll();

  // The last sign of a gateway: its DLE or STX, or the presence line on.
  std::optional<TClock::time_point> LastSeen() const { return LastSeen_; }
  // Since when the gateway is missed: the first STX after its last sign that
  // went unanswered, or the presence line found off. Empty while it answers.
  std::optional<TClock::time_point> MissingSince() const { return MissingSince_; }
  // Whether an STX went unanswered just before the last sign: only then was
  // the line silent between it and the sign before.
  bool MissedBeforeLastSeen() const { return MissedBeforeLastSeen_; }
  // Why the port cannot be used now; empty while it can.
  const std::string& Unusable() const { return Unusable_; }
  // Every STX sent so far (tests count them against the replies).
  std::uint32_t Pings() const { return Pings_; }

 private:
  void Open(TClock::time_point Now);
  void Opened();
  void Failed(const std::string& Why, TClock::time_point Now);
  void ReadReplies(TClock::time_point Now);
  void Seen(TClock::time_point Now);
  bool LineOn() const;
  std::string Advice() const;

  std::string Port_;
  TPresenceMode Mode_;
  TKorvSerialCom Com_;
  bool Started_ = false;
  bool Connecting_ = false;
  bool Hushed_ = false;
  std::optional<TClock::time_point> LastSeen_;
  std::optional<TClock::time_point> MissingSince_;
  bool MissedBeforeLastSeen_ = false;
  // The first STX sent since the last sign of a gateway.
  std::optional<TClock::time_point> PingOut_;
  TClock::time_point NextPing_{};
  TClock::time_point NextOpen_{};
  std::chrono::milliseconds Backoff_{0};
  std::string Unusable_;
  std::string LastError_;
  // The last failure the serial component reported, for the run's own advice.
  std::uint32_t LastPlace_ = 0;
  std::uint32_t LastCode_ = 0;
  std::uint32_t Pings_ = 0;
  // Bumped on every Stop, so a connection finished for an earlier Start is dropped.
  std::uint32_t Generation_ = 0;
};

}  // namespace quorlix
