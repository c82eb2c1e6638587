// How each kind of store is reached, with every wait bounded below the time
// a run's result waits for its record.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include "KorvStallGuard.h"
#include "KorvText.h"
#include "RecordStore.h"

namespace quorlix {

std::optional<TProblem> TRecordStore::OpenSqlite(bool Create, QSqlDatabase& Db) {
  const QFileInfo file(QString::fromStdString(Target_.File));
  if (file.isDir()) return Problem(QString::fromStdString(Tr("Records", "is a directory")), {});
  if (!Create && !file.exists()) {
    Empty_ = true;
    return std::nullopt;
  }
  if (Create && Target_.DefaultFile && !QDir().mkpath(file.absolutePath()))
    return Problem(QString::fromStdString(Tr("Records", "cannot make its folder")), file.absolutePath());
  // Refused before SQLite opens it: opening alone may add a journal.
  if (file.size() > 0) {
    QFile header(file.filePath());
    if (header.open(QIODevice::ReadOnly) && header.read(16) != QByteArray("SQLite format 3", 16))
      return Problem(QString::fromStdString(Tr("Records", "is not an SQLite database, left as it is")), {});
  }
  // The plugin cannot be loaded without a descriptor either.
  if (!DescriptorsAvailable(kDescriptorsForSqlite))
    return Problem(
        QString::fromStdString(Tr("Records", "cannot be opened")) + ": " +
            QString::fromStdString(Tr(
                "Records", "too many open files (this process has reached its limit of file descriptors)")),
        {});
  if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
    return Problem(QString::fromStdString(Tr("Records", "Qt's SQLite driver is not installed")),
                   "libqt6sql6-sqlite");
  Db = QSqlDatabase::addDatabase("QSQLITE", Connection_);
  Db.setDatabaseName(file.filePath());
  // A second writer waits its turn instead of failing, for less than a
  // record may take; reading never writes.
  Db.setConnectOptions(Create ? QString("QSQLITE_BUSY_TIMEOUT=%1").arg(kWriteBusyTimeout.count())
                              : "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY");
  return std::nullopt;
}

void TRecordStore::OpenPostgres(bool Create, QSqlDatabase& Db) {
  Db = QSqlDatabase::addDatabase("QPSQL", Connection_);
  // What the URL leaves out a service or libpq's environment gives.
  if (!Target_.Host.empty()) Db.setHostName(QString::fromStdString(Target_.Host));
  if (Target_.Port > 0) Db.setPort(Target_.Port);
  if (!Target_.Database.empty()) Db.setDatabaseName(QString::fromStdString(Target_.Database));
  if (!Target_.User.empty()) Db.setUserName(QString::fromStdString(Target_.User));
  if (!Target_.Password.empty()) Db.setPassword(QString::fromStdString(Target_.Password));
  // Every wait is bounded below the 8 s a result waits for its record: the
  // connect; a server that vanishes (keep-alive probes, and unacknowledged
  // data gives up after tcp_user_timeout); a writer's statement and the lock
  // it waits for, so a table another session holds fails as locked. A
  // listing may take long and gets no statement bound.
  QStringList options = {"connect_timeout=3",     "keepalives=1",       "keepalives_idle=2",
                         "keepalives_interval=1", "keepalives_count=2", "tcp_user_timeout=4000"};
  if (!Target_.Service.empty()) options << "service=" + QString::fromStdString(Target_.Service);
  if (Create) options << "options='-c statement_timeout=4000 -c lock_timeout=2500'";
  Db.setConnectOptions(options.join(';'));
}

int TRecordStore::PostgresSocket(const QSqlDatabase& Db) {
  const QVariant handle = Db.driver() != nullptr ? Db.driver()->handle() : QVariant();
  // libpq's typedef, or the struct behind it, as the driver registered it.
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
    return -1;
  return LibpqSocket(*static_cast<void* const*>(handle.constData()));
}

}  // namespace quorlix
