// The records store on PostgreSQL, with a cluster made by pg_virtualenv for
// the CTest test records.postgresql: many writers share it, a store of
// schema 1 is brought up to date in place once however many find it at once,
// and a server that refuses or cannot be reached never holds up or fails a
// flash.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "JsonEvents.h"
#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

// Ends a run that hangs. No case expects a program to take this long.
constexpr std::chrono::seconds kSafetyTimeout{120};

using test::Env;

class PostgreSqlStore : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so just one of the two reasons is given: the tools are missing,
  // or they are there but the tests were started without them. The shell's "command -v" ends with
  // a status other than 0 when it finds nothing.
  void SetUp() override {
    if (std::getenv("PGHOST") == nullptr) {
      if (std::system("command -v pg_virtualenv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "PostgreSQL and pg_virtualenv (postgresql-common) are not installed";
      GTEST_SKIP() << "no PostgreSQL server here: these cases run under pg_virtualenv as the CTest test "
                      "records.postgresql";
    }
  }

  // The server pg_virtualenv made; the password comes from PGPASSWORD.
  static std::string Url(const std::string& UserInfo = Env("PGUSER", "postgres"),
                         const std::string& Port = Env("PGPORT", "5432")) {
    return "postgresql://" + UserInfo + "@" + Env("PGHOST", "localhost") + ":" + Port + "/" +
           Env("PGDATABASE", Env("PGUSER", "postgres").c_str());
  }

  // The cases share one database, so each reads back its own records by a port name that it made
  // unique.
  static std::vector<TFlashRecord> List(const std::string& Url, const std::string& Port) {
    auto target = ParseRecordsTarget(Url, false);
    TRecordFilter filter;
    filter.Port = Port;
    return test::ListAll(std::get<TRecordsTarget>(target), filter);
  }
};

// A database of its own on the server holding a store as the program of
// schema 1 left it; dropped at the end.
class TSchema1Database {
 public:
  // CREATE DATABASE needs a session on a database that already exists, hence Admin_; Db_ can
  // connect only after it. The name goes into the SQL unquoted, where PostgreSQL folds it to lower
  // case, but into Connect() as it is, so it has to stay in lower case.
  explicit TSchema1Database(const std::vector<TFlashRecord>& Records)
      : Name_("quorlix_schema1_" + NewRecordId().substr(0, 8)),
        Admin_(Connect(Env("PGDATABASE", Env("PGUSER", "postgres").c_str()))) {
    QSqlQuery create(Admin_);
    EXPECT_TRUE(create.exec(QString::fromStdString("CREATE DATABASE " + Name_)))
        << create.lastError().text().toStdString();
    Db_ = Connect(Name_);
    test::WriteAsSchema1(Db_, test::Schema1Statements(), Records);
  }
  // Db_ goes first, since a database in use cannot simply be dropped; WITH (FORCE) also ends
  // sessions that others may have left on it. The DROP runs on Admin_, because a session cannot
  // drop the database it is connected to. The inner block destroys the query before its connection
  // is closed and removed.
  ~TSchema1Database() {
    const QString db = Db_.connectionName();
    const QString admin = Admin_.connectionName();
    Db_.close();
    Db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(db);
    {
      QSqlQuery drop(Admin_);
      EXPECT_TRUE(drop.exec(QString::fromStdString("DROP DATABASE " + Name_ + " WITH (FORCE)")))
          << drop.lastError().text().toStdString();
    }
    Admin_.close();
    Admin_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(admin);
  }
  TSchema1Database(const TSchema1Database&) = delete;
  TSchema1Database& operator=(const TSchema1Database&) = delete;

  // Queries made on this connection must be gone before the object is. The cases manage that by
  // declaring them after it.
  QSqlDatabase& Db() { return Db_; }
  TRecordsTarget Target() const { return std::get<TRecordsTarget>(ParseRecordsTarget(Url(), false)); }
  std::string Url() const {
    return "postgresql://" + Env("PGUSER", "postgres") + "@" + Env("PGHOST", "localhost") + ":" +
           Env("PGPORT", "5432") + "/" + Name_;
  }

  // flash_records' columns in order: name, type, NOT NULL.
  std::vector<std::string> Columns() {
    std::vector<std::string> columns;
    QSqlQuery query(
        "SELECT column_name, data_type, character_maximum_length, is_nullable FROM information_schema.columns"
        " WHERE table_name = 'flash_records' ORDER BY ordinal_position",
        Db_);
    while (query.next())
      columns.push_back(query.value(0).toString().toStdString() + " " +
                        query.value(1).toString().toStdString() +
                        (query.value(2).isNull() ? "" : "(" + query.value(2).toString().toStdString() + ")") +
                        (query.value(3).toString() == "NO" ? " NOT NULL" : ""));
    return columns;
  }

 private:
  // The password, where one is needed, comes from PGPASSWORD.
  static QSqlDatabase Connect(const std::string& Database) {
    // The unique name lets the admin and the store connection exist side by side; under one name
    // the second would replace the first.
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "direct-" + QString::fromStdString(NewRecordId()));
    db.setHostName(QString::fromStdString(Env("PGHOST", "localhost")));
    db.setPort(std::stoi(Env("PGPORT", "5432")));
    db.setUserName(QString::fromStdString(Env("PGUSER", "postgres")));
    db.setDatabaseName(QString::fromStdString(Database));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
  }

  std::string Name_;
  QSqlDatabase Admin_;
  QSqlDatabase Db_;
};

