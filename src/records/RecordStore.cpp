// The store behind Qt SQL. Both databases take the same SQL; only the lock
// that serialises two programs bringing one schema up to date differs.
#include "RecordStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include "KorvText.h"

namespace quorlix {

namespace {

// Each step takes a store from To - 1 to To; a store at version 0 has none
// of our tables yet. A later schema adds its step here and raises
// kSchemaVersion.
struct TMigration {
  int To;
  std::vector<const char*> Statements;
};

const std::vector<TMigration>& Migrations() {
  static const std::vector<TMigration> migrations = {
      {1,
       {"CREATE TABLE IF NOT EXISTS quorlix_meta (key VARCHAR(64) PRIMARY KEY, value VARCHAR(255) NOT NULL)",
        "CREATE TABLE IF NOT EXISTS flash_records ("
        " id VARCHAR(36) PRIMARY KEY,"
        " started_utc VARCHAR(32) NOT NULL, ended_utc VARCHAR(32) NOT NULL,"
        " host TEXT NOT NULL, port TEXT NOT NULL, port_by_id TEXT, port_serial TEXT,"
        " variant INTEGER, device_version VARCHAR(16), image_version VARCHAR(16),"
        " image_sha256 VARCHAR(64), image_file TEXT NOT NULL, outcome VARCHAR(32) NOT NULL,"
        " exit_status INTEGER NOT NULL, confirmed INTEGER NOT NULL, seconds DOUBLE PRECISION NOT NULL,"
        " blocks_sent INTEGER NOT NULL, telegrams_repeated INTEGER NOT NULL, naks_seen INTEGER NOT NULL,"
        " hint TEXT)",
        "CREATE INDEX IF NOT EXISTS flash_records_started ON flash_records (started_utc)"}},
      // Why a run ended as it did; rows from before read back without one.
      {2, {"ALTER TABLE flash_records ADD COLUMN reason TEXT"}},
  };
  return migrations;
}

constexpr const char* kSchema1Columns =
    "id, started_utc, ended_utc, host, port, port_by_id, port_serial, variant, device_version, "
    "image_version, image_sha256, image_file, outcome, exit_status, confirmed, seconds, blocks_sent, "
    "telegrams_repeated, naks_seen, hint";

// Every column of a record; a store of an older schema that is only read,
// and so not brought up to date, gives NULL for those it lacks.
QString Columns(int SchemaVersion) {
  return QString(kSchema1Columns) + (SchemaVersion >= 2 ? ", reason" : ", NULL");
}

QVariant TextOrNull(const std::string& Text) {
  return Text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromStdString(Text));
}

std::string Text(const QSqlQuery& Query, int Column) {
  return Query.value(Column).toString().toStdString();
}

// Any id will do as long as every program of ours takes the same one.
constexpr qint64 kSchemaLockKey = 0x51756f726c6978;

}  // namespace

std::string TRecordsTarget::Describe() const {
  switch (Kind) {
    case TKind::rkOff:
      return "-";
    case TKind::rkSqlite:
      return File;
    case TKind::rkPostgres:
      break;
  }
  return "postgresql://" + (User.empty() ? "" : User + "@") + Host + ":" + std::to_string(Port) + "/" +
         Database;
}

std::string TRecordsTarget::Identity() const {
  switch (Kind) {
    case TKind::rkOff:
      return "-";
    case TKind::rkSqlite:
      break;
    case TKind::rkPostgres: {
      // What libpq would take for the parts left out.
      const auto orEnv = [](const std::string& Given, const char* Variable, const QString& Otherwise) {
        if (!Given.empty()) return QString::fromStdString(Given);
        const QString set = qEnvironmentVariable(Variable);
        return set.isEmpty() ? Otherwise : set;
      };
      const QString user = orEnv(User, "PGUSER", qEnvironmentVariable("USER"));
      const QString host = orEnv(Host, "PGHOST", QStringLiteral("localhost")).toLower();
      return ("postgresql://" + user + "@" + host + ":" + QString::number(Port) + "/" +
              orEnv(Database, "PGDATABASE", user))
          .toStdString();
    }
  }
  // The file need not exist yet; its folder usually does.
  const QFileInfo file(QString::fromStdString(File));
  if (file.exists()) return file.canonicalFilePath().toStdString();
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  if (!folder.isEmpty()) return (folder + "/" + file.fileName()).toStdString();
  return QDir::cleanPath(file.absoluteFilePath()).toStdString();
}

