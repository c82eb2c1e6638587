// The report for a program: one JSON object per line for every event of
// every port, and nothing else on standard output.
//   {"event":"start","port":P}
//   {"event":"answer","port":P,"variant":N,"version":"5.31"|null}
//   {"event":"progress","port":P,"done":N,"total":N}
//   {"event":"result","port":P,"text":T,"outcome":O,"reason":W,"exit":N,"confirmed":B,
//    "seconds":S,"hint":H|null,"record":R}
//   {"event":"waiting","port":P} and {"event":"removed","port":P} (station only)
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "CliReport.h"

namespace quorlix {

class TJsonReport : public TFlashReport {
 public:
  TJsonReport(std::ostream& Out, const std::vector<std::string>& Ports);

  void Started(std::size_t Port) override;
  void Waiting(std::size_t, int, int) override {}
  void Answered(std::size_t Port, const TFlashAnswer& Answer) override;
  void Progress(std::size_t Port, int Percent, std::uint32_t Done, std::uint32_t Total) override;
  void Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) override;
  void Summary(const TRunTally&, double) override {}
  // No one is there to answer: the options decide, or the answer is Cancel.
  std::optional<std::string> Ask(std::size_t, const std::string&) override { return std::nullopt; }
  // {"event":Name,"port":P}: the station's "waiting" and "removed".
  void Event(std::size_t Port, const char* Name);
  // The same with a "hint".
  void Event(std::size_t Port, const char* Name, const std::string& Hint);
  // A line of the caller's own fields.
  void Line(const std::string& Fields) { Emit(Fields); }
  // Why the record of Port's next result is pending: its "record_problem".
  void RecordPending(std::size_t Port, const std::string& Why) { RecordProblem_[Port] = Why; }

 private:
  void Emit(const std::string& Fields);

  std::ostream& Out_;
  std::vector<std::string> Ports_;
  std::vector<std::uint32_t> LastDone_;
  std::vector<std::string> RecordProblem_;
};

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(const std::string& Text);

}  // namespace quorlix
