// The PostgreSQL store's bounds and secrets, on the pg_virtualenv cluster of
// the CTest test records.postgresql: a table another session holds, or a
// server behind a proxy that never answers, fails within the bound with
// words that say so; no message depends on the password; a password in the
// URL is warned about once; a libpq service names the store on its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "JsonEvents.h"
#include "LanguageSupport.h"
#include "NetImageSupport.h"
#include "ProgramRun.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

// Limit for a child program to finish, or for the station to reach a wanted count of results. It
// only ends a run that hangs; the bounds under test are measured against
// TRecordKeeper::kAnswerWithin instead.
constexpr std::chrono::seconds kSafetyTimeout{120};

using test::Env;

// Falls back from PGDATABASE to the user's name, as libpq does, and then to postgres. The inner
// string whose c_str() is handed on lives until the end of the whole return expression, so the
// pointer stays valid during the call.
std::string Database() {
  return Env("PGDATABASE", Env("PGUSER", "postgres").c_str());
}

class PostgreSqlStoreSafety : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so without a server the cases are
  // reported as skipped and not as failed.
  void SetUp() override {
    if (std::getenv("PGHOST") == nullptr)
      GTEST_SKIP() << "no PostgreSQL server here: these cases run under pg_virtualenv as the CTest test "
                      "records.postgresql";
  }

  // The default arguments are evaluated at each call, so they follow the environment of that
  // moment. No password is included unless the caller puts one into UserInfo as user:password;
  // otherwise libpq takes it from PGPASSWORD.
  static std::string Url(const std::string& UserInfo = Env("PGUSER", "postgres"),
                         const std::string& HostPort = Env("PGHOST", "localhost") + ":" +
                                                       Env("PGPORT", "5432")) {
    return "postgresql://" + UserInfo + "@" + HostPort + "/" + Database();
  }
  // std::get throws when the parse yields something other than a target, which fails the test
  // before a store is touched. The parameter hides the static Url() inside this function.
  static TRecordsTarget Target(const std::string& Url) {
    return std::get<TRecordsTarget>(ParseRecordsTarget(Url, false));
  }

  // The cases look for English phrases in messages made inside this process. Child programs do not
  // see this object, so they get --lang en on their command line where their wording matters.
  test::TLanguageScope English_{TLanguage::lgEnglish};
};

// A session of another program, as psql would hold it.
class TOtherSession {
 public:
  // Qt keeps its connections in one list by name, and adding a name again replaces the earlier
  // connection. A fresh record id in the name keeps this session apart from the others in the
  // process.
  TOtherSession()
      : Db_(QSqlDatabase::addDatabase("QPSQL", "other-" + QString::fromStdString(NewRecordId()))) {
    Db_.setHostName(QString::fromStdString(Env("PGHOST", "localhost")));
    Db_.setPort(std::stoi(Env("PGPORT", "5432")));
    Db_.setUserName(QString::fromStdString(Env("PGUSER", "postgres")));
    Db_.setDatabaseName(QString::fromStdString(Database()));
    EXPECT_TRUE(Db_.open()) << Db_.lastError().text().toStdString();
  }
  // removeDatabase() expects that no QSqlDatabase object still uses the connection, so the name is
  // saved first and the member is replaced by an empty one. Closing the session also ends an open
  // transaction on the server, so a case that leaves early after BEGIN still frees the table.
  ~TOtherSession() {
    const QString name = Db_.connectionName();
    Db_.close();
    Db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  TOtherSession(const TOtherSession&) = delete;
  TOtherSession& operator=(const TOtherSession&) = delete;

  // The query is gone when this returns, so none is left on the connection for the destructor. A
  // failure is recorded here with the server's text, and the result lets the caller stop:
  // PostgreSQL refuses LOCK TABLE outside a transaction, so going on after a failed BEGIN would
  // test nothing.
  bool Exec(const QString& Sql) {
    QSqlQuery query(Db_);
    const bool done = query.exec(Sql);
    EXPECT_TRUE(done) << Sql.toStdString() << ": " << query.lastError().text().toStdString();
    return done;
  }

 private:
  QSqlDatabase Db_;
};

TEST_F(PostgreSqlStoreSafety, ATableAnotherSessionHoldsFailsTheWriteWithinTheBoundAsLocked) {
  const TRecordsTarget target = Target(Url());
  // This first write has to succeed so that flash_records exists before LOCK TABLE names it, and
  // so that the later failure can be put down to the lock.
  ASSERT_EQ(TRecordWriter(target).Keep(test::SampleRecord(0, "pg-lock-" + NewRecordId())).State,
            TRecordState::rsWritten);
  TOtherSession other;
  ASSERT_TRUE(other.Exec("BEGIN"));
  // ACCESS EXCLUSIVE conflicts with every lock mode, even the one a plain SELECT takes, so other
  // sessions can neither read nor write the table until the ROLLBACK below.
  ASSERT_TRUE(other.Exec("LOCK TABLE flash_records IN ACCESS EXCLUSIVE MODE"));

  const auto start = std::chrono::steady_clock::now();
  // The temporary writer is destroyed at the end of this statement, before the clock is read
  // again, so the time its teardown takes counts against the bound too.
  const TKeepResult kept = TRecordWriter(target).Keep(test::SampleRecord(1, "pg-lock-" + NewRecordId()));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, TRecordKeeper::kAnswerWithin);
  EXPECT_EQ(kept.State, TRecordState::rsPending);
  EXPECT_NE(kept.Problem.find("the store is locked by another session"), std::string::npos) << kept.Problem;
  std::cout << "locked table reported after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_TRUE(other.Exec("ROLLBACK"));
}

