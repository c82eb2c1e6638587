// `quorlix flash` leaves a record of every port's run, and --if-older leaves a
// current gateway alone: judged by the store, the JSON result and the
// simulator's dump, against gateway-sim.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "CommandLine.h"
#include "NetImageSupport.h"
#include "JsonEvents.h"
#include "ProgramRun.h"
#include "RecordStore.h"
#include "SimSupport.h"
#include "StoreHolder.h"

namespace quorlix {
namespace {

using test::RunProgram;
using test::TGatewaySimProcess;
using test::TSimTempDir;

// Runs the real program as a child process against a simulated gateway, then reads the store back
// through a second run of the program, `records --json`. The fixture keeps image, data folder and
// dumps in one temporary folder. Flash makes a fresh simulator per call and hands back the last
// JSON line, while Run starts the program with whatever arguments the test gives. Tests that
// interrupt or kill the program hold it as a TProgramProcess instead, and there the order of lock,
// signal and release decides what is proved. The timeout only bounds a hang.
constexpr std::chrono::minutes kSafetyTimeout{6};

std::vector<QJsonObject> Lines(const std::string& Out) {
  return test::JsonEvents(Out);
}

// gtest builds a new fixture, and with it a new Dir, for each test, so the record counts checked
// below include nothing from another test.
class RecordsFlash : public ::testing::Test {
 protected:
  // The returned bytes are kept because they are the reference for the simulator's dump and for
  // the recorded SHA-256.
  void SetUp() override { Image = test::WriteSmallImage(ImagePath()); }

  std::string ImagePath() const { return Dir.File("image.bin"); }
  std::string Data() const { return Dir.File("data"); }

  // XDG_DATA_HOME points into Dir, so the default store and the program's other data land there
  // and not in the user's own data folder.
  test::TProgramResult Run(std::vector<std::string> Args) {
    return RunProgram(test::QuorlixProgram(), Args, kSafetyTimeout, {"XDG_DATA_HOME=" + Data()});
  }

  // The JSON result line of a flash on a fresh simulator.
  QJsonObject Flash(const std::vector<std::string>& SimArgs, std::vector<std::string> FlashArgs,
                    int ExpectedExit = kExitWritten) {
    // This simulator ends when the method returns, so its port path and log are copied into Port
    // and SimLog for checks made afterwards.
    TGatewaySimProcess sim(SimArgs);
    EXPECT_TRUE(sim.Started()) << sim.StartError();
    Port = sim.PortPath();
    // The common options go in front, so FlashArgs can carry an option with its value, such as
    // --records and a path, without being split.
    FlashArgs.insert(FlashArgs.begin(), {"flash", "--port", Port, "--image", ImagePath(), "--json"});
    const auto run = Run(FlashArgs);
    EXPECT_EQ(run.ExitStatus, ExpectedExit) << run.Out << run.Err;
    SimLog = sim.Log();
    const auto lines = Lines(run.Out);
    // The result is the last event told. Output without any event gives an empty object, so the
    // caller's checks fail instead of back() being called on an empty vector.
    return lines.empty() ? QJsonObject() : lines.back();
  }

  // Records come back newest first, which the tests rely on when they index: after two runs, [0]
  // is the later one and [1] the earlier.
  std::vector<QJsonObject> Records(const std::vector<std::string>& Args = {}) {
    std::vector<std::string> args = {"records", "--json"};
    args.insert(args.end(), Args.begin(), Args.end());
    const auto run = Run(args);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    return Lines(run.Out);
  }

