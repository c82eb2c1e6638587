// The records store on PostgreSQL, with a cluster made by pg_virtualenv for
// the CTest test records.postgresql: many writers share it, and a server that
// refuses or cannot be reached never holds up or fails a flash.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

// Runs the records store against the server that the PG* environment variables name, and skips
// each case when PGHOST is unset. A case builds a URL, lets a store in this process or child
// programs write to it, and then lists the rows back through a filter. Cases share one database
// and do not empty it, so each finds its own rows by a fresh port tag, a simulator's path or a
// start time. The last case follows a record the other way round: from a failed write into the
// spool, and from there into the server.
constexpr std::chrono::seconds kSafetyTimeout{120};

// A variable that is set but empty counts as unset: PGPORT="" gives "5432", not a URL with an
// empty port.
std::string Env(const char* Name, const char* Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Default;
}

class PostgreSqlStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // PGHOST alone decides whether a case runs. The shell lookup below only picks the message,
    // because both branches skip, and a skip in SetUp keeps the test body from running.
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

  static std::vector<TFlashRecord> List(const std::string& Url, const std::string& Port) {
    // A URL that does not parse to a target makes std::get throw below, which fails the test
    // instead of listing nothing.
    auto target = ParseRecordsTarget(Url, false);
    TRecordFilter filter;
    filter.Port = Port;
    return test::ListAll(std::get<TRecordsTarget>(target), filter);
  }
};

TEST_F(PostgreSqlStore, TwoProcessesWritingAtOnceLoseAndDoubleNothing) {
  constexpr int kEach = 30;
  // Rows of earlier runs may still be on the server; the random tag keeps them out of the counts.
  const std::string tag = NewRecordId().substr(0, 8);
  // Both writers are created before the first Wait, so that their inserts can overlap. Waiting for
  // a first would turn this into two runs in sequence.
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
  // The size check per side finds lost or doubled rows; this one also finds an id used by both
  // sides. With kEach = 30 there must be 60 different ids.
  EXPECT_EQ(ids.size(), 2u * kEach);
}

TEST_F(PostgreSqlStore, EveryFieldSurvivesTheServer) {
  const auto target = std::get<TRecordsTarget>(ParseRecordsTarget(Url(), false));
  const std::string port = "pg-fields-" + NewRecordId();
  const std::vector<TFlashRecord> records = {test::SampleRecord(1, port), test::SparseRecord(0)};
  std::vector<TFlashRecord> expected = records;
  // The sparse record is made without this case's port, so the filter would miss it. It is the
  // changed copy that is inserted and compared.
  expected[1].Port = port;
  TRecordStore store(target);
  ASSERT_EQ(store.OpenForWriting(), std::nullopt);
  ASSERT_EQ(store.Insert({records[0], expected[1]}), std::nullopt);
  // Written again (a spooled copy): nothing doubles.
  ASSERT_EQ(store.Insert({records[0]}), std::nullopt);
  // The comparison covers the order too: the listing is newest first, and the record of minute 1
  // comes before that of minute 0.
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
  // Taken before any station starts, with a millisecond to spare, so that this run's records all
  // pass the filter and older ones on the same paths do not.
  filter.Since = QDateTime::currentDateTimeUtc().addMSecs(-1);
  // Declared before the stations and therefore destroyed after them: if an assertion leaves early,
  // the stations go first, while their ports still exist.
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
  // Every bench must be empty before the first SIGINT. Stopping one station earlier could cut off
  // its remaining gateways and would end the overlap between the two.
  for (const auto& sim : sims) ASSERT_TRUE(sim->WaitForLog("bench empty", kSafetyTimeout)) << sim->Log();
  for (const auto& station : stations) {
    station->Signal(SIGINT);
    const auto run = station->Wait(kSafetyTimeout);
    EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  }

  const auto records = test::ListAll(std::get<TRecordsTarget>(ParseRecordsTarget(Url(), false)), filter);
  // 2 stations with 4 ports of 5 devices each make 40 records.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kStations * kPortsEach * kDevices));
  std::set<std::string> ids;
  std::map<std::string, int> perPort;
  for (const auto& r : records) {
    ids.insert(r.Id);
    ++perPort[r.Port];
    EXPECT_EQ(r.Outcome, "written") << r.Port << " " << r.Hint;
  }
  EXPECT_EQ(ids.size(), records.size());
  // Indexing the map gives 0 for a port without records, so a missing port shows up here as 0
  // against 5.
  for (const auto& sim : sims) EXPECT_EQ(perPort[sim->PortPath()], kDevices) << sim->PortPath();
}

// A free port on the loopback that nobody listens on.
std::string ClosedPort() {
  // The address below keeps port 0, which lets bind choose a free port; getsockname then reads
  // which one it was. Closing the socket leaves that port without a listener.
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
  // Random, so that a match in the program's output can only come from the URL passed to it.
  const std::string secret = "Wrong-Secret-" + NewRecordId().substr(0, 8);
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
    // The flash itself must succeed in both cases: the exit status stays 0 and the simulator's
    // dump equals the image. Only the German notice that the record is pending tells of the
    // store's trouble.
    EXPECT_EQ(run.ExitStatus, 0) << c.Name << "\n" << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Aufzeichnung ausstehend"), std::string::npos) << c.Name << "\n" << run.Out;
    EXPECT_EQ(run.Out.find(secret), std::string::npos) << c.Name;
    EXPECT_EQ(run.Err.find(secret), std::string::npos) << c.Name << "\n" << run.Err;
    EXPECT_EQ(test::ReadWholeFile(dir.File("dump.bin")), bytes) << c.Name;
  }
  // The right password reaches the same store, and with it the spooled record.
  const auto spoolPath = std::get<TRecordsTarget>(ParseRecordsTarget(cases[0].Url, false)).SpoolPath();
  // Exactly one record, although both cases left one pending: the closed port has a spool of its
  // own. The password makes no such difference, since the writer below empties this spool through
  // a URL without one.
  const auto spooled = TRecordSpool(spoolPath).Read();
  ASSERT_EQ(spooled.size(), 1u);
  const auto writer = test::RunProgram(test::RecordsWriterProgram(),
                                       {Url(), "1", "pg-after-" + NewRecordId()}, kSafetyTimeout);
  EXPECT_EQ(writer.ExitStatus, 0) << writer.Out;
  const auto stored = List(Url(), spooled[0].Port);
  int found = 0;
  // Counted instead of searched for, so that a record stored twice fails as 2.
  for (const auto& r : stored) found += r.Id == spooled[0].Id ? 1 : 0;
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(TRecordSpool(spoolPath).Read().empty());
}

}  // namespace
}  // namespace quorlix
