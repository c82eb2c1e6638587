// The bench's one state machine: which gateway is on the line, and when the
// operator takes it out and puts the next one in.
#include "SimBench.h"

namespace quorlix::sim {

TSimBench::TSimBench(std::uint32_t devices, std::chrono::milliseconds stay, std::chrono::milliseconds away)
    : Devices_(devices), Stay_(stay), Away_(away) {}

// This starts or restarts the stay while a gateway is on the line. Once the gateway is Away or the
// bench Empty, Step ignores it.
void TSimBench::FlashEnded(TSimTime now) {
  Step(TBenchEvent::FlashEnded, now);
}

void TSimBench::Tick(TSimTime now) {
  if (Deadline_ && now >= *Deadline_) {
    // Cleared before the step, because TakeOut may set the next deadline, which a later reset
    // would wipe out.
    Deadline_.reset();
    Step(TBenchEvent::Timeout, now);
  }
}

std::string TSimBench::LogPrefix() const {
  return State_ == TBenchState::Empty ? "bench empty: " : "dev " + std::to_string(Number_) + ": ";
}

void TSimBench::Say(const std::string& line) const {
  if (Log) Log(line);
}

void TSimBench::Step(TBenchEvent event, TSimTime now) {
  switch (State_) {
    case TBenchState::InPlace:
    case TBenchState::Staying:
      if (event == TBenchEvent::FlashEnded) {
        // A second flash while it stays starts its time anew.
        State_ = TBenchState::Staying;
        Deadline_ = now + Stay_;
        Say("flash ended, stays in place for " + std::to_string(Stay_.count()) + " ms");
      } else if (State_ == TBenchState::Staying) {
        TakeOut(now);
      }
      return;
    case TBenchState::Away:
      if (event == TBenchEvent::Timeout) {
        ++Number_;
        State_ = TBenchState::InPlace;
        // Number_ and State_ are already the new gateway's here, so the callback and the log line
        // after it agree with Number() and LogPrefix().
        if (OnNextDevice) OnNextDevice(Number_);
        Say("in place, gateway " + std::to_string(Number_) + " of " + std::to_string(Devices_));
      }
      return;
    case TBenchState::Empty:
      return;
  }
}

void TSimBench::TakeOut(TSimTime now) {
  if (OnTakenAway) OnTakenAway();
  // With two devices, gateway 1 leaves for Away (1 < 2) and gateway 2 ends in Empty, where no
  // deadline is set and Tick has nothing left to run.
  if (Number_ >= Devices_) {
    Say("taken away");
    // Set between the two log lines, since LogPrefix() depends on it: the first line still belongs
    // to the gateway, the second to the empty bench.
    State_ = TBenchState::Empty;
    Say("all " + std::to_string(Devices_) + " gateways taken away, nothing answers any more");
    return;
  }
  Say("taken away for " + std::to_string(Away_.count()) + " ms");
  State_ = TBenchState::Away;
  Deadline_ = now + Away_;
}

TSimOptions BenchDeviceOptions(const TSimOptions& options, std::uint32_t number) {
  TSimOptions device = options;
  // FlashOut "f.bin" becomes "f.bin.2" for gateway 2. Pass the original options each time, or the
  // suffixes pile up.
  if (options.Devices && !options.FlashOut.empty()) device.FlashOut += "." + std::to_string(number);
  return device;
}

}  // namespace quorlix::sim
