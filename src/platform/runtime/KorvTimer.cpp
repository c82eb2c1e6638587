// The components' Enabled/Interval/OnTimer timer, on top of a QTimer.
#include "KorvTimer.h"

#include <QTimer>

namespace quorlix {

TKorvTimer::TKorvTimer(TObject* sender) : Sender_(sender), Timer_(std::make_unique<QTimer>()) {
  Timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(Timer_.get(), &QTimer::timeout, [this] { Tick(); });
}

TKorvTimer::~TKorvTimer() = default;

void TKorvTimer::SetEnabled(bool value) {
  Enabled_ = value;
  Restart();
}

void TKorvTimer::SetInterval(std::uint32_t intervalMs) {
  if (intervalMs == IntervalMs_) return;
  IntervalMs_ = intervalMs;
  Restart();
}

void TKorvTimer::Restart() {
  // A zero interval means the timer never ticks (a busy loop otherwise).
  if (Enabled_ && IntervalMs_ > 0)
    Timer_->start(static_cast<int>(IntervalMs_));
  else
    Timer_->stop();
}

void TKorvTimer::Fire() {
  if (!Enabled_) return;
  Restart();
  Tick();
}

std::int32_t TKorvTimer::RemainingMs() const {
  return Timer_->isActive() ? Timer_->remainingTime() : -1;
}

void TKorvTimer::Tick() {
  if (OnTimer) OnTimer(Sender_);
}

}  // namespace quorlix
