// A main-thread timer in the manner of the components' platform timer: Enabled,
// Interval, OnTimer. Backed by a QTimer; Fire() lets a test run one tick at once
// instead of waiting through the interval.
#pragma once

#include <cstdint>
#include <memory>

#include "KorvTypes.h"

class QTimer;

namespace quorlix {

class TKorvTimer {
 public:
  explicit TKorvTimer(TObject* sender = nullptr);
  ~TKorvTimer();
  TKorvTimer(const TKorvTimer&) = delete;
  TKorvTimer& operator=(const TKorvTimer&) = delete;

  bool Enabled() const { return Enabled_; }
  // Enabling (re)starts a full interval; disabling stops pending ticks.
  void SetEnabled(bool value);
  std::uint32_t Interval() const { return IntervalMs_; }
  // Changing the interval of a running timer restarts it with the new interval.
  void SetInterval(std::uint32_t intervalMs);

  // Runs one tick now when the timer is enabled; the next real tick comes a
  // full interval later.
  void Fire();
  // Time left until the next real tick; -1 when none is due (disabled, or an
  // interval of 0).
  std::int32_t RemainingMs() const;

  TNotifyEvent OnTimer;

 private:
  void Restart();
  void Tick();

  TObject* Sender_;
  bool Enabled_ = false;
  std::uint32_t IntervalMs_ = 1000;
  std::unique_ptr<QTimer> Timer_;
};

}  // namespace quorlix