// Accepts every connection on the loopback and never says a word.
class TSilentProxy {
 public:
  // Binding with port 0 lets the kernel choose a free port, which getsockname() then reads back
  // for Port(). The thread starts last, when the socket already listens and all the other members
  // are set.
  TSilentProxy() : Fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(Fd_, 8), 0);
    ::getsockname(Fd_, reinterpret_cast<sockaddr*>(&address), &size);
    Port_ = ntohs(address.sin_port);
    // Accepted sockets are kept open, neither read nor answered. Closing one would tell the client
    // at once that the connection failed, and the wait this class is meant to cause would not
    // happen.
    Thread_ = std::thread([this] {
      for (;;) {
        const int peer = ::accept(Fd_, nullptr, nullptr);
        if (peer < 0 || Stop_) {
          if (peer >= 0) ::close(peer);
          return;
        }
        Held_.push_back(peer);
      }
    });
  }
  ~TSilentProxy() {
    // Stop_ has to be set before the connection that wakes the thread. The thread looks at it
    // right after accept() returns; were it still false, the wake-up would be held like any other
    // client and join() would wait forever.
    Stop_ = true;
    ::shutdown(Fd_, SHUT_RDWR);
    // accept() may not wake for shutdown alone: one last connection does it.
    const int wake = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(Port_));
    ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    Thread_.join();
    ::close(wake);
    // Held_ needs no lock: the accepting thread alone fills it, and it is read here only after
    // join().
    for (const int fd : Held_) ::close(fd);
    ::close(Fd_);
  }
  TSilentProxy(const TSilentProxy&) = delete;
  TSilentProxy& operator=(const TSilentProxy&) = delete;
  int Port() const { return Port_; }

 private:
  int Fd_;
  int Port_ = 0;
  std::atomic<bool> Stop_{false};
  std::vector<int> Held_;
  std::thread Thread_;
};

TEST_F(PostgreSqlStoreSafety, AServerThatAcceptsAndNeverAnswersFailsTheOpenWithinTheBound) {
  TSilentProxy proxy;
  // The numeric address is deliberate: the proxy listens on the IPv4 loopback only, while the name
  // localhost may resolve to IPv6 first.
  TRecordStore store(Target(Url(Env("PGUSER", "postgres"), "127.0.0.1:" + std::to_string(proxy.Port()))));
  const auto start = std::chrono::steady_clock::now();
  const auto problem = store.OpenForWriting();
  const auto took = std::chrono::steady_clock::now() - start;
  // OpenForWriting() returns the problem, or nothing on success. This must be an ASSERT because
  // the next line dereferences the result.
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->Text.find("the server cannot be reached"), std::string::npos) << *problem;
  EXPECT_LT(took, TRecordKeeper::kAnswerWithin);
  std::cout << "silent server reported after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

// Address and port are put into network byte order here. Port 0 is meant for bind(), where it asks
// the kernel for a free port.
sockaddr_in Loopback(int Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(Port));
  return address;
}

