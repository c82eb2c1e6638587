// How a station port learns that a gateway is on the socket without putting
// it into flash mode: a bare STX that a 3964R receiver acknowledges with DLE
// (the station then sends nothing, and the gateway's character delay ends the
// exchange), or a modem-status line that the fixture wires to the gateway.
// It borrows the flash run's serial component between runs: one port, one
// worker, whether the station looks or flashes.
#pragma once

#include <array>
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

  // From one STX to the next while a gateway is known to be on the socket;
  // and after a gateway's DLE the pause before the next STX, so that its
  // receiver has given up (character delay 220 ms) and is idle again.
  static constexpr std::chrono::milliseconds kPingInterval{260};
  static constexpr std::chrono::milliseconds kReceiverSettle{260};
  // On an empty socket: a gateway put in answers within this, and its run
  // starts about a second after its arrival at most; an idle port wakes the
  // process about once a second beyond what its worker's own 75 ms bound costs.
  static constexpr std::chrono::milliseconds kIdlePingInterval{750};
  // How long an STX may wait for its DLE before it counts as unanswered.
  static constexpr std::chrono::milliseconds kReplyWait{150};
  // How often a presence line is looked at (its changes are told at once).
  static constexpr std::chrono::milliseconds kLineLook{500};

  // Com is the flash run's component for the port; it must be closed and
  // outlive the look-out.
  TStationPresence(TKorvSerialCom& Com, TPresenceMode Mode);
  ~TStationPresence() override;

  // Takes the component over from the flash run and starts looking (a
  // network port connects first).
  void Start();
  // Closes the port and gives the component back; a flash run may open it then.
  void Stop();
  bool Started() const { return Started_; }
  // Sends no more STX, but still reads, until the next Start: the gateway's
  // receiver is left to go idle before a flash run speaks to it.
  void Hush() { Hushed_ = true; }
  // Pings on an empty socket at the idle pace; at the known gateway's pace otherwise.
  void SetIdle(bool Idle) { Idle_ = Idle; }
  // Sends the next STX when due, reads the lines, retries a port that would
  // not open. Replies are read as they arrive.
  void Poll();
  // When Poll next has something to do; empty when nothing is due (stopped,
  // connecting, or --presence enter).
  std::optional<TClock::time_point> NextDue() const;
  // A reply or a line change came in: the owner looks at the news.
  std::function<void()> OnNews;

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
  // Whether the presence line is on now (line modes only).
  bool LineOn() const;

 private:
  static constexpr std::size_t kEventCount = 13;

  void Open();
  void Opened();
  void Failed(const std::string& Why, TClock::time_point Now);
  void ReadReplies();
  void LookAtLine(TClock::time_point Now);
  void Seen(TClock::time_point Now);
  void Borrow();
  void DropReceived();
  void GiveBack();
  std::string Advice() const;

  TKorvSerialCom& Com_;
  TPresenceMode Mode_;
  bool Started_ = false;
  bool Connecting_ = false;
  bool Hushed_ = false;
  bool Idle_ = false;
  // The flash run's handlers, put aside while the look-out has the port.
  std::array<TNotifyEvent, kEventCount> RunEvents_;
  TNotifyErrorEvent RunOnError_;
  std::optional<TClock::time_point> LastSeen_;
  std::optional<TClock::time_point> MissingSince_;
  bool MissedBeforeLastSeen_ = false;
  // The first STX sent since the last sign of a gateway.
  std::optional<TClock::time_point> PingOut_;
  TClock::time_point NextPing_{};
  TClock::time_point NextOpen_{};
  TClock::time_point NextLook_{};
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
