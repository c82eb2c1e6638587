// A record's forms outside the store: a JSON line (spool, --json) and a CSV
// row.
#include "FlashRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>
#include <limits>

namespace quorlix {

// Makes the ids, times and hashes that a flash record needs, and turns records into JSON lines and
// CSV rows. JSON can be read back, so RecordJsonLine and RecordFromJsonLine must agree on the keys
// and on null standing for empty text. CSV is only written: CsvFields lays out the cells, and
// CsvRow quotes them through CsvCell and joins them. Only LocalTimeText keeps anything between
// calls, a zone offset per thread.
std::string NewRecordId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string UtcNowText() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Gives 64 lower-case hex digits. A Size of 0 gives the hash of no bytes, not empty text.
std::string Sha256Hex(const std::uint8_t* Data, std::size_t Size) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string LocalTimeText(const std::string& Utc) {
  const QDateTime time = QDateTime::fromString(QString::fromStdString(Utc), Qt::ISODateWithMs);
  if (!time.isValid()) return Utc;
  // Asking the zone is most of a listing's time; its offset changes only on
  // the quarter hour in any zone there is, so one answer serves a quarter.
  constexpr qint64 kQuarterMs = 15 * 60 * 1000;
  // No real time falls in this quarter, so a thread's first call has to ask the zone. Each thread
  // has its own pair, so no lock is needed.
  static thread_local qint64 knownQuarter = std::numeric_limits<qint64>::min();
  static thread_local int knownOffset = 0;
  const qint64 ms = time.toMSecsSinceEpoch();
  // Rounds down for times before 1970 too: -1 ms and -900000 ms both give quarter -1. Plain
  // division would give 0 for -1 ms and mix it with the first quarter after 1970.
  const qint64 quarter = ms >= 0 ? ms / kQuarterMs : (ms - kQuarterMs + 1) / kQuarterMs;
  if (quarter != knownQuarter) {
    knownOffset = time.toLocalTime().offsetFromUtc();
    knownQuarter = quarter;
  }
  // The offset is added to the instant and the result labelled UTC, so date() and time() give
  // local digits without asking the zone again. With an offset of 7200 seconds, 10:00:00Z reads as
  // 12:00:00.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + knownOffset * 1000LL, Qt::UTC);
  const QDate d = local.date();
  const QTime t = local.time();
  // The sign is printed on its own, because dividing a negative offset would give negative hours
  // and minutes. -12600 seconds become 210 minutes and print as -03:30.
  const int minutes = (knownOffset < 0 ? -knownOffset : knownOffset) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second(), knownOffset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

namespace {

// Writes empty text as null; Text below turns null back into empty text, so a record survives the
// round trip.
QJsonValue TextOrNull(const std::string& Text) {
  return Text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(Text));
}

// A key that is missing or holds something other than a string gives empty text, not an error.
std::string Text(const QJsonObject& Object, const char* Key) {
  return Object.value(QLatin1String(Key)).toString().toStdString();
}

// QString::number ignores the user's locale, so the decimal sign is a point and cannot split the
// CSV cell: 1.5 gives 1.500.
std::string SecondsText(double Seconds) {
  return QString::number(Seconds, 'f', 3).toStdString();
}

// The columns of the CSV, in the order of the store's table: a column added
// later comes last in both.
std::vector<std::string> CsvFields(const TFlashRecord& R) {
  // Must keep the order of RecordCsvHeader, where hint comes before reason, unlike in the struct.
  // An unset Variant gives an empty cell, so it stays apart from variant 0.
  return {R.Id,
          R.StartedUtc,
          R.EndedUtc,
          R.Host,
          R.Port,
          R.PortById,
          R.PortSerial,
          R.Variant ? std::to_string(*R.Variant) : std::string(),
          R.DeviceVersion,
          R.ImageVersion,
          R.ImageSha256,
          R.ImageFile,
          R.Outcome,
          std::to_string(R.ExitStatus),
          R.Confirmed ? "true" : "false",
          SecondsText(R.Seconds),
          std::to_string(R.BlocksSent),
          std::to_string(R.TelegramsRepeated),
          std::to_string(R.NaksSeen),
          R.Hint,
          R.Reason,
          R.Campaign,
          R.Gateway};
}

std::string CsvCell(const std::string& Cell) {
  // Only a comma, a quote or a line break forces quoting; blanks at the ends do not.
  if (Cell.find_first_of(",\"\r\n") == std::string::npos) return Cell;
  std::string quoted = "\"";
  for (const char c : Cell) {
    // A quote inside a cell is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// An empty list still gives a row, made of the CRLF alone.
std::string CsvRow(const std::vector<std::string>& Cells) {
  std::string row;
  for (std::size_t i = 0; i < Cells.size(); ++i) row += (i == 0 ? "" : ",") + CsvCell(Cells[i]);
  return row + "\r\n";
}

std::string RecordJsonLine(const TFlashRecord& R) {
  // QJsonObject sorts its keys, so the order of these assignments does not show in the line.
  QJsonObject o;
  o["id"] = QString::fromStdString(R.Id);
  o["started_utc"] = QString::fromStdString(R.StartedUtc);
  o["ended_utc"] = QString::fromStdString(R.EndedUtc);
  o["host"] = QString::fromStdString(R.Host);
  o["port"] = QString::fromStdString(R.Port);
  o["port_by_id"] = TextOrNull(R.PortById);
  o["port_serial"] = TextOrNull(R.PortSerial);
  o["variant"] = R.Variant ? QJsonValue(*R.Variant) : QJsonValue(QJsonValue::Null);
  o["device_version"] = TextOrNull(R.DeviceVersion);
  o["image_version"] = TextOrNull(R.ImageVersion);
  o["image_sha256"] = TextOrNull(R.ImageSha256);
  o["image_file"] = QString::fromStdString(R.ImageFile);
  o["outcome"] = QString::fromStdString(R.Outcome);
  o["exit_status"] = R.ExitStatus;
  o["confirmed"] = R.Confirmed;
  o["seconds"] = R.Seconds;
  // The counters are unsigned 32-bit; passing through qint64 keeps values above 2147483647 from
  // turning negative.
  o["blocks_sent"] = static_cast<qint64>(R.BlocksSent);
  o["telegrams_repeated"] = static_cast<qint64>(R.TelegramsRepeated);
  o["naks_seen"] = static_cast<qint64>(R.NaksSeen);
  o["hint"] = TextOrNull(R.Hint);
  o["reason"] = TextOrNull(R.Reason);
  o["campaign"] = TextOrNull(R.Campaign);
  o["gateway"] = TextOrNull(R.Gateway);
  // Compact output has no line breaks, and a break inside a text is escaped, so a record always
  // takes exactly one line.
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<TFlashRecord> RecordFromJsonLine(const std::string& Line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject o = document.object();
  // These three must be present as strings for the line to count as a record, though they may be
  // empty. The other fields fall back to empty text, 0, false or unset.
  if (!o.value("id").isString() || !o.value("outcome").isString() || !o.value("port").isString())
    return std::nullopt;
  TFlashRecord r;
  r.Id = Text(o, "id");
  r.StartedUtc = Text(o, "started_utc");
  r.EndedUtc = Text(o, "ended_utc");
  r.Host = Text(o, "host");
  r.Port = Text(o, "port");
  r.PortById = Text(o, "port_by_id");
  r.PortSerial = Text(o, "port_serial");
  // Null or a missing key leaves Variant unset; a plain toInt would turn both into variant 0.
  if (o.value("variant").isDouble()) r.Variant = o.value("variant").toInt();
  r.DeviceVersion = Text(o, "device_version");
  r.ImageVersion = Text(o, "image_version");
  r.ImageSha256 = Text(o, "image_sha256");
  r.ImageFile = Text(o, "image_file");
  r.Outcome = Text(o, "outcome");
  r.ExitStatus = o.value("exit_status").toInt();
  r.Confirmed = o.value("confirmed").toBool();
  r.Seconds = o.value("seconds").toDouble();
  // toInteger gives 0 for a missing key, and the counts that RecordJsonLine writes fit back into
  // 32 bits.
  r.BlocksSent = static_cast<std::uint32_t>(o.value("blocks_sent").toInteger());
  r.TelegramsRepeated = static_cast<std::uint32_t>(o.value("telegrams_repeated").toInteger());
  r.NaksSeen = static_cast<std::uint32_t>(o.value("naks_seen").toInteger());
  r.Hint = Text(o, "hint");
  // Missing from lines spooled by an older program.
  r.Reason = Text(o, "reason");
  r.Campaign = Text(o, "campaign");
  r.Gateway = Text(o, "gateway");
  return r;
}

// Names stand at the same positions as their values in CsvFields, so a new column has to be added
// at the end of both lists.
std::string RecordCsvHeader() {
  return CsvRow(
      {"id",          "started_utc", "ended_utc",      "host",          "port",         "port_by_id",
       "port_serial", "variant",     "device_version", "image_version", "image_sha256", "image_file",
       "outcome",     "exit_status", "confirmed",      "seconds",       "blocks_sent",  "telegrams_repeated",
       "naks_seen",   "hint",        "reason",         "campaign",      "gateway"});
}

std::string RecordCsvRow(const TFlashRecord& Record) {
  return CsvRow(CsvFields(Record));
}

}  // namespace quorlix
