// The store's messages: the cause of a failure in the user's words (locked,
// full, unreachable, refused, out of descriptors), and never the password,
// nor anything shaped by it.
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

#include "KorvText.h"
#include "RecordStore.h"

namespace quorlix {

namespace {

enum class TCause {
  rcNone,
  rcLockedFile,
  rcLockedTable,
  rcFull,
  rcDescriptors,
  rcUnreachable,
  rcRefused,
  rcLate
};

bool Mentions(const QString& Text, std::initializer_list<const char*> Words) {
  for (const char* word : Words)
    if (Text.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) return true;
  return false;
}

// Less room than SQLite needs for a page of its journal and one of the file.
constexpr std::uint64_t kNearlyFull = 64 * 1024;

TCause SqliteCause(const QSqlError& Error, const std::string& File) {
  const int code = Error.nativeErrorCode().toInt();
  switch (code & 0xff) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
      return TCause::rcLockedFile;
    case 13:  // SQLITE_FULL
      return TCause::rcFull;
    default:
      break;
  }
  if (Mentions(Error.text(), {"disk is full", "no space left"})) return TCause::rcFull;
  // Where SQLite says only that it could not open or grow a file (its
  // shared-memory index fails so on a full disk), the system tells why.
  constexpr int kIoError = 10, kCannotOpen = 14;
  if ((code & 0xff) != kIoError && (code & 0xff) != kCannotOpen && code != 0) return TCause::rcNone;
  if (!DescriptorsAvailable(TRecordStore::kDescriptorsForSqlite)) return TCause::rcDescriptors;
  const QString folder = QFileInfo(QString::fromStdString(File)).absolutePath();
  if (const auto free = FreeBytes(folder.toStdString()); free && *free < kNearlyFull) return TCause::rcFull;
  return TCause::rcNone;
}

// A failed connect has no SQLSTATE: its cause is read from libpq's words,
// in English or in the German of its catalogue (the languages we speak).
TCause PostgresCause(const QSqlError& Error) {
  const QString state = Error.nativeErrorCode();
  const QString text = Error.text();
  if (state == "55P03" || Mentions(text, {"lock timeout", "Zeitüberschreitung einer Sperre"}))
    return TCause::rcLockedTable;
  if (state == "57014") return TCause::rcLate;
  if (state == "28P01" || state == "28000" ||
      Mentions(text, {"password authentication failed", "Passwort-Authentifizierung", "no password supplied",
                      "authentication failed", "pg_hba.conf"}))
    return TCause::rcRefused;
  if (state == "53100" ||
      Mentions(text, {"no space left", "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"}))
    return TCause::rcFull;
  if (Mentions(text, {"too many open files", "Zu viele offene Dateien"}) || !DescriptorsAvailable(1))
    return TCause::rcDescriptors;
  if (Mentions(text, {"timeout expired",
                      "Timeout abgelaufen",
                      "connection refused",
                      "Verbindungsaufbau abgelehnt",
                      "could not connect",
                      "no route to host",
                      "Keine Route zum Zielrechner",
                      "network is unreachable",
                      "Netzwerk ist nicht erreichbar",
                      "connection timed out",
                      "Wartezeit für die Verbindung",
                      "closed the connection",
                      "beendete die Verbindung",
                      "could not translate host name",
                      "nicht in Adresse übersetzen",
                      "no connection to the server",
                      "keine Verbindung mit dem Server",
                      "could not receive data",
                      "keine Daten vom Server",
                      "could not send data",
                      "keine Daten an den Server"}))
    return TCause::rcUnreachable;
  return TCause::rcNone;
}

std::string CauseText(TCause Cause) {
  switch (Cause) {
    case TCause::rcNone:
      return {};
    case TCause::rcLockedFile:
      return Tr("Records", "the store is locked by another program");
    case TCause::rcLockedTable:
      return Tr("Records", "the store is locked by another session of the server");
    case TCause::rcFull:
      return Tr("Records", "the disk is full");
    case TCause::rcDescriptors:
      return Tr("Records", "too many open files (this process has reached its limit of file descriptors)");
    case TCause::rcUnreachable:
      return Tr("Records", "the server cannot be reached");
    case TCause::rcRefused:
      return Tr("Records", "the server refused the login");
    case TCause::rcLate:
      return Tr("Records", "the server did not answer in time");
  }
  return {};
}

}  // namespace

std::string PasswordInUrlWarning() {
  return Tr("Records",
            "the password in the --records URL can be read by every user of this computer (ps); keep it in "
            "~/.pgpass or PGPASSWORD instead");
}

TProblem TRecordStore::Problem(const QString& What, const QString& Detail) const {
  QString detail = Detail.trimmed();
  // The driver may echo its connection options. Masking the password in its
  // text would tell where the password's letters occur, so a text that holds
  // it in any spelling is left out whole.
  if (!Target_.Password.empty()) {
    const QString password = QString::fromStdString(Target_.Password);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    if (detail.contains(password) || detail.contains(encoded, Qt::CaseInsensitive)) detail.clear();
  }
  return {TProblemKind::pkStore,
          Fill(Tr("Records", "records store %1: %2"), Target_.Describe(),
               (What + (detail.isEmpty() ? QString() : " (" + detail + ")")).toStdString()),
          detail.toStdString()};
}

TProblem TRecordStore::Failure(const QString& What, const QSqlError& Error) const {
  const std::string cause =
      CauseText(Target_.Kind == TRecordsTarget::TKind::rkSqlite ? SqliteCause(Error, Target_.File)
                                                                : PostgresCause(Error));
  return Problem(cause.empty() ? What : What + ": " + QString::fromStdString(cause), Error.text());
}

}  // namespace quorlix
