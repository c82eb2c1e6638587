// A record's forms outside the store: a JSON line (spool, --json), a CSV row
// and a table row.
#include "FlashRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>

#include "KorvText.h"

namespace quorlix {

std::string NewRecordId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string UtcNowText() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string Sha256Hex(const std::uint8_t* Data, std::size_t Size) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

namespace {

QJsonValue TextOrNull(const std::string& Text) {
  return Text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(Text));
}

std::string Text(const QJsonObject& Object, const char* Key) {
  return Object.value(QLatin1String(Key)).toString().toStdString();
}

std::string SecondsText(double Seconds) {
  return QString::number(Seconds, 'f', 3).toStdString();
}

// The columns of the CSV, in the order of the store's table: a column added
// later comes last in both.
std::vector<std::string> CsvFields(const TFlashRecord& R) {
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
          R.Reason};
}

std::string CsvCell(const std::string& Cell) {
  if (Cell.find_first_of(",\"\r\n") == std::string::npos) return Cell;
  std::string quoted = "\"";
  for (const char c : Cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvRow(const std::vector<std::string>& Cells) {
  std::string row;
  for (std::size_t i = 0; i < Cells.size(); ++i) row += (i == 0 ? "" : ",") + CsvCell(Cells[i]);
  return row + "\r\n";
}

}  // namespace

std::string RecordJsonLine(const TFlashRecord& R) {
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
  o["blocks_sent"] = static_cast<qint64>(R.BlocksSent);
  o["telegrams_repeated"] = static_cast<qint64>(R.TelegramsRepeated);
  o["naks_seen"] = static_cast<qint64>(R.NaksSeen);
  o["hint"] = TextOrNull(R.Hint);
  o["reason"] = TextOrNull(R.Reason);
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<TFlashRecord> RecordFromJsonLine(const std::string& Line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject o = document.object();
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
  if (o.value("variant").isDouble()) r.Variant = o.value("variant").toInt();
  r.DeviceVersion = Text(o, "device_version");
  r.ImageVersion = Text(o, "image_version");
  r.ImageSha256 = Text(o, "image_sha256");
  r.ImageFile = Text(o, "image_file");
  r.Outcome = Text(o, "outcome");
  r.ExitStatus = o.value("exit_status").toInt();
  r.Confirmed = o.value("confirmed").toBool();
  r.Seconds = o.value("seconds").toDouble();
  r.BlocksSent = static_cast<std::uint32_t>(o.value("blocks_sent").toInteger());
  r.TelegramsRepeated = static_cast<std::uint32_t>(o.value("telegrams_repeated").toInteger());
  r.NaksSeen = static_cast<std::uint32_t>(o.value("naks_seen").toInteger());
  r.Hint = Text(o, "hint");
  // Missing from lines spooled by an older program.
  r.Reason = Text(o, "reason");
  return r;
}

std::string RecordCsvHeader() {
  return CsvRow(
      {"id",          "started_utc", "ended_utc",      "host",          "port",         "port_by_id",
       "port_serial", "variant",     "device_version", "image_version", "image_sha256", "image_file",
       "outcome",     "exit_status", "confirmed",      "seconds",       "blocks_sent",  "telegrams_repeated",
       "naks_seen",   "hint",        "reason"});
}

std::string RecordCsvRow(const TFlashRecord& Record) {
  return CsvRow(CsvFields(Record));
}

std::string RecordTable(const std::vector<TFlashRecord>& Records) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({Tr("Records", "started (UTC)"), Tr("Records", "port"), Tr("Records", "outcome"),
                  Tr("Records", "reason"), Tr("Records", "exit"), Tr("Records", "before"),
                  Tr("Records", "image"), Tr("Records", "seconds"), Tr("Records", "blocks"),
                  Tr("Records", "host")});
  for (const TFlashRecord& r : Records) {
    // Whole seconds are enough to tell runs apart on a screen.
    std::string started = r.StartedUtc.substr(0, 19);
    std::replace(started.begin(), started.end(), 'T', ' ');
    rows.push_back({started, r.Port, r.Outcome, r.Reason.empty() ? "-" : r.Reason,
                    std::to_string(r.ExitStatus), r.DeviceVersion.empty() ? "-" : r.DeviceVersion,
                    r.ImageVersion.empty() ? "-" : r.ImageVersion, SecondsText(r.Seconds),
                    std::to_string(r.BlocksSent), r.Host});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], static_cast<std::size_t>(QString::fromStdString(row[c]).size()));
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size())
        line +=
            std::string(widths[c] - static_cast<std::size_t>(QString::fromStdString(row[c]).size()) + 2, ' ');
    }
    table += line + '\n';
  }
  return table;
}

}  // namespace quorlix
