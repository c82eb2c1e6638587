// Listing a large records store through `quorlix records`: the tool's peak
// resident memory and wall time per output form, each the median of several
// runs, its output to /dev/null. The store is filled once (one transaction,
// one prepared insert) and kept for the next call.
//   bench_records [--records N] [--runs N] [--store FILE] [--old-schema] [--program FILE]
//     --records: records in the store (default 1000000);
//     --old-schema: make the store as schema 2 left it, for a program of then;
//     --program: measure another build of the tool (before/after comparisons)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RecordStore.h"

// Fills a SQLite store when none exists under the chosen name, then starts the tool once per run
// for each output form and prints the median wall time and peak memory. The figures come from the
// kernel's accounting of each finished child, so the cost of filling and of this process stays out
// of them. Filling must finish and its connection must close before the first child opens the same
// file. One form's results don't influence another's: each row gathers its own samples and counts
// its own failures.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The defaults stand for a run that never started or could not be waited for: zero figures and a
// status of -1, which the caller counts as a failure because it is not 0.
struct TMeasure {
  double Seconds = 0;
  double PeakMb = 0;
  int ExitStatus = -1;
};

// Takes a copy, so the caller's order survives the sort. The two indexes meet for an odd count and
// straddle the middle for an even one: n = 3 gives 1 and 1, n = 4 gives 1 and 2. Values must hold
// at least one entry.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return (Values[(n - 1) / 2] + Values[n / 2]) / 2;
}

