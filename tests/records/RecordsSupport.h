// What the records tests share: records with every field filled, a scratch
// folder for stores, a store as the program of schema 1 left it, and the
// records-writer helper.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "FlashRecord.h"
#include "RecordKeeper.h"
#include "RecordStore.h"

namespace quorlix::test {

// An environment variable, or Default when it is unset or empty (the
// PostgreSQL cases read pg_virtualenv's PGHOST, PGPORT, PGUSER).
inline std::string Env(const char* Name, const char* Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

// Record N: every field set, with the characters a CSV or JSON writer must
// escape, and times one minute apart so the order is known.
inline TFlashRecord SampleRecord(int N, const std::string& Port = "/dev/ttyUSB0",
                                 const std::string& Outcome = "written") {
  TFlashRecord r;
  r.Id = NewRecordId();
  char started[32];
  std::snprintf(started, sizeof started, "2024-05-01T10:%02d:00.000Z", N);
  r.StartedUtc = started;
  std::snprintf(started, sizeof started, "2024-05-01T10:%02d:41.250Z", N);
  r.EndedUtc = started;
  r.Host = "bench-3";
  r.Port = Port;
  r.PortById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0";
  r.PortSerial = "A9X1";
  r.Variant = N % 2;
  r.DeviceVersion = "5.20";
  r.ImageVersion = "5.31";
  r.ImageSha256 = std::string(64, 'a');
  r.ImageFile = "/srv/images/M16CNA, \"spring\".bin";
  r.Outcome = Outcome;
  r.ExitStatus = Outcome == "written" ? 0 : 1;
  r.Confirmed = N % 2 == 0;
  r.Seconds = 41.25;
  r.BlocksSent = 645;
  r.TelegramsRepeated = 3;
  r.NaksSeen = 2;
  r.Hint = "line one\nZeile zwei: Prüfen, \"Kabel\"";
  r.Reason = Outcome == "written" ? "written" : "repeats-exhausted";
  return r;
}

// A record with only what a run that never got an answer knows.
inline TFlashRecord SparseRecord(int N) {
  TFlashRecord r = SampleRecord(N, "tcp://10.1.2.3:4001", "failed");
  r.PortById.clear();
  r.PortSerial.clear();
  r.Variant.reset();
  r.DeviceVersion.clear();
  r.ImageVersion.clear();
  r.ImageSha256.clear();
  r.ImageFile = kBuiltInImage;
  r.Hint.clear();
  r.Reason = "no-answer";
  return r;
}

// The tables of schema 1 word for word as that program made them (in SQLite
// and PostgreSQL alike), and its version mark.
inline std::vector<QString> Schema1Statements() {
  return {
      "CREATE TABLE IF NOT EXISTS quorlix_meta (key VARCHAR(64) PRIMARY KEY, value VARCHAR(255) NOT NULL)",
      "CREATE TABLE IF NOT EXISTS flash_records ("
      " id VARCHAR(36) PRIMARY KEY,"
      " started_utc VARCHAR(32) NOT NULL, ended_utc VARCHAR(32) NOT NULL,"
      " host TEXT NOT NULL, port TEXT NOT NULL, port_by_id TEXT, port_serial TEXT,"
      " variant INTEGER, device_version VARCHAR(16), image_version VARCHAR(16),"
      " image_sha256 VARCHAR(64), image_file TEXT NOT NULL, outcome VARCHAR(32) NOT NULL,"
      " exit_status INTEGER NOT NULL, confirmed INTEGER NOT NULL, seconds DOUBLE PRECISION NOT NULL,"
      " blocks_sent INTEGER NOT NULL, telegrams_repeated INTEGER NOT NULL, naks_seen INTEGER NOT NULL,"
      " hint TEXT)",
      "CREATE INDEX IF NOT EXISTS flash_records_started ON flash_records (started_utc)",
      "INSERT INTO quorlix_meta (key, value) VALUES ('schema_version', '1')",
  };
}

// Records as a store of schema 1 holds them: every field it knew filled,
// no reason.
inline std::vector<TFlashRecord> Schema1Records() {
  std::vector<TFlashRecord> records = {SampleRecord(2, "/dev/ttyUSB0", "time-out"), SampleRecord(1),
                                       SampleRecord(0, "/dev/ttyUSB1", "failed")};
  for (TFlashRecord& r : records) r.Reason.clear();
  return records;
}

// Runs Statements on Db, then inserts Records as the program of schema 1 did.
inline void WriteAsSchema1(QSqlDatabase& Db, const std::vector<QString>& Statements,
                           const std::vector<TFlashRecord>& Records) {
  for (const QString& statement : Statements) {
    QSqlQuery query(Db);
    ASSERT_TRUE(query.exec(statement))
        << statement.toStdString() << ": " << query.lastError().text().toStdString();
  }
  for (const TFlashRecord& r : Records) {
    QSqlQuery query(Db);
    query.prepare(
        "INSERT INTO flash_records (id, started_utc, ended_utc, host, port, port_by_id, port_serial, "
        "variant, device_version, image_version, image_sha256, image_file, outcome, exit_status, "
        "confirmed, seconds, blocks_sent, telegrams_repeated, naks_seen, hint) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const QVariant& value : {QVariant(QString::fromStdString(r.Id)),
                                  QVariant(QString::fromStdString(r.StartedUtc)),
                                  QVariant(QString::fromStdString(r.EndedUtc)),
                                  QVariant(QString::fromStdString(r.Host)),
                                  QVariant(QString::fromStdString(r.Port)),
                                  QVariant(QString::fromStdString(r.PortById)),
                                  QVariant(QString::fromStdString(r.PortSerial)),
                                  QVariant(r.Variant.value()),
                                  QVariant(QString::fromStdString(r.DeviceVersion)),
                                  QVariant(QString::fromStdString(r.ImageVersion)),
                                  QVariant(QString::fromStdString(r.ImageSha256)),
                                  QVariant(QString::fromStdString(r.ImageFile)),
                                  QVariant(QString::fromStdString(r.Outcome)),
                                  QVariant(r.ExitStatus),
                                  QVariant(r.Confirmed ? 1 : 0),
                                  QVariant(r.Seconds),
                                  QVariant(static_cast<qint64>(r.BlocksSent)),
                                  QVariant(static_cast<qint64>(r.TelegramsRepeated)),
                                  QVariant(static_cast<qint64>(r.NaksSeen)),
                                  QVariant(QString::fromStdString(r.Hint))})
      query.addBindValue(value);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
  }
}

// The schema version a store's meta table holds, read as another program would.
inline int StoredSchemaVersion(QSqlDatabase& Db) {
  QSqlQuery meta("SELECT value FROM quorlix_meta WHERE key = 'schema_version'", Db);
  return meta.next() ? meta.value(0).toString().toInt() : -1;
}

inline QByteArray FileBytes(const std::string& Path) {
  QFile file(QString::fromStdString(Path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline TRecordsTarget SqliteTarget(const std::string& File) {
  TRecordsTarget target;
  target.File = File;
  return target;
}

inline std::vector<TFlashRecord> ListAll(const TRecordsTarget& Target, const TRecordFilter& Filter = {}) {
  TRecordStore store(Target);
  if (auto problem = store.OpenForReading()) {
    ADD_FAILURE() << *problem;
    return {};
  }
  auto listed = store.List(Filter);
  if (const auto* problem = std::get_if<TProblem>(&listed)) {
    ADD_FAILURE() << *problem;
    return {};
  }
  return std::get<std::vector<TFlashRecord>>(listed);
}

inline std::string RecordsWriterProgram() {
  return QUORLIX_RECORDS_WRITER;
}

}  // namespace quorlix::test
