// One flash run as it is remembered: which gateway on which port got which
// image, when, and how it ended. Written by the command line and the window
// once a run has ended; read back by `quorlix records`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlix {

struct TFlashRecord {
  // Made by the writer, so a record written twice (from the spool) stays one.
  std::string Id;
  // UTC, "2024-05-01T10:00:00.123Z": sorts as text.
  std::string StartedUtc;
  std::string EndedUtc;
  std::string Host;
  std::string Port;
  // Empty where not known (a network port, a pseudo-terminal).
  std::string PortById;
  std::string PortSerial;
  // The controller variant and version the device answered with; unset
  // (empty) when it never answered or answered in the short form.
  std::optional<int> Variant;
  std::string DeviceVersion;  // "5.20"
  // The image offered to the device; empty when the run never got to choose.
  std::string ImageVersion;
  std::string ImageSha256;
  std::string ImageFile;  // the file given, or kBuiltInImage
  // written, not-written, device-error, time-out, failed, already-current
  std::string Outcome;
  // Why it ended so, one stable word ("no-answer", "repeats-exhausted",
  // "cancelled", ...); empty in records kept before runs gave one.
  std::string Reason;
  int ExitStatus = 0;
  bool Confirmed = false;
  double Seconds = 0.0;
  std::uint32_t BlocksSent = 0;
  std::uint32_t TelegramsRepeated = 0;
  std::uint32_t NaksSeen = 0;
  std::string Hint;
  // The campaign that made the run and the gateway's name in its inventory;
  // empty for runs outside a campaign and in records kept before them.
  std::string Campaign;
  std::string Gateway;

  bool operator==(const TFlashRecord&) const = default;
};

inline constexpr const char* kBuiltInImage = "built-in";

// A fresh random UUID, lower case with dashes.
std::string NewRecordId();
// Now, as StartedUtc holds it.
std::string UtcNowText();
std::string Sha256Hex(const std::uint8_t* Data, std::size_t Size);

// One JSON object on one line (no line break at the end); the spool and
// `quorlix records --json` both use it.
std::string RecordJsonLine(const TFlashRecord& Record);
// Nothing when Line is no record.
std::optional<TFlashRecord> RecordFromJsonLine(const std::string& Line);

// RFC 4180: the header row and one row per record, each ending in CRLF.
// Columns are only ever added at the end, for scripts that read by position.
std::string RecordCsvHeader();
std::string RecordCsvRow(const TFlashRecord& Record);
// Any cells as one RFC 4180 row, ending in CRLF.
std::string CsvRow(const std::vector<std::string>& Cells);

// A stored UTC time ("2024-05-01T10:00:00.123Z") in local time with its
// offset, to the second: "2024-05-01 12:00:00 +02:00". Text that is no
// such time is given back as it is.
std::string LocalTimeText(const std::string& Utc);

}  // namespace quorlix