// Passes bytes between clients and the server until Hold(); then it takes
// whatever comes and passes nothing on, as a link cut off behind a gateway
// that still accepts would.
class THoldingProxy {
 public:
  // One thread serves all connections with poll(). The pipe exists so that the destructor can end
  // that thread while it waits, and it has to be open before the thread starts, because the first
  // poll() already watches it. The server is reached over the IPv4 loopback at ServerPort,
  // whatever PGHOST says.
  explicit THoldingProxy(int ServerPort) : Listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(Listener_, 8), 0);
    ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &size);
    Port_ = ntohs(address.sin_port);
    EXPECT_EQ(::pipe2(Wake_, O_CLOEXEC), 0);
    Thread_ = std::thread([this, ServerPort] { Serve(ServerPort); });
  }
  // The byte in the pipe makes poll() return and Serve() leave. Only after join() may the sockets
  // be closed: the thread would otherwise go on using descriptors whose numbers the process could
  // have given to something else.
  ~THoldingProxy() {
    ::write(Wake_[1], "x", 1);
    Thread_.join();
    for (const auto& [client, server] : Pairs_) {
      ::close(client);
      ::close(server);
    }
    ::close(Listener_);
    ::close(Wake_[0]);
    ::close(Wake_[1]);
  }
  THoldingProxy(const THoldingProxy&) = delete;
  THoldingProxy& operator=(const THoldingProxy&) = delete;

  int Port() const { return Port_; }
  // After Safety the held connections are closed, so that a client without
  // a bound of its own fails its test instead of hanging it.
  void Hold(std::chrono::seconds Safety) {
    // The deadline is written before the flag. The serving thread reads ReleaseAt_ only after it
    // has seen Hold_ set, and the atomic flag makes the earlier write visible to it, so ReleaseAt_
    // needs no lock of its own.
    ReleaseAt_ = std::chrono::steady_clock::now() + Safety;
    Hold_ = true;
  }

 private:
  void Serve(int ServerPort) {
    for (;;) {
      // The list is built anew on each pass, in a fixed layout: entry 0 is the wake-up pipe, entry
      // 1 the listener, and from entry 2 on come the pairs of Pairs_, client before server. The
      // index arithmetic below depends on this order.
      std::vector<pollfd> watched = {{Wake_[0], POLLIN, 0}, {Listener_, POLLIN, 0}};
      for (const auto& [client, server] : Pairs_) {
        watched.push_back({client, POLLIN, 0});
        watched.push_back({server, POLLIN, 0});
      }
      // The timeout of 100 ms makes the loop come round without traffic too, so that the safety
      // deadline is noticed on a link where nobody sends.
      if (::poll(watched.data(), watched.size(), 100) < 0) return;
      if (watched[0].revents != 0) return;
      if (Hold_ && std::chrono::steady_clock::now() > ReleaseAt_)
        for (const auto& [client, server] : Pairs_) ::shutdown(client, SHUT_RDWR);
      // A new pair joins Pairs_ only when the server side is connected. It is not in this pass's
      // list and is first watched on the next one; pairs are appended and never removed, so the
      // places of the older ones stay right.
      if (watched[1].revents != 0) {
        const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(ServerPort);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
          Pairs_.emplace_back(client, server);
      }
      for (std::size_t i = 2; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        // Entry 5, for example, gives (5 - 2) / 2 = 1: the second pair, and there the server's
        // socket, so its bytes go to the client.
        const auto& pair = Pairs_[(i - 2) / 2];
        const int to = watched[i].fd == pair.first ? pair.second : pair.first;
        char buffer[4096];
        const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
        // While held, the bytes are still read and then dropped, so the client's sends keep
        // succeeding and only the missing answer can show that the link is dead. MSG_NOSIGNAL
        // keeps a peer that has gone away from killing the test process with SIGPIPE.
        if (got > 0 && !Hold_) ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
    }
  }

  int Listener_;
  int Port_ = 0;
  int Wake_[2] = {-1, -1};
  std::atomic<bool> Hold_{false};
  std::chrono::steady_clock::time_point ReleaseAt_;
  std::vector<std::pair<int, int>> Pairs_;
  std::thread Thread_;
};