std::string TRecordsTarget::SpoolPath() const {
  if (Kind == TKind::rkSqlite && DefaultFile) return RecordsFolder() + "/records-spool.jsonl";
  // One spool per store, so a record waits for the store it was meant for.
  const QByteArray key =
      QCryptographicHash::hash(QByteArray::fromStdString(Identity()), QCryptographicHash::Sha256)
          .toHex()
          .left(12);
  return RecordsFolder() + "/records-spool-" + key.toStdString() + ".jsonl";
}

std::string RecordsFolder() {
  return (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quorlix").toStdString();
}

std::variant<TRecordsTarget, std::string> ParseRecordsTarget(const std::optional<std::string>& Value,
                                                             bool Off) {
  TRecordsTarget target;
  if (Off) {
    if (Value) return Fill(Tr("Records", "%1 and %2 exclude each other"), "--records", "--no-records");
    target.Kind = TRecordsTarget::TKind::rkOff;
    return target;
  }
  if (!Value) {
    target.File = RecordsFolder() + "/records.sqlite";
    target.DefaultFile = true;
    return target;
  }
  const QString value = QString::fromStdString(*Value);
  if (!value.startsWith("postgresql://") && !value.startsWith("postgres://")) {
    target.File = *Value;
    return target;
  }
  const QUrl url(value, QUrl::StrictMode);
  const QString database = url.path().mid(1);
  if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains('/') ||
      url.hasQuery() || url.hasFragment())
    return Tr("Records", "--records: a PostgreSQL store is named postgresql://USER@HOST:PORT/DATABASE");
  target.Kind = TRecordsTarget::TKind::rkPostgres;
  target.Host = url.host().toStdString();
  target.Port = url.port(5432);
  target.User = url.userName(QUrl::FullyDecoded).toStdString();
  target.Password = url.password(QUrl::FullyDecoded).toStdString();
  target.Database = QUrl::fromPercentEncoding(database.toUtf8()).toStdString();
  return target;
}

std::optional<QDateTime> ParseSinceTime(const std::string& Text) {
  QString text = QString::fromStdString(Text).trimmed();
  text.replace(' ', 'T');
  // QDate would also take the date part of a date and time.
  const QDate date = text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
  if (date.isValid()) return QDateTime(date, QTime(0, 0));
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time;
}