// One run of the program with its output to /dev/null: wall time, and the
// peak resident set the kernel kept for the child.
TMeasure RunOnce(const std::vector<std::string>& Args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen in the child, before the program starts, so this process keeps its own
  // stdout and stderr for the table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // argv only borrows the strings, so Args must outlive the spawn. The cast is needed because the
  // interface takes char* although it leaves the text alone.
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  TMeasure m;
  const auto start = Clock::now();
  pid_t pid = -1;
  // argv[0] is used as a path, without a PATH search, so a bare program name is looked for in the
  // current directory.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return m;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far, and a small form would inherit the peak of a bigger one
  // before it.
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  // Follows the shell's convention, so a child killed by signal 9 shows as 137 and can't pass for
  // a success.
  m.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

bool Exec(QSqlQuery& Query, const QString& Sql) {
  if (Query.exec(Sql)) return true;
  std::fprintf(stderr, "bench_records: %s: %s\n", qPrintable(Sql), qPrintable(Query.lastError().text()));
  return false;
}

// The tables as the program of schema 2 made them.
bool MakeOldSchema(QSqlDatabase& Db) {
  QSqlQuery q(Db);
  // The journal mode is set first because SQLite can't switch to WAL inside a transaction; it
  // stays with the file. The chain stops at the first statement that fails, so the version row is
  // written only once the tables and the index exist.
  return Exec(q, "PRAGMA journal_mode=WAL") &&
         Exec(q, "CREATE TABLE quorlix_meta (key VARCHAR(64) PRIMARY KEY, value VARCHAR(255) NOT NULL)") &&
         Exec(q,
              "CREATE TABLE flash_records (id VARCHAR(36) PRIMARY KEY, started_utc VARCHAR(32) NOT NULL, "
              "ended_utc VARCHAR(32) NOT NULL, host TEXT NOT NULL, port TEXT NOT NULL, port_by_id TEXT, "
              "port_serial TEXT, variant INTEGER, device_version VARCHAR(16), image_version VARCHAR(16), "
              "image_sha256 VARCHAR(64), image_file TEXT NOT NULL, outcome VARCHAR(32) NOT NULL, exit_status "
              "INTEGER NOT NULL, confirmed INTEGER NOT NULL, seconds DOUBLE PRECISION NOT NULL, blocks_sent "
              "INTEGER NOT NULL, telegrams_repeated INTEGER NOT NULL, naks_seen INTEGER NOT NULL, hint TEXT, "
              "reason TEXT)") &&
         Exec(q, "CREATE INDEX flash_records_started ON flash_records (started_utc)") &&
         Exec(q, "INSERT INTO quorlix_meta (key, value) VALUES ('schema_version', '2')");
}

// N records a station bench could have left: four ports, mostly written.
bool Fill(const std::string& File, long Count, bool OldSchema) {
  if (!OldSchema) {
    // The store class opens the file first so that flash_records is there when the insert below is
    // prepared. The block ends its life before the plain connection opens.
    quorlix::TRecordsTarget target;
    target.File = File;
    quorlix::TRecordStore store(target);
    if (auto problem = store.OpenForWriting()) {
      std::fprintf(stderr, "bench_records: %s\n", problem->Text.c_str());
      return false;
    }
  }
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
    db.setDatabaseName(QString::fromStdString(File));
    if (!db.open()) return false;
    if (OldSchema && !MakeOldSchema(db)) return false;
    QSqlQuery q(db);
    // Without one transaction around the loop, SQLite would commit every insert by itself, which
    // is far slower for a million rows.
    ok = Exec(q, "BEGIN");
    ok = ok &&
         q.prepare(
             "INSERT INTO flash_records (id, started_utc, ended_utc, host, port, port_by_id, port_serial, "
             "variant, device_version, image_version, image_sha256, image_file, outcome, exit_status, "
             "confirmed, seconds, blocks_sent, telegrams_repeated, naks_seen, hint, reason) VALUES "
             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QDateTime base(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC);
    const QString sha(64, 'a');
    for (long i = 0; ok && i < Count; ++i) {
      // Starts lie 30 s apart and each record lasts 41 s, but a port comes round only every fourth
      // record, after 120 s, so records of one port don't overlap.
      const QDateTime started = base.addSecs(i * 30);
      // Each multiple of 20 is also a multiple of 4, so the failed records all get /dev/ttyUSB0
      // below.
      const bool failed = i % 20 == 0;
      // The values are bound by position and must follow the column list of the insert. The id is
      // 36 characters long and carries i twice in hex, which keeps the primary key unique.
      q.addBindValue(QString::asprintf("%08lx-0000-4000-8000-%012lx", i, i));
      q.addBindValue(started.toString(Qt::ISODateWithMs));
      q.addBindValue(started.addSecs(41).toString(Qt::ISODateWithMs));
      q.addBindValue(QString("bench-%1").arg(i % 3));
      q.addBindValue(QString("/dev/ttyUSB%1").arg(i % 4));
      q.addBindValue(QString("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X%1-if00-port0").arg(i % 4));
      q.addBindValue(QString("A9X%1").arg(i % 4));
      q.addBindValue(static_cast<int>(i % 2));
      q.addBindValue(QString("5.20"));
      q.addBindValue(QString("5.31"));
      q.addBindValue(sha);
      q.addBindValue(QString("built-in"));
      q.addBindValue(QString(failed ? "failed" : "written"));
      q.addBindValue(failed ? 1 : 0);
      q.addBindValue(failed ? 0 : 1);
      q.addBindValue(41.25);
      q.addBindValue(failed ? 12 : 645);
      q.addBindValue(failed ? 6 : 0);
      q.addBindValue(failed ? 6 : 0);
      q.addBindValue(failed ? QVariant(QString("Check the cable"))
                            : QVariant(QMetaType::fromType<QString>()));
      q.addBindValue(QString(failed ? "repeats-exhausted" : "written"));
      if (!q.exec()) {
        std::fprintf(stderr, "bench_records: insert: %s\n", qPrintable(q.lastError().text()));
        ok = false;
      }
    }
    // After a failed insert the commit is skipped, and closing the connection drops the open
    // transaction.
    ok = ok && Exec(q, "COMMIT");
    db.close();
  }
  // Must come after the inner block, since Qt wants no QSqlDatabase or QSqlQuery object left on a
  // connection that is removed.
  QSqlDatabase::removeDatabase("fill");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  long count = 1000000;
  int runs = 3;
  bool oldSchema = false;
  std::string program = QUORLIX_PROGRAM;
  std::string store;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its value matches no branch with this check and ends in the usage text.
    const bool more = i + 1 < argc;
    if (a == "--records" && more)
      count = std::atol(argv[++i]);
    else if (a == "--runs" && more)
      runs = std::atoi(argv[++i]);
    else if (a == "--store" && more)
      store = argv[++i];
    else if (a == "--program" && more)
      program = argv[++i];
    else if (a == "--old-schema")
      oldSchema = true;
    else {
      std::fprintf(
          stderr,
          "usage: bench_records [--records N] [--runs N] [--store FILE] [--old-schema] [--program FILE]\n");
      return 64;
    }
  }
  // The count and the schema are part of the default name, so calls with other settings don't pick
  // up each other's store.
  if (store.empty())
    store = "/tmp/bench-records-" + std::to_string(count) + (oldSchema ? "-schema2" : "") + ".sqlite";
  // The file's existence is the only test for skipping the fill. That is why a failed fill removes
  // the file: the next call would otherwise measure a partial store.
  if (!QFile::exists(QString::fromStdString(store))) {
    std::printf("filling %s with %ld records ...\n", store.c_str(), count);
    std::fflush(stdout);
    const auto start = Clock::now();
    if (!Fill(store, count, oldSchema)) {
      QFile::remove(QString::fromStdString(store));
      return 1;
    }
    std::printf("filled in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  }
  const std::string sheet = store + ".xlsx";
  // The since filter depends on the count. Records start on 2026-01-01 at 06:00, so December
  // begins at record 961200; of a million records 38800 lie past it and 1940 of those failed. A
  // smaller store that ends earlier gives this form nothing to list.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
  } forms[] = {
      {"table", {}},
      {"csv", {"--csv"}},
      {"json", {"--json"}},
      // One record in 20 failed, all of them on the first port.
      {"port+outcome filter", {"--port", "/dev/ttyUSB0", "--outcome", "failed"}},
      {"since+outcomes filter", {"--since", "2026-12-01T00:00Z", "--outcome", "failed,time-out"}},
      {"summary by day", {"--summary", "--by", "day"}},
      {"xlsx", {"--xlsx", sheet}},
  };
  std::printf("%-22s %12s %14s   (median of %d runs, %ld records, %s)\n", "form", "wall s", "peak RSS MB",
              runs, count, program.c_str());
  for (const auto& form : forms) {
    std::vector<double> seconds;
    std::vector<double> peaks;
    int failures = 0;
    for (int r = 0; r < runs; ++r) {
      std::vector<std::string> args = {program, "records", "--records", store};
      args.insert(args.end(), form.Args.begin(), form.Args.end());
      const TMeasure m = RunOnce(args);
      // A failed run still adds its figures to the medians, so the row carries a note when this
      // count is not zero.
      if (m.ExitStatus != 0) ++failures;
      seconds.push_back(m.Seconds);
      peaks.push_back(m.PeakMb);
    }
    std::printf("%-22s %12.2f %14.1f%s\n", form.Name, Median(seconds), Median(peaks),
                failures ? "   (the program failed: an option it does not know?)" : "");
    std::fflush(stdout);
  }
  QFile::remove(QString::fromStdString(sheet));
  return 0;
}