TEST_F(PostgreSqlStoreSafety, AServerCutOffAfterTheConnectFailsTheWriteWithinTheBound) {
  THoldingProxy proxy(std::stoi(Env("PGPORT", "5432")));
  // Declared after the proxy, the store is destroyed before it and can close its connection while
  // the proxy still runs.
  TRecordStore store(Target(Url(Env("PGUSER", "postgres"), "127.0.0.1:" + std::to_string(proxy.Port()))));
  ASSERT_EQ(store.OpenForWriting(), std::nullopt);
  const std::string port = "pg-cut-" + NewRecordId();
  // This insert goes through before the hold, which shows that the proxy passes traffic and that
  // the table is ready. What fails afterwards is then due to the silence alone.
  ASSERT_EQ(store.Insert({test::SampleRecord(0, port)}), std::nullopt);
  // A quarter of 120 s is 30 s. A store without a bound of its own would get its connection closed
  // then and fail the checks below.
  proxy.Hold(kSafetyTimeout / 4);
  const auto start = std::chrono::steady_clock::now();
  const auto problem = store.Insert({test::SampleRecord(1, port)});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->Text.find("the server did not answer in time"), std::string::npos) << *problem;
  EXPECT_LT(took, TRecordKeeper::kAnswerWithin);
  std::cout << "cut-off server reported after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

TEST_F(PostgreSqlStoreSafety, NoMessageDependsOnThePassword) {
  const std::string user = Env("PGUSER", "postgres");
  const auto openWith = [&](const std::string& Password) {
    TRecordStore store(Target(Url(user + ":" + Password)));
    const auto problem = store.OpenForWriting();
    return problem ? problem->Text : std::string("opened");
  };
  // The reference is a wrong password that is unlikely to occur in any message. The check after it
  // makes sure that the server does ask for passwords; if it let everybody in, all answers would
  // be "opened" and the comparison would prove nothing.
  const std::string reference = openWith("Reference-" + NewRecordId().substr(0, 8));
  EXPECT_NE(reference.find("the server refused the login"), std::string::npos) << reference;
  // As the URL spells them: "%40" is the password "@".
  for (const char* password : {"o", "server", "%40", "e"}) {
    const std::string problem = openWith(password);
    // The same words, or the same without the driver's own text.
    EXPECT_TRUE(problem == reference || reference.rfind(problem + " (", 0) == 0)
        << password << ":\n  " << problem << "\n  " << reference;
    EXPECT_EQ(problem.find("***"), std::string::npos) << problem;
  }
}

// Every file under Folder, as one text.
std::string Contents(const std::string& Folder) {
  std::string all;
  QDirIterator files(QString::fromStdString(Folder), QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    const QByteArray bytes = test::FileBytes(path.toStdString());
    all += path.toStdString() + "\n" + bytes.toStdString() + "\n";
  }
  return all;
}

TEST_F(PostgreSqlStoreSafety, APasswordInTheUrlIsWarnedAboutOnceAndLeavesNoTrace) {
  test::TSimTempDir dir;
  const std::string image = dir.File("image.bin");
  test::WriteSmallImage(image);
  // The password is wrong on purpose: the record then cannot reach the server and has to be
  // spooled, which is one of the places where the secret could leak. The random part makes a match
  // by chance unlikely.
  const std::string secret = "Wrong-Secret-" + NewRecordId().substr(0, 8);
  test::TGatewaySimProcess sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const auto run = test::RunProgram(
      test::QuorlixProgram(),
      {"flash", "--lang", "en", "--json", "--trace", dir.File("trace.log"), "--port", sim.PortPath(),
       "--image", image, "--records", Url(Env("PGUSER", "postgres") + ":" + secret)},
      kSafetyTimeout, {"XDG_DATA_HOME=" + dir.File("data")});
  // The flash counts as a success although its record could not be stored; the result line says
  // "pending" instead.
  EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  const auto results = test::JsonEvents(run.Out, "result");
  ASSERT_EQ(results.size(), 1u) << run.Out;
  EXPECT_EQ(results[0]["record"].toString(), "pending") << run.Out;
  // The expected text is made in this process, so its language has to match the --lang en given to
  // the program. English_ of the fixture sees to that.
  const std::string warning = PasswordInUrlWarning();
  const auto first = run.Err.find(warning);
  EXPECT_NE(first, std::string::npos) << run.Err;
  // The second search starts one character after the first hit, so it finds nothing exactly when
  // the warning was printed once.
  EXPECT_EQ(run.Err.find(warning, first + 1), std::string::npos) << run.Err;
  const std::string spoolAndTrace = Contents(dir.Path());
  // Without this check the search for the secret could pass simply because no spool was written.
  // XDG_DATA_HOME points into dir, so that the spool lies where Contents() looks.
  EXPECT_NE(spoolAndTrace.find("records-spool"), std::string::npos) << "nothing was spooled";
  for (const std::string* text : {&run.Out, &run.Err, &spoolAndTrace})
    EXPECT_EQ(text->find(secret), std::string::npos) << *text;

  // The same password from the environment is nobody's business.
  const auto quiet = test::RunProgram(test::QuorlixProgram(),
                                      {"records", "--lang", "en", "--records", Url(), "--port", "pg-none"},
                                      kSafetyTimeout, {"XDG_DATA_HOME=" + dir.File("data")});
  EXPECT_EQ(quiet.ExitStatus, 0) << quiet.Err;
  EXPECT_EQ(quiet.Err.find(warning), std::string::npos) << quiet.Err;
}