  TSimTempDir Dir;
  std::vector<unsigned char> Image;
  std::string Port;
  std::string SimLog;
};

TEST_F(RecordsFlash, AFlashLeavesOneRecordOfItsPortDeviceAndImage) {
  const std::string dump = Dir.File("dump.bin");
  const QJsonObject result = Flash({"--version", "5.20", "--variant", "1", "--flash-out", dump}, {});
  EXPECT_EQ(result["record"].toString(), "written");
  EXPECT_EQ(test::ReadWholeFile(dump), Image);
  // The default store, in the data folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(Data() + "/quorlix/records.sqlite"));

  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  const QJsonObject& r = records[0];
  EXPECT_EQ(r["port"].toString().toStdString(), Port);
  EXPECT_EQ(r["outcome"].toString(), "written");
  EXPECT_EQ(r["exit_status"].toInt(), 0);
  EXPECT_TRUE(r["confirmed"].toBool());
  EXPECT_EQ(r["variant"].toInt(), 1);
  EXPECT_EQ(r["device_version"].toString(), "5.20");
  EXPECT_EQ(r["image_version"].toString(), "9.99");
  EXPECT_EQ(r["image_file"].toString().toStdString(), ImagePath());
  // The expected hash is taken from the bytes in memory, not from the file the program read. toHex
  // gives lower-case digits, so the record must use them too.
  const QByteArray bytes(reinterpret_cast<const char*>(Image.data()), static_cast<qsizetype>(Image.size()));
  EXPECT_EQ(r["image_sha256"].toString(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  // Without faults the small image goes out as 24 blocks, none of them repeated.
  EXPECT_EQ(r["blocks_sent"].toInt(), 24);
  EXPECT_EQ(r["telegrams_repeated"].toInt(), 0);
  // These are compared as text, which gives the order in time because both are written in the same
  // form with the largest unit first.
  EXPECT_LT(r["started_utc"].toString(), r["ended_utc"].toString());
  EXPECT_TRUE(r["started_utc"].toString().endsWith('Z'));
}

TEST_F(RecordsFlash, RejectedTelegramsAreCountedInTheRecord) {
  // The fixed seed makes the simulator's refusals the same in each test run, so the check for at
  // least one NAK does not depend on luck.
  Flash({"--faults", "nak=0.2", "--seed", "7"}, {});
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"].toString(), "written");
  EXPECT_GT(records[0]["naks_seen"].toInt(), 0);
  // A refused telegram has to be sent again, so repeats cannot be fewer than NAKs; a repeat for
  // another cause may make them more.
  EXPECT_GE(records[0]["telegrams_repeated"].toInt(), records[0]["naks_seen"].toInt());
}

TEST_F(RecordsFlash, NoRecordsLeavesNoStore) {
  const QJsonObject result = Flash({}, {"--no-records"});
  EXPECT_EQ(result["record"].toString(), "off");
  EXPECT_FALSE(std::filesystem::exists(Data() + "/quorlix/records.sqlite"));
}

TEST_F(RecordsFlash, AStoreThatCannotBeWrittenNeitherFailsTheFlashNorLosesTheRecord) {
  const std::string store = Dir.File("records.sqlite");
  // A folder at the store's path cannot be opened as an SQLite file, and unlike missing write
  // permission this also holds when the tests run as root.
  ASSERT_EQ(::mkdir(store.c_str(), 0755), 0);
  TGatewaySimProcess sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const auto first = Run({"flash", "--port", sim.PortPath(), "--image", ImagePath(), "--records", store});
  EXPECT_EQ(first.ExitStatus, 0) << first.Err;
  // This run has no --json, so the pending record is looked for in the text meant for the
  // operator.
  EXPECT_NE(first.Out.find("Flasher erfolgreich geflasht !!! (Aufzeichnung ausstehend)"), std::string::npos)
      << first.Out;
  EXPECT_NE(first.Err.find(store), std::string::npos) << first.Err;

  // rmdir removes only an empty folder, so this step also shows that the first run left nothing
  // inside it.
  ASSERT_EQ(::rmdir(store.c_str()), 0);
  const auto second =
      Run({"flash", "--port", sim.PortPath(), "--image", ImagePath(), "--records", store, "--json"});
  EXPECT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(Lines(second.Out).back()["record"].toString(), "written");
  // Two records: the one left pending by the first run, taken in by the second, and the second
  // run's own.
  EXPECT_EQ(Records({"--records", store}).size(), 2u);
}

TEST_F(RecordsFlash, IfOlderWritesOnlyAnOlderGateway) {
  // The image is version 9.99. The case 12.00 needs a comparison by number: as text, "12.00" sorts
  // before "9.99" and the newer gateway would be overwritten.
  const struct {
    const char* Name;
    const char* DeviceVersion;
    const char* Outcome;
    bool Written;
  } cases[] = {
      {"older", "5.20", "written", true},
      {"the same", "9.99", "already-current", false},
      {"newer", "12.00", "already-current", false},
  };
  for (const auto& c : cases) {
    // Each case has a dump file of its own, so finding one can only mean that this case's gateway
    // was written.
    const std::string dump = Dir.File(std::string("dump-") + c.DeviceVersion);
    const QJsonObject result = Flash({"--version", c.DeviceVersion, "--flash-out", dump}, {"--if-older"});
    EXPECT_EQ(result["outcome"].toString(), c.Outcome) << c.Name;
    EXPECT_EQ(result["exit"].toInt(), 0) << c.Name;
    EXPECT_EQ(std::filesystem::exists(dump), c.Written) << c.Name << "\n" << SimLog;
    if (!c.Written) {
      EXPECT_NE(result["text"].toString().indexOf(c.DeviceVersion), -1) << c.Name;
    }
  }
  // Of the three runs, the filter must leave out the written one and keep the two that were
  // skipped. The 12.00 run came last and is therefore first in the list.
  const auto current = Records({"--outcome", "already-current"});
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0]["exit_status"].toInt(), 0);
  EXPECT_EQ(current[0]["device_version"].toString(), "12.00");
  for (const auto& record : current) {
    EXPECT_EQ(record["reason"].toString(), "already-current");
    EXPECT_EQ(record["blocks_sent"].toInt(), 0);
    EXPECT_FALSE(record["hint"].toString().isEmpty());
  }
}

// Ctrl-C while a written flash waits for its record: the run has ended, so
// its result stands, and the JSON line, the record and the exit status agree.
TEST_F(RecordsFlash, AnInterruptWhileTheRecordIsKeptChangesNoResult) {
  const std::string store = Dir.File("held.sqlite");
  TGatewaySimProcess sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // A complete first flash creates the store, so the holder has an existing database to lock.
  ASSERT_EQ(Run({"flash", "--port", sim.PortPath(), "--image", ImagePath(), "--records", store}).ExitStatus,
            0);
  test::TStoreHolder holder(store);
  ASSERT_TRUE(holder.Held()) << holder.Error();
  test::TProgramProcess flash(
      test::QuorlixProgram(),
      {"flash", "--port", sim.PortPath(), "--image", ImagePath(), "--records", store, "--json"}, std::nullopt,
      {"XDG_DATA_HOME=" + Data()});
  // This simulator also served the first flash, so the pattern carries the tx number; the test
  // below with a fresh simulator matches any EndAnswer line.
  ASSERT_TRUE(sim.WaitForLog("tx 4 EndAnswer -> DLE", kSafetyTimeout)) << sim.Log();
  // The gateway is done at this point; the pause gives the program time to reach the locked store.
  // The next check confirms that no result is out yet, as a signal after the result would prove
  // nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(flash.OutSoFar().find("\"result\""), std::string::npos) << "the record was not held up";
  // The signal goes out before the lock is released, so it arrives while the record is still
  // waiting.
  flash.Signal(SIGINT);
  ASSERT_TRUE(holder.Release());
  const auto run = flash.Wait(kSafetyTimeout);
  const QJsonObject result = Lines(run.Out).back();
  EXPECT_EQ(result["outcome"].toString(), "written") << run.Out;
  EXPECT_EQ(result["exit"].toInt(), run.ExitStatus);
  const auto records = Records({"--records", store});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["exit_status"].toInt(), run.ExitStatus);
  EXPECT_EQ(run.ExitStatus, kExitWritten) << run.Err;
}

// A flash killed mid-run leaves its journal entry: while the process lives no
// one takes it over, and once it is gone the next run records it as unknown,
// with what was known, beside its own record.
TEST_F(RecordsFlash, AFlashKilledMidRunIsRecordedAsUnknownByTheNextRunAndOnlyThen) {
  const std::string store = Dir.File("records.sqlite");
  const std::string spool = std::get<TRecordsTarget>(ParseRecordsTarget(store, false)).SpoolPath();
  // The simulator sees XDG_DATA_HOME of the test binary, the program ours.
  const std::string spoolInData = Data() + "/quorlix/" + std::filesystem::path(spool).filename().string();
  // The stall keeps the flash in mid-run long enough to look at the store from a second process
  // and then kill the first.
  TGatewaySimProcess stalling({"--faults", "stall=60000@20"});
  ASSERT_TRUE(stalling.Started()) << stalling.StartError();
  auto flash = std::make_unique<test::TProgramProcess>(
      test::QuorlixProgram(),
      std::vector<std::string>{"flash", "--port", stalling.PortPath(), "--image", ImagePath(), "--records",
                               store, "--json"},
      std::nullopt, test::TEnvironmentChanges{"XDG_DATA_HOME=" + Data()});
  ASSERT_TRUE(stalling.WaitForLog("fault stall", kSafetyTimeout)) << stalling.Log();
  // A reading run is enough to trigger a takeover if the entry counted as abandoned. It must
  // neither mention a waiting record nor leave a spool file.
  const auto whileAlive = Run({"records", "--records", store});
  EXPECT_EQ(whileAlive.ExitStatus, 0) << whileAlive.Err;
  EXPECT_EQ(whileAlive.Err.find("wait"), std::string::npos) << whileAlive.Err;
  EXPECT_FALSE(std::filesystem::exists(spoolInData));
  // SIGKILL cannot be caught, so no clean-up code of the program runs. Wait then makes sure the
  // process is gone before the next run judges its entry.
  flash->Signal(SIGKILL);
  flash->Wait(kSafetyTimeout);
  flash.reset();

  const QJsonObject next = Flash({}, {"--records", store});
  EXPECT_EQ(next["record"].toString(), "written");
  const auto records = Records({"--records", store});
  ASSERT_EQ(records.size(), 2u);
  // The killed run started earlier, so it is second. The stalling simulator still exists, which
  // keeps its port path distinct from that of the next run.
  const QJsonObject& killed = records[1];
  EXPECT_EQ(killed["outcome"].toString(), "unknown");
  EXPECT_EQ(killed["reason"].toString(), "ended-unexpectedly");
  EXPECT_EQ(killed["port"].toString().toStdString(), stalling.PortPath());
  EXPECT_EQ(killed["image_file"].toString().toStdString(), ImagePath());
  EXPECT_EQ(killed["image_sha256"].toString(), records[0]["image_sha256"].toString());
  EXPECT_FALSE(killed["started_utc"].toString().isEmpty());
  EXPECT_FALSE(killed["host"].toString().isEmpty());
  EXPECT_FALSE(killed["hint"].toString().isEmpty());
  EXPECT_EQ(records[0]["outcome"].toString(), "written");
  // Recovered once: a third run adds only its own.
  Flash({}, {"--records", store});
  EXPECT_EQ(Records({"--records", store}).size(), 3u);
}

// A flash killed while its record is being written to a busy store (the
// gateway written, no result told yet) still leaves its record, as the run
// ended it, and the next run writes it once.
TEST_F(RecordsFlash, AFlashKilledDuringItsRecordWriteLeavesTheRecordAsTheRunEndedIt) {
  const std::string store = Dir.File("held.sqlite");
  // Creates the store for the holder and leaves the first of the three records expected at the
  // end.
  Flash({}, {"--records", store});
  test::TStoreHolder holder(store);
  ASSERT_TRUE(holder.Held()) << holder.Error();
  TGatewaySimProcess sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  test::TProgramProcess flash(
      test::QuorlixProgram(),
      {"flash", "--port", sim.PortPath(), "--image", ImagePath(), "--records", store, "--json"}, std::nullopt,
      {"XDG_DATA_HOME=" + Data()});
  ASSERT_TRUE(sim.WaitForLog("EndAnswer -> DLE", kSafetyTimeout)) << sim.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(flash.OutSoFar().find("\"result\""), std::string::npos) << "the record was not held up";
  // The kill comes before the release; the other way round, the program could finish its record
  // normally and nothing would be left to recover.
  flash.Signal(SIGKILL);
  flash.Wait(kSafetyTimeout);
  ASSERT_TRUE(holder.Release());

  Flash({}, {"--records", store});
  const auto records = Records({"--records", store});
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_EQ(record["outcome"].toString(), "written");
  // The middle record is the killed run's, known by its port. Its reason is "written" and not
  // "ended-unexpectedly", so the outcome was kept before the store was reached.
  EXPECT_EQ(records[1]["port"].toString().toStdString(), sim.PortPath());
  EXPECT_EQ(records[1]["reason"].toString(), "written");
}

// Each list breaks one rule, such as two options that exclude each other or a value that cannot be
// parsed, and must give the usage status whatever the port would have answered.
TEST_F(RecordsFlash, ContradictingOptionsAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"flash", "--port", "/dev/null", "--if-older", "--yes"},
        {"flash", "--port", "/dev/null", "--if-older", "--no"},
        {"flash", "--port", "/dev/null", "--records", "x.sqlite", "--no-records"},
        {"flash", "--port", "/dev/null", "--records", "postgresql://host-without-database"},
        {"records", "--csv", "--json"},
        {"records", "--since", "soon"},
        {"records", "--outcome", "great"}}) {
    const auto run = Run(args);
    EXPECT_EQ(run.ExitStatus, kExitUsage) << args.back() << "\n" << run.Err;
  }
}

}  // namespace
}  // namespace quorlix
