// Where flash records are kept and the store itself: an SQLite file (the
// user's data folder by default) or a PostgreSQL database that many stations
// share. One schema with a version number in a meta table; an older store is
// brought up to date in place, a newer one is refused and left as it is.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FlashRecord.h"

class QSqlDatabase;
class QSqlQuery;

namespace quorlix {

struct TRecordsTarget {
  enum class TKind { rkOff, rkSqlite, rkPostgres };
  TKind Kind = TKind::rkSqlite;
  // SQLite
  std::string File;
  bool DefaultFile = false;
  // PostgreSQL; an empty password leaves it to libpq (PGPASSWORD, ~/.pgpass).
  std::string Host;
  int Port = 5432;
  std::string User;
  std::string Password;
  std::string Database;

  // For messages: the file, or the URL without its password.
  std::string Describe() const;
  // Which store this is, whatever the text that named it: the resolved
  // absolute path of an SQLite file; user, host, port and database of a
  // PostgreSQL store (never its password).
  std::string Identity() const;
  // The spool of records that could not be written to this store yet; its
  // runs' journals sit beside it.
  std::string SpoolPath() const;
};

// The data folder of the program: $XDG_DATA_HOME/quorlix (~/.local/share/quorlix),
// as QStandardPaths::AppDataLocation gives it for an application named
// "quorlix"; spelled out because the window's application name is its title.
std::string RecordsFolder();

// The target of --records VALUE (a file, or postgresql://[user[:password]@]host[:port]/db),
// the default store when Value is unset, no store with Off. A usage error
// as text (never with the password in it).
std::variant<TRecordsTarget, std::string> ParseRecordsTarget(const std::optional<std::string>& Value,
                                                             bool Off);

struct TRecordFilter {
  std::optional<QDateTime> Since;
  std::string Port;
  std::string Outcome;
};

// "2024-05-01", "2024-05-01T10:00", "2024-05-01 10:00:00Z", "...+02:00": a time
// without a zone is local time. Nothing when Text is none of these.
std::optional<QDateTime> ParseSinceTime(const std::string& Text);

class TRecordStore {
 public:
  // 1: the first; 2: adds the records' reason.
  static constexpr int kSchemaVersion = 2;

  explicit TRecordStore(TRecordsTarget Target);
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Opens the store for writing, creating or migrating its schema; what went
  // wrong when it cannot (bounded: a PostgreSQL connect gives up after a few
  // seconds, an SQLite file busy with another writer after a few more).
  std::optional<std::string> OpenForWriting();
  // Opens for listing: a store that does not exist yet reads as empty and is
  // not created.
  std::optional<std::string> OpenForReading();
  bool IsOpen() const;
  void Close();

  // All or none, each only if its id is not stored yet.
  std::optional<std::string> Insert(const std::vector<TFlashRecord>& Records);
  // Newest first.
  std::variant<std::vector<TFlashRecord>, std::string> List(const TRecordFilter& Filter);

  // The last write failed only because another program held the SQLite file
  // (some of SQLite's busy cases in WAL mode skip the busy timeout).
  bool LastFailureWasBusy() const { return LastBusy_; }

 private:
  // The problem of a failed write, which is rolled back; notes whether
  // another writer held the file.
  std::string WriteFailed(QSqlDatabase& Db, const QSqlQuery& Failed);
  std::optional<std::string> Open(bool Create);
  std::optional<std::string> BringSchemaUpToDate();
  std::optional<int> StoredSchemaVersion(std::string& Problem);
  std::string Problem(const QString& What, const QString& Detail) const;

  TRecordsTarget Target_;
  QString Connection_;
  bool Empty_ = false;     // opened for reading, nothing stored yet
  int SchemaVersion_ = 0;  // of the open store
  bool LastBusy_ = false;
};

}  // namespace quorlix