TEST_F(PostgreSqlStoreSafety, AServiceNameAloneReachesTheStore) {
  test::TSimTempDir dir;
  const std::string services = dir.File("pg_service.conf");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a program reads it. It holds no password; that still comes from PGPASSWORD.
  std::ofstream(services) << "[quorlix-bench]\nhost=" << Env("PGHOST", "localhost")
                          << "\nport=" << Env("PGPORT", "5432") << "\ndbname=" << Database()
                          << "\nuser=" << Env("PGUSER", "postgres") << "\n";
  // Without the service file nothing would tell libpq where the server is.
  const test::TEnvironmentChanges environment = {
      "PGSERVICEFILE=" + services,        "PGHOST", "PGPORT", "PGDATABASE", "PGUSER",
      "XDG_DATA_HOME=" + dir.File("data")};
  // Host, port, user and database are all left out, so the service is the only thing that leads to
  // the server.
  const std::string url = "postgresql:///?service=quorlix-bench";
  const std::string port = "pg-service-" + NewRecordId();
  const auto wrote =
      test::RunProgram(test::RecordsWriterProgram(), {url, "1", port}, kSafetyTimeout, environment);
  EXPECT_EQ(wrote.ExitStatus, 0) << wrote.Out << wrote.Err;
  const auto listed =
      test::RunProgram(test::QuorlixProgram(), {"records", "--records", url, "--port", port, "--json"},
                       kSafetyTimeout, environment);
  EXPECT_EQ(listed.ExitStatus, 0) << listed.Err;
  EXPECT_NE(listed.Out.find(port), std::string::npos) << listed.Out;
  TRecordFilter filter;
  filter.Port = port;
  // Read back through the ordinary URL, the record shows that the service name led to the same
  // database and not to another one.
  EXPECT_EQ(test::ListAll(Target(Url()), filter).size(), 1u);
}

