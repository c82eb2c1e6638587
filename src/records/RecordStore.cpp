// The store behind Qt SQL. Both databases take the same SQL; only the lock
// that serialises two programs bringing one schema up to date differs.
#include "RecordStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include "KorvStallGuard.h"
#include "KorvText.h"
#include "RecordSql.h"

namespace quorlix {

namespace {

// Each step takes a store from To - 1 to To; a store at version 0 has none
// of our tables yet. A later schema adds its step here and raises
// kSchemaVersion.
struct TMigration {
  // The version the store has once Statements have run, in their order.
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
      // Listing walks the records newest first, a page at a time, under any
      // mix of --since, --port and --outcome: each index ends in the order of
      // the walk, so no filter reads the whole table or sorts it.
      {3,
       {"DROP INDEX IF EXISTS flash_records_started",
        "CREATE INDEX IF NOT EXISTS flash_records_started_id ON flash_records (started_utc, id)",
        "CREATE INDEX IF NOT EXISTS flash_records_port ON flash_records (port, started_utc, id)",
        "CREATE INDEX IF NOT EXISTS flash_records_outcome ON flash_records (outcome, started_utc, id)"}},
      // Campaigns: each stored with its image and inventory, one row per
      // gateway holding its state and claim; a record names the campaign and
      // gateway it was made for. Times of claims are the store's own clock
      // in milliseconds, so hosts whose clocks differ still agree.
      {4,
       {"ALTER TABLE flash_records ADD COLUMN campaign TEXT",
        "ALTER TABLE flash_records ADD COLUMN gateway TEXT",
        "CREATE INDEX IF NOT EXISTS flash_records_campaign ON flash_records (campaign, started_utc, id)",
        "CREATE TABLE IF NOT EXISTS campaigns ("
        " name VARCHAR(200) PRIMARY KEY, created_utc VARCHAR(32) NOT NULL,"
        " image TEXT NOT NULL, image_sha256 VARCHAR(64) NOT NULL, image_version VARCHAR(16) NOT NULL,"
        " image_file TEXT NOT NULL, retries INTEGER NOT NULL, retry_after_ms BIGINT NOT NULL,"
        " max_failures VARCHAR(16), window_text VARCHAR(16), lease_ms BIGINT NOT NULL,"
        " halted INTEGER NOT NULL, halt_reason TEXT)",
        "CREATE TABLE IF NOT EXISTS campaign_gateways ("
        " campaign VARCHAR(200) NOT NULL, name TEXT NOT NULL, seq INTEGER NOT NULL, port TEXT NOT NULL,"
        " dial TEXT, group_name TEXT NOT NULL, group_index INTEGER NOT NULL, host TEXT,"
        " state VARCHAR(16) NOT NULL, attempts INTEGER NOT NULL, failures INTEGER NOT NULL,"
        " forgiven INTEGER NOT NULL, claimed_by TEXT, lease_until_ms BIGINT, retry_at_ms BIGINT,"
        " last_outcome VARCHAR(32), last_reason TEXT, last_hint TEXT, version_before VARCHAR(16),"
        " version_after VARCHAR(16), record_ids TEXT, updated_ms BIGINT,"
        " PRIMARY KEY (campaign, name))",
        "CREATE INDEX IF NOT EXISTS campaign_gateways_order ON campaign_gateways (campaign, group_index, seq)"}},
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
  return QString(kSchema1Columns) + (SchemaVersion >= 2 ? ", reason" : ", NULL") +
         (SchemaVersion >= 4 ? ", campaign, gateway" : ", NULL, NULL");
}

TFlashRecord RecordOfRow(const QSqlQuery& Query) {
  TFlashRecord r;
  r.Id = Text(Query, 0);
  r.StartedUtc = Text(Query, 1);
  r.EndedUtc = Text(Query, 2);
  r.Host = Text(Query, 3);
  r.Port = Text(Query, 4);
  r.PortById = Text(Query, 5);
  r.PortSerial = Text(Query, 6);
  if (!Query.value(7).isNull()) r.Variant = Query.value(7).toInt();
  r.DeviceVersion = Text(Query, 8);
  r.ImageVersion = Text(Query, 9);
  r.ImageSha256 = Text(Query, 10);
  r.ImageFile = Text(Query, 11);
  r.Outcome = Text(Query, 12);
  r.ExitStatus = Query.value(13).toInt();
  r.Confirmed = Query.value(14).toInt() != 0;
  r.Seconds = Query.value(15).toDouble();
  r.BlocksSent = static_cast<std::uint32_t>(Query.value(16).toLongLong());
  r.TelegramsRepeated = static_cast<std::uint32_t>(Query.value(17).toLongLong());
  r.NaksSeen = static_cast<std::uint32_t>(Query.value(18).toLongLong());
  r.Hint = Text(Query, 19);
  r.Reason = Text(Query, 20);
  r.Campaign = Text(Query, 21);
  r.Gateway = Text(Query, 22);
  return r;
}

// Records read per query while listing.
constexpr int kListPage = 1000;

// Any id will do as long as every program of ours takes the same one.
constexpr qint64 kSchemaLockKey = 0x51756f726c6978;

}  // namespace

// Qt keeps connections in a registry for the whole process, looked up by name. The random part
// keeps two stores, even for the same target, from replacing each other's connection.
TRecordStore::TRecordStore(TRecordsTarget Target)
    : Target_(std::move(Target)),
      Connection_("quorlix-records-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

TRecordStore::~TRecordStore() {
  Close();
}

// A store opened for reading that turned out to hold nothing counts as open although it has no
// connection. The false argument keeps Qt from opening a closed connection merely because it was
// asked about.
bool TRecordStore::IsOpen() const {
  return Empty_ || QSqlDatabase::database(Connection_, false).isOpen();
}

void TRecordStore::Close() {
  Empty_ = false;
  SchemaVersion_ = 0;
  if (!QSqlDatabase::contains(Connection_)) return;
  // SQLite keeps the log of a file that has moved when it closes, and would
  // replay it into whatever file comes to the path next.
  if (Opened_ && FileIdentity(Target_.File) != Opened_) EmptyTheLog();
  Opened_.reset();
  {
    QSqlDatabase db = QSqlDatabase::database(Connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(Connection_);
}

std::optional<TProblem> TRecordStore::OpenForWriting() {
  return Open(true);
}

std::optional<TProblem> TRecordStore::OpenForReading() {
  return Open(false);
}

std::optional<TProblem> TRecordStore::Open(bool Create) {
  Close();
  LastBusy_ = false;
  Opened_.reset();
  const bool sqlite = Target_.Kind == TRecordsTarget::TKind::rkSqlite;
  QSqlDatabase db;
  if (sqlite) {
    if (auto problem = OpenSqlite(Create, db)) return problem;
    if (Empty_) return std::nullopt;
  } else {
    if (!QSqlDatabase::isDriverAvailable("QPSQL"))
      return Problem(QString::fromStdString(Tr("Records", "Qt's PostgreSQL driver is not installed")),
                     "libqt6sql6-psql");
    OpenPostgres(Create, db);
  }
  if (!db.open()) {
    const QSqlError error = db.lastError();
    db = QSqlDatabase();
    Close();
    return Failure(QString::fromStdString(Tr("Records", "cannot be opened")), error);
  }
  // Every later step takes the connection by name; a handle kept here would
  // outlive a Close() below.
  db = QSqlDatabase();
  if (sqlite) {
    if (auto problem = RefuseForeignFile()) {
      Close();
      return problem;
    }
  }
  if (!Create) {
    TProblem problem;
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
  if (sqlite) Opened_ = FileIdentity(Target_.File);
  return std::nullopt;
}

std::optional<int> TRecordStore::StoredSchemaVersion(TProblem& Problem) {
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  QSqlQuery probe(db);
  // A table list that cannot be read (a corrupt file) fails here, not later.
  if (!probe.exec("SELECT 1")) {
    Problem = Failure(QString::fromStdString(Tr("Records", "cannot be read")), probe.lastError());
    return std::nullopt;
  }
  if (!db.tables().contains("quorlix_meta")) {
    if (Target_.Kind == TRecordsTarget::TKind::rkSqlite) {
      // A file that is no SQLite database fails its first real read.
      QSqlQuery schema(db);
      if (!schema.exec("SELECT count(*) FROM sqlite_master")) {
        Problem = Failure(QString::fromStdString(Tr("Records", "cannot be read")), schema.lastError());
        return std::nullopt;
      }
    }
    return 0;
  }
  QSqlQuery query(db);
  if (!query.exec("SELECT value FROM quorlix_meta WHERE key = 'schema_version'")) {
    Problem = Failure(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError());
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

TProblem TRecordStore::WriteFailed(QSqlDatabase& Db, const QSqlQuery& Failed) {
  TProblem problem = Failure(QString::fromStdString(Tr("Records", "cannot be written")), Failed.lastError());
  // SQLITE_BUSY and SQLITE_LOCKED, with their extended codes.
  const int code = Failed.lastError().nativeErrorCode().toInt();
  LastBusy_ = Target_.Kind == TRecordsTarget::TKind::rkSqlite && ((code & 0xff) == 5 || (code & 0xff) == 6);
  QSqlQuery(Db).exec("ROLLBACK");
  return problem;
}

std::optional<TProblem> TRecordStore::BringSchemaUpToDate() {
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  TProblem problem;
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

std::optional<TProblem> TRecordStore::Insert(const std::vector<TFlashRecord>& Records) {
  if (Empty_ || !QSqlDatabase::contains(Connection_))
    return Problem(QString::fromStdString(Tr("Records", "is not open for writing")), {});
  LastBusy_ = false;
  const bool sqlite = Target_.Kind == TRecordsTarget::TKind::rkSqlite;
  // Writing on would go into a file no longer at the path, or one no path
  // names any more, where no one would find the record.
  if (sqlite && Opened_ && FileIdentity(Target_.File) != Opened_) {
    const bool gone = !FileIdentity(Target_.File);
    if (auto problem = Open(true)) return problem;
    Notice_ =
        Problem(QString::fromStdString(
                    gone ? Tr("Records", "was moved or removed while open; a new store was made at its path")
                         : Tr("Records", "was replaced while open; records now go to the file at its path")),
                {})
            .Text;
  }
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  // libpq waits for an answer for ever: a server cut off behind a proxy or
  // a gateway that still takes the bytes would hold the writer with it.
  std::optional<TStallGuard> guard;
  if (!sqlite) guard.emplace(PostgresSocket(db), kWriteBound);
  QSqlQuery query(db);
  const auto failed = [&](const QSqlQuery& Failed) {
    if (!guard || !guard->Fired()) return WriteFailed(db, Failed);
    return Problem(QString::fromStdString(Tr("Records", "cannot be written") + ": " +
                                          Tr("Records", "the server did not answer in time")),
                   {});
  };
  if (!query.exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")) return failed(query);
  if (!query.prepare(
          QString("INSERT INTO flash_records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING")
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
    query.addBindValue(TextOrNull(r.Campaign));
    query.addBindValue(TextOrNull(r.Gateway));
    if (!query.exec()) return failed(query);
  }
  if (!query.exec("COMMIT")) return failed(query);
  if (sqlite) EmptyTheLog();
  return std::nullopt;
}

std::optional<TProblem> TRecordStore::ForEach(const TRecordFilter& Filter,
                                                 const std::function<bool(const TFlashRecord&)>& Each) {
  if (Empty_) return std::nullopt;
  if (!QSqlDatabase::contains(Connection_))
    return Problem(QString::fromStdString(Tr("Records", "is not open")), {});
  QString where = "WHERE 1 = 1";
  if (Filter.Since) where += " AND started_utc >= ?";
  if (!Filter.Port.empty()) where += " AND port = ?";
  // A store from before campaigns holds no campaign's records.
  if (!Filter.Campaign.empty()) where += SchemaVersion_ >= 4 ? " AND campaign = ?" : " AND 1 = 0";
  if (Filter.Outcomes.size() == 1) where += " AND outcome = ?";
  if (Filter.Outcomes.size() > 1) {
    // Through an expression, so that no index of outcomes is taken: merging
    // several would mean sorting them, where the walk in time order needs
    // none.
    QStringList marks;
    for (std::size_t i = 0; i < Filter.Outcomes.size(); ++i) marks << "?";
    where += " AND COALESCE(outcome, '') IN (" + marks.join(", ") + ")";
  }
  // Pages by the last key seen rather than one open result: neither driver
  // then holds more than a page, whatever it does with a result set, and no
  // read stays open while the output is slow. The key is also where the
  // walk starts: before Until ((T, '') lies before every record started at
  // T).
  const QString order = QString(" ORDER BY started_utc DESC, id DESC LIMIT %1").arg(kListPage);
  const QString first =
      QString("SELECT %1 FROM flash_records %2").arg(Columns(SchemaVersion_), where) + order;
  const QString next = QString("SELECT %1 FROM flash_records %2 AND (started_utc, id) < (?, ?)")
                           .arg(Columns(SchemaVersion_), where) +
                       order;
  QSqlQuery query(QSqlDatabase::database(Connection_, false));
  query.setForwardOnly(true);
  std::optional<std::pair<QString, QString>> last;
  if (Filter.Until) last.emplace(Filter.Until->toUTC().toString(Qt::ISODateWithMs), QString(""));
  bool paging = false;
  for (;;) {
    // The page query is prepared once and bound anew for every page.
    if (!paging) {
      paging = last.has_value();
      if (!query.prepare(paging ? next : first))
        return Problem(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError().text());
    }
    if (Filter.Since) query.addBindValue(Filter.Since->toUTC().toString(Qt::ISODateWithMs));
    if (!Filter.Port.empty()) query.addBindValue(QString::fromStdString(Filter.Port));
    if (!Filter.Campaign.empty() && SchemaVersion_ >= 4)
      query.addBindValue(QString::fromStdString(Filter.Campaign));
    for (const std::string& outcome : Filter.Outcomes) query.addBindValue(QString::fromStdString(outcome));
    if (last) {
      query.addBindValue(last->first);
      query.addBindValue(last->second);
    }
    if (!query.exec())
      return Problem(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError().text());
    int rows = 0;
    while (query.next()) {
      ++rows;
      const TFlashRecord r = RecordOfRow(query);
      last.emplace(QString::fromStdString(r.StartedUtc), QString::fromStdString(r.Id));
      if (!Each(r)) return std::nullopt;
    }
    if (rows < kListPage) return std::nullopt;
  }
}

std::variant<std::vector<TFlashRecord>, TProblem> TRecordStore::List(const TRecordFilter& Filter) {
  std::vector<TFlashRecord> records;
  if (auto problem = ForEach(Filter, [&](const TFlashRecord& R) {
        records.push_back(R);
        return true;
      }))
    return *problem;
  return records;
}

}  // namespace quorlix