TEST_F(PostgreSqlStore, ASchema1StoreIsListedAsItIsAndBroughtUpToDateByItsFirstWriter) {
  const std::vector<TFlashRecord> old = test::Schema1Records();
  TSchema1Database server(old);
  const std::vector<std::string> schema1Columns = server.Columns();
  ASSERT_EQ(schema1Columns.size(), 20u);

  // Listing reads the old rows without a reason and changes nothing.
  EXPECT_EQ(test::ListAll(server.Target()), old);
  // Opening a store for reading must not migrate it: the version stays 1 and the 20 columns stay
  // as they were.
  EXPECT_EQ(test::StoredSchemaVersion(server.Db()), 1);
  EXPECT_EQ(server.Columns(), schema1Columns);

  const TFlashRecord added = test::SampleRecord(3);
  // The new record needs a reason, so that the count of NULL reasons further down takes in the old
  // rows alone.
  ASSERT_FALSE(added.Reason.empty());
  {
    TRecordStore store(server.Target());
    ASSERT_EQ(store.OpenForWriting(), std::nullopt);
    ASSERT_EQ(store.Insert({added}), std::nullopt);
  }
  // The comparison covers the order too: the listing puts the added record ahead of the old ones.
  std::vector<TFlashRecord> expected = {added};
  expected.insert(expected.end(), old.begin(), old.end());
  EXPECT_EQ(test::ListAll(server.Target()), expected);
  EXPECT_EQ(test::StoredSchemaVersion(server.Db()), TRecordStore::kSchemaVersion);
  std::vector<std::string> columns = server.Columns();
  // An ASSERT, because the lines below step back three places from the end. 20 columns and the
  // three new ones make 23.
  ASSERT_EQ(columns.size(), 23u);
  // Each later schema's columns after the first's, in the order they came.
  EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
            (std::vector<std::string>{"reason text", "campaign text", "gateway text"}));
  columns.resize(columns.size() - 3);
  EXPECT_EQ(columns, schema1Columns);
  QSqlQuery nulls("SELECT count(*) FROM flash_records WHERE reason IS NULL", server.Db());
  ASSERT_TRUE(nulls.next());
  // The three old rows keep NULL: the migration adds the column and makes up no value for it.
  EXPECT_EQ(nulls.value(0).toInt(), 3);
  // The next writer finds it current and leaves the schema alone.
  EXPECT_EQ(TRecordWriter(server.Target()).Keep(test::SampleRecord(4)).State, TRecordState::rsWritten);
  // Three old records, the one added above and this one make five.
  EXPECT_EQ(test::ListAll(server.Target()).size(), 5u);
}

TEST_F(PostgreSqlStore, TwoWritersFindingASchema1StoreAtOnceAddTheColumnOnce) {
  TSchema1Database server(test::Schema1Records());
  // This query and the one that counts waiters run on the same connection, so the session that
  // holds the lock can go on looking at pg_locks without being blocked by it.
  QSqlQuery hold(server.Db());
  // While the table is held here, the first writer waits to alter it inside
  // its migration and the second for the migration's lock, both having read
  // schema 1: the second must not add the column again.
  ASSERT_TRUE(hold.exec("BEGIN"));
  ASSERT_TRUE(hold.exec("LOCK TABLE flash_records IN ACCESS EXCLUSIVE MODE"));
  test::TProgramProcess a(test::RecordsWriterProgram(), {server.Url(), "1", "A"});
  test::TProgramProcess b(test::RecordsWriterProgram(), {server.Url(), "1", "B"});
  QSqlQuery waiting(server.Db());
  int waiters = 0;
  for (const auto giveUpAt = std::chrono::steady_clock::now() + kSafetyTimeout;
       waiters < 2 && std::chrono::steady_clock::now() < giveUpAt;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counts the lock requests in this database that have not been granted. Two mean that both
    // writers are stuck, which is the overlap this case needs; releasing the table earlier could
    // let one finish before the other had even read the schema version.
    ASSERT_TRUE(
        waiting.exec("SELECT count(*) FROM pg_locks WHERE NOT granted AND database = "
                     "(SELECT oid FROM pg_database WHERE datname = current_database())"));
    waiters = waiting.next() ? waiting.value(0).toInt() : 0;
  }
  EXPECT_EQ(waiters, 2);
  // Ending the transaction frees the table, and both writers can go on.
  ASSERT_TRUE(hold.exec("COMMIT"));
  const auto ra = a.Wait(kSafetyTimeout);
  const auto rb = b.Wait(kSafetyTimeout);
  EXPECT_EQ(ra.ExitStatus, 0) << ra.Out << ra.Err;
  EXPECT_EQ(rb.ExitStatus, 0) << rb.Out << rb.Err;
  // Three old records and one from each writer. With 23 columns below, the schema was brought up
  // to date once.
  EXPECT_EQ(test::ListAll(server.Target()).size(), 5u);
  EXPECT_EQ(test::StoredSchemaVersion(server.Db()), TRecordStore::kSchemaVersion);
  EXPECT_EQ(server.Columns().size(), 23u);
}