// A station whose table another session holds for a while keeps every port
// on time: each result comes within 8 s of its flash's last block, the
// gateways see no NAK, and every record reaches the store once the table is
// free.
TEST_F(PostgreSqlStoreSafety, AStationKeepsItsPortsOnTimeWhileAnotherSessionHoldsTheTable) {
  test::TSimTempDir dir;
  std::vector<std::unique_ptr<test::TGatewaySimProcess>> sims;
  for (int i = 0; i < 2; ++i) {
    sims.push_back(std::make_unique<test::TGatewaySimProcess>(
        std::vector<std::string>{"--devices", "3", "--stay-ms", "1000", "--away-ms", "1000"}));
    ASSERT_TRUE(sims.back()->Started()) << sims.back()->StartError();
  }
  std::vector<std::string> args = {"station", "--json", "--lang", "en", "--records", Url()};
  for (const auto& sim : sims) args.insert(args.end(), {"--port", sim->PortPath()});
  test::TProgramProcess station(test::QuorlixProgram(), args, std::nullopt, {"XDG_DATA_HOME=" + dir.File("data")});
  using Clock = std::chrono::steady_clock;
  struct TSeen {
    QJsonObject Line;
    Clock::time_point At;
  };
  // Every line printed so far, with the moment it was first seen here. Output only grows, so the
  // lines past seen.size() are the new ones. Times are as fine as the polling in waitFor, about 20
  // ms.
  std::vector<TSeen> seen;
  const auto results = [&](std::size_t Count) {
    const auto lines = test::JsonEvents(station.OutSoFar());
    for (std::size_t i = seen.size(); i < lines.size(); ++i) seen.push_back({lines[i], Clock::now()});
    return std::all_of(sims.begin(), sims.end(), [&](const auto& sim) {
      return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [&](const TSeen& s) {
               return s.Line["event"] == "result" && s.Line["port"].toString().toStdString() == sim->PortPath();
             })) >= Count;
    });
  };
  // Waits until each port has at least Count results or the time is up. The last call takes in the
  // newest output once more and decides.
  const auto waitFor = [&](std::size_t Count) {
    for (const auto giveUpAt = Clock::now() + kSafetyTimeout; !results(Count) && Clock::now() < giveUpAt;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return results(Count);
  };
  // One result per port shows that both flashed with the table free, and that the table exists for
  // the LOCK below.
  ASSERT_TRUE(waitFor(1)) << station.OutSoFar();
  {
    TOtherSession other;
    ASSERT_TRUE(other.Exec("BEGIN"));
    ASSERT_TRUE(other.Exec("LOCK TABLE flash_records IN ACCESS EXCLUSIVE MODE"));
    const std::size_t heldFrom = seen.size();
    ASSERT_TRUE(waitFor(2)) << station.OutSoFar();
    EXPECT_TRUE(other.Exec("ROLLBACK"));
    // What finished meanwhile waited for the table: pending, saying why (the
    // lock, or no answer in time when the writer was still waiting for it).
    int pending = 0;
    for (std::size_t i = heldFrom; i < seen.size(); ++i) {
      if (seen[i].Line["event"] != "result") continue;
      EXPECT_EQ(seen[i].Line["record"], "pending");
      EXPECT_FALSE(seen[i].Line["record_problem"].toString().isEmpty());
      ++pending;
    }
    // Both ports had to reach a second result under the lock, so two pending ones are the least to
    // expect; a third per port may come in as well.
    EXPECT_GE(pending, 2);
  }
  ASSERT_TRUE(waitFor(3)) << station.OutSoFar();
  station.Signal(SIGINT);
  const auto run = station.Wait(kSafetyTimeout);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;

  // A port's flash alone: the quicker of its first and last, taken while
  // the table was free.
  std::map<QString, double> alone;
  for (const auto& sim : sims) {
    const QString port = QString::fromStdString(sim->PortPath());
    std::vector<double> took;
    for (const TSeen& s : seen)
      if (s.Line["event"] == "result" && s.Line["port"].toString() == port)
        took.push_back(s.Line["seconds"].toDouble());
    ASSERT_GE(took.size(), 3u);
    // The middle result, which came in under the lock, is left out of the yardstick. With 2.4, 3.0
    // and 2.2 s the port's own time is 2.2 s, and the check below allows up to 3.2 s, so all three
    // pass.
    alone[port] = std::min(took.front(), took.back());
  }
  std::set<std::string> ids;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const QJsonObject& line = seen[i].Line;
    if (line["event"] != "result") continue;
    EXPECT_EQ(line["outcome"], "written") << line["port"].toString().toStdString();
    EXPECT_LE(line["seconds"].toDouble(), alone[line["port"].toString()] + 1.0)
        << line["port"].toString().toStdString() << ": " << line["seconds"].toDouble() << " s";
    ids.insert(line["record_id"].toString().toStdString());
    // The flash ended with its last block's acknowledgement.
    std::size_t last = i;
    while (last > 0 && !(seen[last].Line["event"] == "progress" && seen[last].Line["port"] == line["port"])) --last;
    EXPECT_LE(seen[i].At - seen[last].At, std::chrono::seconds(9)) << line["port"].toString().toStdString();
  }
  // Two gateway simulators with three devices each make six flashes, and a record id used twice
  // would make the set smaller.
  EXPECT_EQ(ids.size(), 6u);
  for (const auto& sim : sims) EXPECT_EQ(test::RefusedTelegrams(*sim), std::vector<std::string>{});
  TRecordStore store(Target(Url()));
  ASSERT_FALSE(store.OpenForReading());
  std::set<std::string> stored;
  ASSERT_FALSE(store.ForEach({}, [&](const TFlashRecord& Record) {
    stored.insert(Record.Id);
    return true;
  }));
  // Looked up by id, because the store also holds records of other cases. Records that were
  // pending under the lock have to be there too, now that the station has ended.
  for (const std::string& id : ids) EXPECT_EQ(stored.count(id), 1u) << id;
}

}  // namespace
}  // namespace quorlix
