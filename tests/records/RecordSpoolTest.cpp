// The spool is taken in turns: a record appended while another program
// looks at the spool waits for it and is kept, and a spool that cannot be
// kept says why in the system's words.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "KorvLockedFile.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::SampleRecord;

constexpr std::chrono::seconds kSafetyTimeout{120};

// /proc/locks marks a process waiting for a lock with "->".
bool SomeoneWaitsFor(const std::string& Path) {
  struct stat file {};
  if (::stat(Path.c_str(), &file) != 0) return false;
  const std::string inode = ":" + std::to_string(file.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

TEST(RecordSpool, AnAppendWaitsWhileAnotherProgramLooksAndLosesNothing) {
  test::TSimTempDir dir;
  const TRecordSpool spool(dir.File("spool.jsonl"));
  const TFlashRecord first = SampleRecord(0);
  const TFlashRecord second = SampleRecord(1);
  ASSERT_EQ(spool.Append(first), std::nullopt);
  std::future<std::optional<std::string>> appended;
  {
    const TLockedFile looking(spool.Path(), TFileAccess::faRead, TFileLock::flShared);
    ASSERT_TRUE(looking.IsOpen()) << looking.OpenProblem().Message;
    // Another look may share the file; a writer may not.
    const TLockedFile alsoLooking(spool.Path(), TFileAccess::faRead, TFileLock::flShared,
                                  TLockWait::lwDontWait);
    EXPECT_TRUE(alsoLooking.IsOpen()) << alsoLooking.OpenProblem().Message;
    const TLockedFile writer(spool.Path(), TFileAccess::faAppend, TFileLock::flExclusive,
                             TLockWait::lwDontWait);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.OpenProblem().Kind, TFileProblem::TKind::fpWouldBlock);
    EXPECT_FALSE(writer.OpenProblem().Message.empty());

    appended = std::async(std::launch::async, [&] { return spool.Append(second); });
    const auto giveUpAt = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!SomeoneWaitsFor(spool.Path()) && std::chrono::steady_clock::now() < giveUpAt &&
           appended.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
    }
    ASSERT_EQ(appended.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "appended while the spool was held: " << appended.get().value_or("no problem");
    EXPECT_TRUE(SomeoneWaitsFor(spool.Path()));
  }
  EXPECT_EQ(appended.get(), std::nullopt);
  EXPECT_EQ(spool.Read(), (std::vector<TFlashRecord>{first, second}));
}

TEST(RecordSpool, ASpoolThatCannotBeKeptSaysWhyInTheSystemsWords) {
  test::TSimTempDir dir;
  { std::ofstream(dir.File("a-file")) << "x"; }
  const std::string path = dir.File("a-file/spool.jsonl");
  const auto problem = TRecordSpool(path).Append(SampleRecord(0));
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find(path), std::string::npos) << *problem;
  EXPECT_NE(problem->find(std::strerror(ENOTDIR)), std::string::npos) << *problem;
  const TLockedFile file(path, TFileAccess::faRead, TFileLock::flShared);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.OpenProblem().Kind, TFileProblem::TKind::fpOther);
  // Nothing to read is no spool, not an error.
  EXPECT_TRUE(TRecordSpool(path).Read().empty());
}

// A full disk cut the last append short: the next record starts on a line
// of its own, and the torn line is set aside once instead of joining it.
TEST(RecordSpool, ATornLineIsSetAsideOnceAndNeverSwallowsTheNextRecord) {
  test::TSimTempDir dir;
  const TRecordSpool spool(dir.File("spool.jsonl"));
  const TFlashRecord first = SampleRecord(0);
  const TFlashRecord second = SampleRecord(1);
  ASSERT_EQ(spool.Append(first), std::nullopt);
  const std::string torn = RecordJsonLine(SampleRecord(2)).substr(0, 100);
  { std::ofstream(spool.Path(), std::ios::app) << torn; }
  ASSERT_EQ(spool.Append(second), std::nullopt);
  EXPECT_EQ(spool.Read(), (std::vector<TFlashRecord>{first, second}));

  std::vector<TFlashRecord> written;
  const auto write = [&](const std::vector<TFlashRecord>& Records) {
    written.insert(written.end(), Records.begin(), Records.end());
    return std::optional<std::string>();
  };
  // A store that fails keeps everything where it is, torn line included.
  const auto refused =
      spool.Drain([](const std::vector<TFlashRecord>&) { return std::optional<std::string>("no"); });
  EXPECT_EQ(refused.Problem, "no");
  EXPECT_TRUE(refused.Note.empty());
  EXPECT_FALSE(std::filesystem::exists(spool.QuarantinePath()));

  const auto drained = spool.Drain(write);
  EXPECT_EQ(drained.Problem, std::nullopt);
  EXPECT_EQ(written, (std::vector<TFlashRecord>{first, second}));
  EXPECT_NE(drained.Note.find(spool.QuarantinePath()), std::string::npos) << drained.Note;
  std::ifstream quarantine(spool.QuarantinePath());
  std::string line;
  ASSERT_TRUE(std::getline(quarantine, line));
  EXPECT_EQ(line, torn);
  EXPECT_FALSE(std::getline(quarantine, line));
  // Emptied, the spool is gone, and the next look neither rewrites nor repeats.
  EXPECT_FALSE(std::filesystem::exists(spool.Path()));
  written.clear();
  const auto again = spool.Drain(write);
  EXPECT_TRUE(again.Note.empty());
  EXPECT_TRUE(written.empty());
}

// An appender that opened the spool just before a drain emptied and removed
// it must not write into the removed file, where no one would read it.
TEST(RecordSpool, AnAppendWaitingWhileTheSpoolIsRemovedLandsInTheNewSpool) {
  test::TSimTempDir dir;
  const TRecordSpool spool(dir.File("spool.jsonl"));
  ASSERT_EQ(spool.Append(SampleRecord(0)), std::nullopt);
  const TFlashRecord waiting = SampleRecord(1);
  std::future<std::optional<std::string>> appended;
  {
    const TLockedFile draining(spool.Path(), TFileAccess::faReadWrite, TFileLock::flExclusive);
    ASSERT_TRUE(draining.IsOpen());
    appended = std::async(std::launch::async, [&] { return spool.Append(waiting); });
    const auto giveUpAt = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!SomeoneWaitsFor(spool.Path()) && std::chrono::steady_clock::now() < giveUpAt)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(RemoveFile(spool.Path()), std::nullopt);
  }
  EXPECT_EQ(appended.get(), std::nullopt);
  EXPECT_EQ(spool.Read(), std::vector<TFlashRecord>{waiting});
}

}  // namespace
}  // namespace quorlix