TRecordStore::TRecordStore(TRecordsTarget Target)
    : Target_(std::move(Target)),
      Connection_("quorlix-records-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

TRecordStore::~TRecordStore() {
  Close();
}

bool TRecordStore::IsOpen() const {
  return Empty_ || QSqlDatabase::database(Connection_, false).isOpen();
}

void TRecordStore::Close() {
  Empty_ = false;
  SchemaVersion_ = 0;
  if (!QSqlDatabase::contains(Connection_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(Connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(Connection_);
}

std::string TRecordStore::Problem(const QString& What, const QString& Detail) const {
  QString detail = Detail.trimmed();
  // A driver might echo its connection options; the password never leaves here.
  if (!Target_.Password.empty()) detail.replace(QString::fromStdString(Target_.Password), "***");
  return Fill(Tr("Records", "records store %1: %2"), Target_.Describe(),
              (What + (detail.isEmpty() ? QString() : " (" + detail + ")")).toStdString());
}

std::optional<std::string> TRecordStore::OpenForWriting() {
  return Open(true);
}

std::optional<std::string> TRecordStore::OpenForReading() {
  return Open(false);
}

std::optional<std::string> TRecordStore::Open(bool Create) {
  Close();
  LastBusy_ = false;
  QSqlDatabase db;
  if (Target_.Kind == TRecordsTarget::TKind::rkSqlite) {
    const QFileInfo file(QString::fromStdString(Target_.File));
    if (file.isDir()) return Problem(QString::fromStdString(Tr("Records", "is a directory")), {});
    if (!Create && !file.exists()) {
      Empty_ = true;
      return std::nullopt;
    }
    if (Create && Target_.DefaultFile && !QDir().mkpath(file.absolutePath()))
      return Problem(QString::fromStdString(Tr("Records", "cannot make its folder")), file.absolutePath());
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
      return Problem(QString::fromStdString(Tr("Records", "Qt's SQLite driver is not installed")),
                     "libqt6sql6-sqlite");
    db = QSqlDatabase::addDatabase("QSQLITE", Connection_);
    db.setDatabaseName(file.filePath());
    // A second writer waits its turn instead of failing; reading never writes.
    db.setConnectOptions(Create ? "QSQLITE_BUSY_TIMEOUT=5000"
                                : "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY");
  } else {
    if (!QSqlDatabase::isDriverAvailable("QPSQL"))
      return Problem(QString::fromStdString(Tr("Records", "Qt's PostgreSQL driver is not installed")),
                     "libqt6sql6-psql");
    db = QSqlDatabase::addDatabase("QPSQL", Connection_);
    db.setHostName(QString::fromStdString(Target_.Host));
    db.setPort(Target_.Port);
    db.setDatabaseName(QString::fromStdString(Target_.Database));
    if (!Target_.User.empty()) db.setUserName(QString::fromStdString(Target_.User));
    if (!Target_.Password.empty()) db.setPassword(QString::fromStdString(Target_.Password));
    // An unreachable server must not hold a flash's result for long.
    db.setConnectOptions("connect_timeout=3");
  }
  if (!db.open()) {
    const QString detail = db.lastError().text();
    db = QSqlDatabase();
    Close();
    return Problem(QString::fromStdString(Tr("Records", "cannot be opened")), detail);
  }
  // Every later step takes the connection by name; a handle kept here would
  // outlive a Close() below.
  db = QSqlDatabase();
  if (!Create) {
    std::string problem;
    const auto version = StoredSchemaVersion(problem);
    if (!version) {
      Close();
      return problem;
    }
    if (*version > kSchemaVersion) {
      Close();
      return Problem(QString::fromStdString(Fill(
                         Tr("Records", "written by a newer program (schema version %1; this one knows %2)"),
                         *version, kSchemaVersion)),
                     {});
    }
    if (*version == 0) {
      Close();
      Empty_ = true;
    }
    SchemaVersion_ = *version;
    return std::nullopt;
  }
  if (auto problem = BringSchemaUpToDate()) {
    Close();
    return problem;
  }
  SchemaVersion_ = kSchemaVersion;
  return std::nullopt;
}

std::optional<int> TRecordStore::StoredSchemaVersion(std::string& Problem) {
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  QSqlQuery probe(db);
  // A table list that cannot be read (a corrupt file) fails here, not later.
  if (!probe.exec("SELECT 1")) {
    Problem =
        this->Problem(QString::fromStdString(Tr("Records", "cannot be read")), probe.lastError().text());
    return std::nullopt;
  }
  if (!db.tables().contains("quorlix_meta")) {
    if (Target_.Kind == TRecordsTarget::TKind::rkSqlite) {
      // A file that is no SQLite database fails its first real read.
      QSqlQuery schema(db);
      if (!schema.exec("SELECT count(*) FROM sqlite_master")) {
        Problem =
            this->Problem(QString::fromStdString(Tr("Records", "cannot be read")), schema.lastError().text());
        return std::nullopt;
      }
    }
    return 0;
  }
  QSqlQuery query(db);
  if (!query.exec("SELECT value FROM quorlix_meta WHERE key = 'schema_version'")) {
    Problem =
        this->Problem(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError().text());
    return std::nullopt;
  }
  bool ok = false;
  const int version = query.next() ? query.value(0).toString().toInt(&ok) : 0;
  if (!ok || version < 1) {
    Problem =
        this->Problem(QString::fromStdString(Tr("Records", "has a meta table without a schema version")), {});
    return std::nullopt;
  }
  return version;
}

std::string TRecordStore::WriteFailed(QSqlDatabase& Db, const QSqlQuery& Failed) {
  const std::string text =
      Problem(QString::fromStdString(Tr("Records", "cannot be written")), Failed.lastError().text());
  // SQLITE_BUSY and SQLITE_LOCKED, with their extended codes.
  const int code = Failed.lastError().nativeErrorCode().toInt();
  LastBusy_ = Target_.Kind == TRecordsTarget::TKind::rkSqlite && ((code & 0xff) == 5 || (code & 0xff) == 6);
  QSqlQuery(Db).exec("ROLLBACK");
  return text;
}

std::optional<std::string> TRecordStore::BringSchemaUpToDate() {
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  std::string problem;
  auto version = StoredSchemaVersion(problem);
  if (!version) return problem;
  const auto newer = [&](int Version) {
    return Problem(
        QString::fromStdString(
            Fill(Tr("Records",
                    "written by a newer program (schema version %1; this one knows %2), left unchanged"),
                 Version, kSchemaVersion)),
        {});
  };
  // Refused before anything is written, the journal mode included.
  if (*version > kSchemaVersion) return newer(*version);
  if (*version == kSchemaVersion) return std::nullopt;

  const bool sqlite = Target_.Kind == TRecordsTarget::TKind::rkSqlite;
  QSqlQuery query(db);
  const auto failed = [&](const QSqlQuery& Failed) { return WriteFailed(db, Failed); };
  // Readers and one writer at a time share the file; the mode stays with it.
  if (sqlite && !query.exec("PRAGMA journal_mode=WAL")) return failed(query);
  if (!query.exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")) return failed(query);
  if (!sqlite && !query.exec(QString("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey)))
    return failed(query);
  // Another program may have done it while this one waited for the lock.
  version = StoredSchemaVersion(problem);
  if (!version) {
    QSqlQuery(db).exec("ROLLBACK");
    return problem;
  }
  if (*version > kSchemaVersion) {
    QSqlQuery(db).exec("ROLLBACK");
    return newer(*version);
  }
  for (const TMigration& step : Migrations()) {
    if (step.To <= *version) continue;
    for (const char* statement : step.Statements)
      if (!query.exec(statement)) return failed(query);
  }
  if (!query.exec("DELETE FROM quorlix_meta WHERE key = 'schema_version'")) return failed(query);
  query.prepare("INSERT INTO quorlix_meta (key, value) VALUES ('schema_version', ?)");
  query.addBindValue(QString::number(kSchemaVersion));
  if (!query.exec()) return failed(query);
  if (!query.exec("COMMIT")) return failed(query);
  return std::nullopt;
}

std::optional<std::string> TRecordStore::Insert(const std::vector<TFlashRecord>& Records) {
  if (Empty_ || !QSqlDatabase::contains(Connection_))
    return Problem(QString::fromStdString(Tr("Records", "is not open for writing")), {});
  LastBusy_ = false;
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  const bool sqlite = Target_.Kind == TRecordsTarget::TKind::rkSqlite;
  QSqlQuery query(db);
  const auto failed = [&](const QSqlQuery& Failed) { return WriteFailed(db, Failed); };
  if (!query.exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")) return failed(query);
  if (!query.prepare(
          QString("INSERT INTO flash_records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING")
              .arg(Columns(kSchemaVersion))))
    return failed(query);
  for (const TFlashRecord& r : Records) {
    query.addBindValue(QString::fromStdString(r.Id));
    query.addBindValue(QString::fromStdString(r.StartedUtc));
    query.addBindValue(QString::fromStdString(r.EndedUtc));
    query.addBindValue(QString::fromStdString(r.Host));
    query.addBindValue(QString::fromStdString(r.Port));
    query.addBindValue(TextOrNull(r.PortById));
    query.addBindValue(TextOrNull(r.PortSerial));
    query.addBindValue(r.Variant ? QVariant(*r.Variant) : QVariant(QMetaType::fromType<int>()));
    query.addBindValue(TextOrNull(r.DeviceVersion));
    query.addBindValue(TextOrNull(r.ImageVersion));
    query.addBindValue(TextOrNull(r.ImageSha256));
    query.addBindValue(QString::fromStdString(r.ImageFile));
    query.addBindValue(QString::fromStdString(r.Outcome));
    query.addBindValue(r.ExitStatus);
    query.addBindValue(r.Confirmed ? 1 : 0);
    query.addBindValue(r.Seconds);
    query.addBindValue(static_cast<qint64>(r.BlocksSent));
    query.addBindValue(static_cast<qint64>(r.TelegramsRepeated));
    query.addBindValue(static_cast<qint64>(r.NaksSeen));
    query.addBindValue(TextOrNull(r.Hint));
    query.addBindValue(TextOrNull(r.Reason));
    if (!query.exec()) return failed(query);
  }
  if (!query.exec("COMMIT")) return failed(query);
  return std::nullopt;
}

std::variant<std::vector<TFlashRecord>, std::string> TRecordStore::List(const TRecordFilter& Filter) {
  std::vector<TFlashRecord> records;
  if (Empty_) return records;
  if (!QSqlDatabase::contains(Connection_))
    return Problem(QString::fromStdString(Tr("Records", "is not open")), {});
  QString sql = QString("SELECT %1 FROM flash_records WHERE 1 = 1").arg(Columns(SchemaVersion_));
  if (Filter.Since) sql += " AND started_utc >= ?";
  if (!Filter.Port.empty()) sql += " AND port = ?";
  if (!Filter.Outcome.empty()) sql += " AND outcome = ?";
  sql += " ORDER BY started_utc DESC, id DESC";
  QSqlQuery query(QSqlDatabase::database(Connection_, false));
  query.setForwardOnly(true);
  query.prepare(sql);
  if (Filter.Since) query.addBindValue(Filter.Since->toUTC().toString(Qt::ISODateWithMs));
  if (!Filter.Port.empty()) query.addBindValue(QString::fromStdString(Filter.Port));
  if (!Filter.Outcome.empty()) query.addBindValue(QString::fromStdString(Filter.Outcome));
  if (!query.exec())
    return Problem(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError().text());
  while (query.next()) {
    TFlashRecord r;
    r.Id = Text(query, 0);
    r.StartedUtc = Text(query, 1);
    r.EndedUtc = Text(query, 2);
    r.Host = Text(query, 3);
    r.Port = Text(query, 4);
    r.PortById = Text(query, 5);
    r.PortSerial = Text(query, 6);
    if (!query.value(7).isNull()) r.Variant = query.value(7).toInt();
    r.DeviceVersion = Text(query, 8);
    r.ImageVersion = Text(query, 9);
    r.ImageSha256 = Text(query, 10);
    r.ImageFile = Text(query, 11);
    r.Outcome = Text(query, 12);
    r.ExitStatus = query.value(13).toInt();
    r.Confirmed = query.value(14).toInt() != 0;
    r.Seconds = query.value(15).toDouble();
    r.BlocksSent = static_cast<std::uint32_t>(query.value(16).toLongLong());
    r.TelegramsRepeated = static_cast<std::uint32_t>(query.value(17).toLongLong());
    r.NaksSeen = static_cast<std::uint32_t>(query.value(18).toLongLong());
    r.Hint = Text(query, 19);
    r.Reason = Text(query, 20);
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace quorlix