TEST_F(PostgreSqlStore, TwoProcessesWritingAtOnceLoseAndDoubleNothing) {
  constexpr int kEach = 30;
  // Both port names start with this random tag, so records of other cases or earlier runs are not
  // counted.
  const std::string tag = NewRecordId().substr(0, 8);
  // Both processes are started before either is waited for, so that their writes can overlap.
  test::TProgramProcess a(test::RecordsWriterProgram(), {Url(), std::to_string(kEach), tag + "-A"});
  test::TProgramProcess b(test::RecordsWriterProgram(), {Url(), std::to_string(kEach), tag + "-B"});
  const auto ra = a.Wait(kSafetyTimeout);
  const auto rb = b.Wait(kSafetyTimeout);
  ASSERT_EQ(ra.ExitStatus, 0) << ra.Out << ra.Err;
  ASSERT_EQ(rb.ExitStatus, 0) << rb.Out << rb.Err;
  std::set<std::string> ids;
  for (const char* side : {"-A", "-B"}) {
    const auto records = List(Url(), tag + side);
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kEach)) << side;
    for (const auto& r : records) ids.insert(r.Id);
  }
  // The sizes above show a lost or doubled record on either side. The set shows whether an id was
  // used twice: 2 x 30 records have to give 60 ids.
  EXPECT_EQ(ids.size(), 2u * kEach);
}

TEST_F(PostgreSqlStore, EveryFieldSurvivesTheServer) {
  const auto target = std::get<TRecordsTarget>(ParseRecordsTarget(Url(), false));
  const std::string port = "pg-fields-" + NewRecordId();
  const std::vector<TFlashRecord> records = {test::SampleRecord(1, port), test::SparseRecord(0)};
  std::vector<TFlashRecord> expected = records;
  // The sparse record gets the port of the other one, so that a single filter finds both. It is
  // otherwise stored as it came, with its gaps.
  expected[1].Port = port;
  TRecordStore store(target);
  ASSERT_EQ(store.OpenForWriting(), std::nullopt);
  ASSERT_EQ(store.Insert({records[0], expected[1]}), std::nullopt);
  // Written again (a spooled copy): nothing doubles.
  ASSERT_EQ(store.Insert({records[0]}), std::nullopt);
  // Still two records after the third insert. Whole records are compared, so a field that came
  // back changed fails here.
  EXPECT_EQ(List(Url(), port), expected);
}

