// Where flash records are kept and the store itself: an SQLite file (the
// user's data folder by default) or a PostgreSQL database that many stations
// share. One schema with a version number in a meta table; an older store is
// brought up to date in place, a newer one is refused and left as it is.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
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
  // The spool of records that could not be written to this store yet.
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
  std::optional<std::string> OpenForWriting();
  // Opens for listing: a store that does not exist yet reads as empty and is
  // not created.
  std::optional<std::string> OpenForReading();
  bool IsOpen() const;
  void Close();

  // All or none, each only if its id is not stored yet.
  std::optional<std::string> Insert(const std::vector<TFlashRecord>& Records);
  // Each record that Filter lets through, newest first, one at a time (the
  // store is read as Each goes, so memory stays flat however many there
  // are); Each returns false to stop. What went wrong, if anything.
  std::optional<std::string> ForEach(const TRecordFilter& Filter,
                                     const std::function<bool(const TFlashRecord&)>& Each);
  // The same, held in one list: for the few records a caller means to keep.
  std::variant<std::vector<TFlashRecord>, std::string> List(const TRecordFilter& Filter);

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
