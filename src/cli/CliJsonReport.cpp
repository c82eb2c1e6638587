// The report of `quorlix flash --json`: one JSON object per event and port on
// standard output, for scripts.
#include "CliJsonReport.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "RecordKeeper.h"

namespace quorlix {

// Works byte by byte: quote, backslash and control characters are escaped, and everything else
// goes out as it came. The bytes of a multi-byte UTF-8 letter therefore pass through unchanged,
// and the result is valid UTF-8 only if Text was. Empty text gives a pair of quotes, not null;
// Finished turns empty into null itself where it needs that.
std::string JsonString(const std::string& Text) {
  std::string json = "\"";
  for (const char c : Text) {
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          json += escaped;
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

TJsonReport::TJsonReport(std::ostream& Out, const std::vector<std::string>& Ports)
    : Out_(Out), Ports_(Ports), LastDone_(Ports.size(), 0), RecordProblem_(Ports.size()) {}

void TJsonReport::Started(std::size_t Port) {
  // Progress drops a count equal to the last one, so a second run on the port has to start from 0
  // again: after a run that stopped at block 1, its own block 1 would otherwise go unreported.
  LastDone_[Port] = 0;
  Emit("\"event\":\"start\",\"port\":" + JsonString(Ports_[Port]));
}

void TJsonReport::Answered(std::size_t Port, const TFlashAnswer& Answer) {
  char version[16];
  // The minor number is padded to two digits, so major 5 and minor 3 read "5.03". The quotes are
  // part of the buffer because the alternative, null, must stand without them.
  std::snprintf(version, sizeof version, "\"%u.%02u\"", static_cast<unsigned>(Answer.Major),
                static_cast<unsigned>(Answer.Minor));
  Emit("\"event\":\"answer\",\"port\":" + JsonString(Ports_[Port]) +
       ",\"variant\":" + std::to_string(Answer.Variant) +
       ",\"version\":" + (Answer.HasVersion ? std::string(version) : std::string("null")));
}

void TJsonReport::Progress(std::size_t Port, int, std::uint32_t Done, std::uint32_t Total) {
  // One line per block: the write of a block and the last acknowledgement
  // both report, and the second adds nothing.
  if (Done == LastDone_[Port]) return;
  LastDone_[Port] = Done;
  Emit("\"event\":\"progress\",\"port\":" + JsonString(Ports_[Port]) + ",\"done\":" + std::to_string(Done) +
       ",\"total\":" + std::to_string(Total));
}

void TJsonReport::Finished(std::size_t Port, const TFlashResult& Result, const std::string& Record) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", Result.Seconds());
  const auto orNull = [](const std::string& Text) { return Text.empty() ? std::string("null") : JsonString(Text); };
  // The message breaks its lines with 0x0D for the window; a program reads \n.
  std::string text = Result.Text;
  std::replace(text.begin(), text.end(), '\r', '\n');
  // The id is given only for a record that was written or waits as pending; in the other states
  // record_id is null even when Result.RecordId holds one.
  const bool kept = Record == RecordStateKey(TRecordState::rsWritten) || Record == RecordStateKey(TRecordState::rsPending);
  Emit("\"event\":\"result\",\"port\":" + JsonString(Ports_[Port]) + ",\"text\":" + JsonString(text) +
       ",\"outcome\":\"" + OutcomeName(Result.Outcome) + "\",\"reason\":\"" + ReasonName(Result.Reason) +
       "\",\"exit\":" + std::to_string(Result.ExitStatus) +
       ",\"confirmed\":" + (Result.Confirmed ? "true" : "false") + ",\"seconds\":" + seconds +
       ",\"hint\":" + orNull(Result.Hint) + ",\"record\":" + JsonString(Record) +
       ",\"record_id\":" + orNull(kept ? Result.RecordId : std::string()) +
       ",\"started_utc\":" + orNull(Result.StartedUtc) + ",\"ended_utc\":" + orNull(Result.EndedUtc) +
       ",\"image_version\":" + orNull(Result.ImageVersion) + ",\"image_sha256\":" + orNull(Result.ImageSha256) +
       (RecordProblem_[Port].empty() ? "" : ",\"record_problem\":" + JsonString(RecordProblem_[Port])));
  // The reason belongs to one result only. RecordPending has to be called before Finished, and
  // clearing here keeps the text out of the port's next result.
  RecordProblem_[Port].clear();
}

// Name goes into the line unescaped, so it must be a plain word without quotes or backslashes; the
// hint may hold any text.
void TJsonReport::Event(std::size_t Port, const char* Name, const std::string& Hint) {
  Emit("\"event\":\"" + std::string(Name) + "\",\"port\":" + JsonString(Ports_[Port]) +
       ",\"hint\":" + JsonString(Hint));
}

void TJsonReport::Event(std::size_t Port, const char* Name) {
  Emit(std::string("\"event\":\"") + Name + "\",\"port\":" + JsonString(Ports_[Port]));
}

// Fields come without the outer braces and already as valid JSON. The flush after each line lets a
// program reading a pipe see an event when it happens and not when a buffer fills.
void TJsonReport::Emit(const std::string& Fields) {
  Out_ << '{' << Fields << "}\n";
  Out_.flush();
}

}  // namespace quorlix
