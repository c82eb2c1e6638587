// The SQLite file as a technician handles it: copied while stations write,
// moved or removed under a running station, or a file of another program
// named by mistake, which must come out of it as it went in.
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <utility>

#include "KorvText.h"
#include "RecordStore.h"

namespace quorlix {

std::optional<TProblem> TRecordStore::RefuseForeignFile() {
  QSqlDatabase db = QSqlDatabase::database(Connection_, false);
  QSqlQuery query(db);
  if (!query.exec(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
    return Failure(QString::fromStdString(Tr("Records", "cannot be read")), query.lastError());
  QStringList foreign;
  bool meta = false;
  while (query.next()) {
    const QString name = query.value(0).toString();
    if (name == "quorlix_meta")
      meta = true;
    else if (name != "flash_records" && name != "campaigns" && name != "campaign_gateways")
      foreign << name;
  }
  if (foreign.isEmpty()) return std::nullopt;
  // A newer program of ours may have added tables: its version mark says so,
  // and the store is refused for that.
  if (meta) {
    TProblem unread;
    if (const auto version = StoredSchemaVersion(unread); version && *version > kSchemaVersion)
      return std::nullopt;
  }
  return Problem(
      QString::fromStdString(Fill(Tr("Records", "holds tables of another program (%1), left as it is"),
                                  foreign.join(", ").toStdString())),
      {});
}

// A record reported written is then in the main file, so a plain copy of
// that file holds it, and no log is left that SQLite could replay into
// another file put at the path.
void TRecordStore::EmptyTheLog() {
  QSqlQuery query(QSqlDatabase::database(Connection_, false));
  query.exec("PRAGMA busy_timeout = 0");
  query.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  query.exec(QString("PRAGMA busy_timeout = %1").arg(kWriteBusyTimeout.count()));
}

std::string TRecordStore::TakeNotice() {
  return std::exchange(Notice_, {});
}

std::optional<TProblem> TRecordStore::Backup(const std::string& File) {
  if (Target_.Kind != TRecordsTarget::TKind::rkSqlite)
    return Problem(QString::fromStdString(Tr(
                       "Records", "is a PostgreSQL store, which the server's own tools (pg_dump) back up")),
                   {});
  if (!IsOpen()) {
    if (auto problem = OpenForReading()) return problem;
  }
  if (Empty_)
    return Problem(QString::fromStdString(Tr("Records", "holds no records yet: nothing to back up")), {});
  if (!QSqlDatabase::contains(Connection_))
    return Problem(QString::fromStdString(Tr("Records", "is not open")), {});
  const QFileInfo copy(QString::fromStdString(File));
  if (copy.exists() || copy.isSymLink())
    return Problem(QString::fromStdString(
                       Fill(Tr("Records", "is not backed up: %1 exists already and is left as it is"), File)),
                   {});
  // One read transaction: the copy is the store as of one moment, whatever
  // other writers do meanwhile, and it holds no journal of its own.
  QSqlQuery query(QSqlDatabase::database(Connection_, false));
  query.prepare("VACUUM INTO ?");
  query.addBindValue(copy.absoluteFilePath());
  if (!query.exec()) {
    const QSqlError error = query.lastError();
    // A partial copy must not pass for a backup; a file that appeared
    // meanwhile is someone else's.
    if (!error.text().contains("already exists")) QFile::remove(copy.absoluteFilePath());
    return Failure(QString::fromStdString(Fill(Tr("Records", "cannot be backed up to %1"), File)), error);
  }
  return std::nullopt;
}

}  // namespace quorlix
