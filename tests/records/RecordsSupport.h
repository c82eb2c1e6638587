// What the records tests share: records with every field filled, a scratch
// folder for stores, and the records-writer helper.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <string>
#include <thread>

#include "FlashRecord.h"
#include "RecordKeeper.h"
#include "RecordStore.h"

namespace quorlix::test {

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
  return r;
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
  if (const auto* problem = std::get_if<std::string>(&listed)) {
    ADD_FAILURE() << *problem;
    return {};
  }
  return std::get<std::vector<TFlashRecord>>(listed);
}

inline std::string RecordsWriterProgram() {
  return QUORLIX_RECORDS_WRITER;
}

}  // namespace quorlix::test
