// Where records go: the store a --records value names, how it is shown
// without its password, and the identity its spool is keyed by.
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include "KorvText.h"
#include "RecordStore.h"

namespace quorlix {

std::string TRecordsTarget::Describe() const {
  switch (Kind) {
    case TKind::rkOff:
      return "-";
    case TKind::rkSqlite:
      return File;
    case TKind::rkPostgres:
      break;
  }
  return "postgresql://" + (User.empty() ? "" : User + "@") + Host +
         (Port > 0 ? ":" + std::to_string(Port) : "") + "/" + Database +
         (Service.empty() ? "" : "?service=" + Service);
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

std::variant<TRecordsTarget, TProblem> ParseRecordsTarget(const std::optional<std::string>& Value, bool Off) {
  const auto usage = [](std::string Text) { return TProblem{TProblemKind::pkUsage, std::move(Text), {}}; };
  TRecordsTarget target;
  if (Off) {
    if (Value) return usage(Fill(Tr("Records", "%1 and %2 exclude each other"), "--records", "--no-records"));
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
  // The only query taken is a libpq service, which then gives what the URL
  // leaves out; its name goes into the connection options as it is, so it
  // is held to the letters such names use.
  QString service;
  bool named = true;
  if (url.hasQuery()) {
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    named = items.size() == 1 && items[0].first == "service" &&
            QRegularExpression("^[A-Za-z0-9_.-]+$").match(items[0].second).hasMatch();
    if (named) service = items[0].second;
  }
  if (!url.isValid() || !named || (service.isEmpty() && (url.host().isEmpty() || database.isEmpty())) ||
      database.contains('/') || url.hasFragment())
    return usage(Tr("Records",
                    "--records: a PostgreSQL store is named postgresql://USER@HOST:PORT/DATABASE or "
                    "postgresql:///?service=NAME"));
  target.Kind = TRecordsTarget::TKind::rkPostgres;
  target.Host = url.host().toStdString();
  target.Port = url.port(service.isEmpty() ? 5432 : 0);
  target.Service = service.toStdString();
  target.User = url.userName(QUrl::FullyDecoded).toStdString();
  target.Password = url.password(QUrl::FullyDecoded).toStdString();
  target.PasswordInUrl = !target.Password.empty();
  target.Database = QUrl::fromPercentEncoding(database.toUtf8()).toStdString();
  return target;
}

}  // namespace quorlix
