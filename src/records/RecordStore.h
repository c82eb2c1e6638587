// Where flash records are kept and the store itself: an SQLite file (the
// user's data folder by default) or a PostgreSQL database that many stations
// share. One schema with a version number in a meta table; an older store is
// brought up to date in place, a newer one is refused and left as it is.
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FlashRecord.h"
#include "KorvFiles.h"
#include "KorvProblem.h"

class QSqlDatabase;
class QSqlError;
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
  // A libpq service (pg_service.conf, PGSERVICEFILE) that gives what the URL
  // leaves out; with one, Host, Port (0) and Database may be empty.
  std::string Service;
  // The password came on the command line, where `ps` shows it to everyone.
  bool PasswordInUrl = false;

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

// The target of --records VALUE (a file, postgresql://[user[:password]@]host[:port]/db or
// postgresql:///?service=NAME),
// the default store when Value is unset, no store with Off. A usage error
// (never with the password in it).
std::variant<TRecordsTarget, TProblem> ParseRecordsTarget(const std::optional<std::string>& Value,
                                                             bool Off);

// What a program says once when Target.PasswordInUrl: where the password is
// better kept.
std::string PasswordInUrlWarning();

struct TRecordFilter {
  // Started at or after Since and before Until.
  std::optional<QDateTime> Since;
  std::optional<QDateTime> Until;
  std::string Port;
  // Made by this campaign.
  std::string Campaign;
  // Any of these; all when empty.
  std::vector<std::string> Outcomes;
};

// A moment as --since and --until take it, in local time unless it carries a
// zone ("Z", "+02:00"): "today", "yesterday" (their midnight), "-8h", "-30m",
// "-2d" (back from Now), a date (its midnight), a time of day (today), or a
// date and time ("2024-05-01T10:00", "2024-05-01 10:00:00Z"). Nothing when
// Text is none of these.
std::optional<QDateTime> ParseRecordTime(const std::string& Text, const QDateTime& Now);
std::optional<QDateTime> ParseSinceTime(const std::string& Text);

class TRecordStore {
 public:
  // An SQLite store in WAL mode holds up to four files open at once (the
  // file, its log, its index and a journal).
  static constexpr int kDescriptorsForSqlite = 4;

  // 1: the first; 2: adds the records' reason; 3: indexes for the filters;
  // 4: campaigns, and the campaign and gateway of a record.
  static constexpr int kSchemaVersion = 4;

  explicit TRecordStore(TRecordsTarget Target);
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Opens the store for writing, creating or migrating its schema; what went
  // wrong when it cannot (bounded: a PostgreSQL connect gives up after a few
  // seconds, an SQLite file busy with another writer after a few more).
  std::optional<TProblem> OpenForWriting();
  // Opens for listing: a store that does not exist yet reads as empty and is
  // not created.
  std::optional<TProblem> OpenForReading();
  bool IsOpen() const;
  void Close();

  // All or none, each only if its id is not stored yet. An SQLite file that
  // was moved, removed or replaced since it was opened is closed first and the
  // file now at the path opened (or made), with a notice.
  std::optional<TProblem> Insert(const std::vector<TFlashRecord>& Records);
  // What the last Insert did besides writing, for people (empty when nothing);
  // cleared by reading it.
  std::string TakeNotice();
  // A consistent copy of an SQLite store into File, which must not exist,
  // while others go on writing (opened for reading first when it is not
  // open); a PostgreSQL store is refused without asking the server.
  std::optional<TProblem> Backup(const std::string& File);
  // Each record that Filter lets through, newest first, one at a time (the
  // store is read as Each goes, so memory stays flat however many there
  // are); Each returns false to stop. What went wrong, if anything.
  std::optional<TProblem> ForEach(const TRecordFilter& Filter,
                                     const std::function<bool(const TFlashRecord&)>& Each);
  // The same, held in one list: for the few records a caller means to keep.
  std::variant<std::vector<TFlashRecord>, TProblem> List(const TRecordFilter& Filter);

  // The last write failed only because another program held the SQLite file
  // (some of SQLite's busy cases in WAL mode skip the busy timeout).
  bool LastFailureWasBusy() const { return LastBusy_; }

  // For the campaign tables beside the records: the Qt SQL connection of the
  // open store, and which database it is.
  const QString& ConnectionName() const { return Connection_; }
  const TRecordsTarget& Target() const { return Target_; }

 private:
  // The problem of a failed write, which is rolled back; notes whether
  // another writer held the file.
  TProblem WriteFailed(QSqlDatabase& Db, const QSqlQuery& Failed);
  std::optional<TProblem> Open(bool Create);
  std::optional<TProblem> OpenSqlite(bool Create, QSqlDatabase& Db);
  void OpenPostgres(bool Create, QSqlDatabase& Db);
  // How long a write waits for another writer of the file, in all below
  // the time a result waits for its record.
  static constexpr std::chrono::milliseconds kWriteBusyTimeout{3000};
  // How long a PostgreSQL write may take in all before its connection is cut.
  static constexpr std::chrono::milliseconds kWriteBound{5000};
  // The socket of a PostgreSQL connection; -1 when it cannot be told.
  static int PostgresSocket(const QSqlDatabase& Db);
  // Copies the log of an SQLite store into its file and empties it, without
  // waiting for readers (an older snapshot keeps its frames in the log).
  void EmptyTheLog();
  // A file that is not an SQLite database, or holds tables that are not ours.
  std::optional<TProblem> RefuseForeignFile();
  // Of a failed database call: What, the cause in the user's words and the
  // driver's text where it is safe to show.
  TProblem Failure(const QString& What, const QSqlError& Error) const;
  std::optional<TProblem> BringSchemaUpToDate();
  std::optional<int> StoredSchemaVersion(TProblem& Problem);
  TProblem Problem(const QString& What, const QString& Detail) const;

  TRecordsTarget Target_;
  QString Connection_;
  bool Empty_ = false;     // opened for reading, nothing stored yet
  int SchemaVersion_ = 0;  // of the open store
  bool LastBusy_ = false;
  std::optional<TFileIdentity> Opened_;  // the SQLite file as opened for writing
  std::string Notice_;
};

}  // namespace quorlix
