#include "StationTally.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "CliJsonReport.h"
#include "KorvText.h"

namespace quorlix {

namespace {

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t mid = Values.size() / 2;
  return Values.size() % 2 != 0 ? Values[mid] : (Values[mid - 1] + Values[mid]) / 2.0;
}

std::string Seconds(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Value);
  return text;
}

}  // namespace

TShiftTally::TShiftTally(std::vector<std::string> Ports) : Ports_(std::move(Ports)), Counts_(Ports_.size()) {}

void TShiftTally::Add(std::size_t Port, const TFlashResult& Result) {
  TCounts& counts = Counts_[Port];
  if (Result.Outcome == TFlashOutcome::foAlreadyCurrent)
    ++counts.Current;
  else if (Result.ExitStatus == kExitWritten)
    ++counts.Written;
  else
    ++counts.Failed[ReasonName(Result.Reason)];
  counts.Seconds.push_back(Result.Seconds());
}

void TShiftTally::TCounts::Add(const TCounts& Other) {
  Written += Other.Written;
  Current += Other.Current;
  for (const auto& [reason, n] : Other.Failed) Failed[reason] += n;
  Seconds.insert(Seconds.end(), Other.Seconds.begin(), Other.Seconds.end());
}

TShiftTally::TCounts TShiftTally::Total() const {
  TCounts total;
  for (const TCounts& counts : Counts_) total.Add(counts);
  return total;
}

std::string TShiftTally::Line(const std::string& Name, const TCounts& Counts) {
  int failed = 0;
  std::string reasons;
  for (const auto& [reason, n] : Counts.Failed) {
    failed += n;
    reasons += (reasons.empty() ? " (" : ", ") + reason + " " + std::to_string(n);
  }
  if (!reasons.empty()) reasons += ")";
  // A port that met no gateway has no time to tell.
  if (Counts.Seconds.empty())
    return Name + ": " +
           Fill(Tr("Station", "%1 written, %2 current, %3 failed%4"), Counts.Written, Counts.Current, failed,
                reasons) +
           "\n";
  return Name + ": " +
         Fill(Tr("Station", "%1 written, %2 current, %3 failed%4; median %5 s per gateway"), Counts.Written,
              Counts.Current, failed, reasons, Seconds(Median(Counts.Seconds))) +
         "\n";
}

std::string TShiftTally::Text() const {
  std::string text = Tr("Station", "shift total") + "\n";
  for (std::size_t i = 0; i < Ports_.size(); ++i) text += "  " + Line(Ports_[i], Counts_[i]);
  if (Ports_.size() > 1) text += "  " + Line(Tr("Station", "all ports"), Total());
  return text;
}

std::string TShiftTally::Json(const TCounts& Counts) {
  std::string failed;
  for (const auto& [reason, n] : Counts.Failed)
    failed += (failed.empty() ? "" : ",") + JsonString(reason) + ":" + std::to_string(n);
  return "\"written\":" + std::to_string(Counts.Written) + ",\"current\":" + std::to_string(Counts.Current) +
         ",\"failed\":{" + failed + "},\"median_seconds\":" +
         (Counts.Seconds.empty() ? std::string("null") : Seconds(Median(Counts.Seconds)));
}

std::string TShiftTally::JsonFields() const {
  std::string ports;
  for (std::size_t i = 0; i < Ports_.size(); ++i)
    ports += (i == 0 ? "" : ",") + std::string("{\"port\":") + JsonString(Ports_[i]) + "," +
             Json(Counts_[i]) + "}";
  return "\"event\":\"summary\"," + Json(Total()) + ",\"ports\":[" + ports + "]";
}

}  // namespace quorlix