// Two stations, each serving benches of gateways of its own, record into one
// server at the same time: every gateway once, as written, under its port.
TEST_F(PostgreSqlStore, TwoStationsAtOnceRecordEveryGatewayOnce) {
  constexpr int kStations = 2;
  constexpr int kPortsEach = 4;
  constexpr int kDevices = 5;
  test::TSimTempDir dir;
  const std::string image = dir.File("image.bin");
  test::WriteSmallImage(image);
  // Earlier cases may have recorded on the same terminal paths.
  TRecordFilter filter;
  // Taken before a simulator starts, so the records of this case are all later; the step back of 1
  // ms keeps one that falls on the boundary.
  filter.Since = QDateTime::currentDateTimeUtc().addMSecs(-1);
  std::vector<std::unique_ptr<test::TGatewaySimProcess>> sims;
  std::vector<std::unique_ptr<test::TProgramProcess>> stations;
  for (int s = 0; s < kStations; ++s) {
    std::vector<std::string> args = {"station", "--json", "--image", image, "--records", Url()};
    for (int p = 0; p < kPortsEach; ++p) {
      sims.push_back(std::make_unique<test::TGatewaySimProcess>(std::vector<std::string>{
          "--devices", std::to_string(kDevices), "--stay-ms", "1000", "--away-ms", "1000"}));
      ASSERT_TRUE(sims.back()->Started()) << sims.back()->StartError();
      args.insert(args.end(), {"--port", sims.back()->PortPath()});
    }
    stations.push_back(std::make_unique<test::TProgramProcess>(test::QuorlixProgram(), args));
  }
  // All simulators have to report an empty bench before a station gets its signal, or the last
  // gateways might never be flashed.
  for (const auto& sim : sims) ASSERT_TRUE(sim->WaitForLog("bench empty", kSafetyTimeout)) << sim->Log();
  for (const auto& station : stations) {
    station->Signal(SIGINT);
    const auto run = station->Wait(kSafetyTimeout);
    EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
    // Each station has to report 4 ports x 5 devices = 20 results of its own.
    EXPECT_EQ(test::JsonEvents(run.Out, "result").size(), static_cast<std::size_t>(kPortsEach * kDevices))
        << run.Out;
  }

  const auto records = test::ListAll(std::get<TRecordsTarget>(ParseRecordsTarget(Url(), false)), filter);
  // 2 stations x 4 ports x 5 devices make 40 records.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kStations * kPortsEach * kDevices));
  std::set<std::string> ids;
  std::map<std::string, int> perPort;
  for (const auto& r : records) {
    ids.insert(r.Id);
    ++perPort[r.Port];
    EXPECT_EQ(r.Outcome, "written") << r.Port << " " << r.Hint;
  }
  EXPECT_EQ(ids.size(), records.size());
  // A port without any record reads as 0 from the map and fails here by name.
  for (const auto& sim : sims) EXPECT_EQ(perPort[sim->PortPath()], kDevices) << sim->PortPath();
}

// A free port on the loopback that nobody listens on.
std::string ClosedPort() {
  // The kernel chooses the port and getsockname() reads it back. The socket is closed without ever
  // having listened, so a connection to that port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

TEST_F(PostgreSqlStore, ARefusingOrUnreachableServerLeavesTheRecordPendingAndTheFlashWritten) {
  const std::string user = Env("PGUSER", "postgres");
  const std::string secret = "Wrong-Secret-" + NewRecordId().substr(0, 8);
  // One server answers and refuses the login; for the other URL nobody is there at all. Both must
  // end in the same way for the flash.
  const struct {
    const char* Name;
    std::string Url;
  } cases[] = {
      {"wrong password", Url(user + ":" + secret)},
      {"unreachable port", Url(user, ClosedPort())},
  };
  test::TSimTempDir dir;
  const std::string image = dir.File("image.bin");
  const auto bytes = test::WriteSmallImage(image);
  for (const auto& c : cases) {
    test::TGatewaySimProcess sim({"--flash-out", dir.File("dump.bin")});
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    const auto run = test::RunProgram(
        test::QuorlixProgram(), {"flash", "--port", sim.PortPath(), "--image", image, "--records", c.Url},
        kSafetyTimeout);
    EXPECT_EQ(run.ExitStatus, 0) << c.Name << "\n" << run.Out << run.Err;
    // The run is given no --lang, and the German words for a pending record are expected.
    EXPECT_NE(run.Out.find("Aufzeichnung ausstehend"), std::string::npos) << c.Name << "\n" << run.Out;
    EXPECT_EQ(run.Out.find(secret), std::string::npos) << c.Name;
    EXPECT_EQ(run.Err.find(secret), std::string::npos) << c.Name << "\n" << run.Err;
    // The simulator's dump has to equal the image byte for byte, which shows that the gateway was
    // written in full although the record was not stored.
    EXPECT_EQ(test::ReadWholeFile(dir.File("dump.bin")), bytes) << c.Name;
  }
  // The right password reaches the same store, and with it the spooled record.
  const auto spoolPath = std::get<TRecordsTarget>(ParseRecordsTarget(cases[0].Url, false)).SpoolPath();
  const auto spooled = TRecordSpool(spoolPath).Read();
  // Only the record of the wrong password case is here; the one for the unreachable port belongs
  // to another target and lies in another spool.
  ASSERT_EQ(spooled.size(), 1u);
  const auto writer = test::RunProgram(test::RecordsWriterProgram(),
                                       {Url(), "1", "pg-after-" + NewRecordId()}, kSafetyTimeout);
  EXPECT_EQ(writer.ExitStatus, 0) << writer.Out;
  const auto stored = List(Url(), spooled[0].Port);
  int found = 0;
  // Compared by id, since other flashes may have been recorded under the same terminal path.
  for (const auto& r : stored) found += r.Id == spooled[0].Id ? 1 : 0;
  EXPECT_EQ(found, 1);
  // A record that has reached the store must leave the spool.
  EXPECT_TRUE(TRecordSpool(spoolPath).Read().empty());
}

}  // namespace
}  // namespace quorlix
