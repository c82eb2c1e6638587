// A production bench played on one line (--devices): gateways put in place one
// after the other, each taken out some time after its flash, so that a station
// that flashes device after device can be tried without hardware.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Device3964R.h"
#include "SimOptions.h"

namespace quorlix::sim {

enum class TBenchState {
  InPlace,  // the gateway answers with the version it came with
  Staying,  // flashed, not yet taken out: still answers until the deadline
  Away,     // taken out: nothing hears or answers the line until the deadline
  Empty,    // the last gateway has been taken out
};

enum class TBenchEvent { FlashEnded, Timeout };

class TSimBench {
 public:
  TSimBench(std::uint32_t devices, std::chrono::milliseconds stay, std::chrono::milliseconds away);

  // One line per change of the bench.
  std::function<void(const std::string& line)> Log;
  // A fresh gateway (numbered from 1) has been put in place.
  std::function<void(std::uint32_t number)> OnNextDevice;
  // The gateway on the line is being taken out.
  std::function<void()> OnTakenAway;

  // The gateway's flash has ended: its end answer is on its way.
  void FlashEnded(TSimTime now);
  // Runs the pending deadline. The owner calls it only while the link is
  // quiet, so that no gateway is taken out in the middle of a telegram.
  void Tick(TSimTime now);
  std::optional<TSimTime> Deadline() const { return Deadline_; }

  TBenchState State() const { return State_; }
  // A gateway is on the line and hears it.
  bool Present() const { return State_ == TBenchState::InPlace || State_ == TBenchState::Staying; }
  std::uint32_t Number() const { return Number_; }
  // What every log line starts with: "dev N: ", or "bench empty: " at the end.
  std::string LogPrefix() const;

 private:
  void Step(TBenchEvent event, TSimTime now);
  void TakeOut(TSimTime now);
  void Say(const std::string& line) const;

  std::uint32_t Devices_;
  std::chrono::milliseconds Stay_;
  std::chrono::milliseconds Away_;
  TBenchState State_ = TBenchState::InPlace;
  std::uint32_t Number_ = 1;
  std::optional<TSimTime> Deadline_;
};

// The options of gateway `number` of the bench: its own flash dump, FILE.N.
// Without a bench the options are returned as they are.
TSimOptions BenchDeviceOptions(const TSimOptions& options, std::uint32_t number);

}  // namespace quorlix::sim
