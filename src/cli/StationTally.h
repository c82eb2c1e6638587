// The shift total of `quorlix station`: per port and overall, how many
// gateways were written, current and failed (by reason), and the median
// time per gateway; printed when the station ends and sent as the JSON
// "summary" event.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "FlashResult.h"

namespace quorlix {

class TShiftTally {
 public:
  explicit TShiftTally(std::vector<std::string> Ports);

  void Add(std::size_t Port, const TFlashResult& Result);
  // Lines for a person: one per port, then the whole shift.
  std::string Text() const;
  // The fields of the "summary" event, without its braces.
  std::string JsonFields() const;

 private:
  struct TCounts {
    int Written = 0;
    int Current = 0;
    std::map<std::string, int> Failed;  // by reason
    std::vector<double> Seconds;
    void Add(const TCounts& Other);
  };
  static std::string Line(const std::string& Name, const TCounts& Counts);
  static std::string Json(const TCounts& Counts);
  TCounts Total() const;

  std::vector<std::string> Ports_;
  std::vector<TCounts> Counts_;
};

}  // namespace quorlix
