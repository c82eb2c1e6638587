// The journal of a process's runs: while the process lives nobody takes its
// runs over; once it is gone, what it left open becomes records, once, and a
// torn last line closes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <fstream>

#include "RecordJournal.h"
#include "RecordSpool.h"
#include "RecordsSupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using test::SampleRecord;

// What a run knows when it starts.
TFlashRecord Known(int N) {
  TFlashRecord r;
  r.Id = NewRecordId();
  r.StartedUtc = SampleRecord(N).StartedUtc;
  r.Host = "bench-3";
  r.Port = "/dev/ttyUSB" + std::to_string(N);
  r.ImageFile = "/srv/images/m16cna.bin";
  r.ImageVersion = "5.31";
  r.ImageSha256 = std::string(64, 'b');
  return r;
}

QStringList Journals(const std::string& Folder) {
  return QDir(QString::fromStdString(Folder)).entryList({"*.journal-*"}, QDir::Files);
}

TEST(RunJournal, WhatAGoneProcessLeftOpenBecomesRecordsOnceAndALiveOneIsLeftAlone) {
  test::TSimTempDir dir;
  const std::string spoolPath = dir.File("records-spool-x.jsonl");
  const TRecordSpool spool(spoolPath);
  const TFlashRecord diedDuringTheRun = Known(0);
  const TFlashRecord endedUnkept = Known(1);
  TFlashRecord endedRecord = SampleRecord(1, endedUnkept.Port);
  endedRecord.Id = endedUnkept.Id;
  const TFlashRecord dropped = Known(2);
  const TFlashRecord kept = Known(3);
  std::string journalPath;
  {
    TRunJournal journal(spoolPath);
    ASSERT_EQ(journal.Started(diedDuringTheRun), std::nullopt);
    ASSERT_EQ(journal.Started(endedUnkept), std::nullopt);
    ASSERT_EQ(journal.Ended(endedRecord), std::nullopt);
    ASSERT_EQ(journal.Started(dropped), std::nullopt);
    ASSERT_EQ(journal.Dropped(dropped.Id), std::nullopt);
    ASSERT_EQ(journal.Started(kept), std::nullopt);
    TFlashRecord keptRecord = SampleRecord(3);
    keptRecord.Id = kept.Id;
    ASSERT_EQ(journal.Ended(keptRecord), std::nullopt);
    ASSERT_EQ(journal.Kept(kept.Id), std::nullopt);
    journalPath = journal.Path();
    // Its process still runs (even another descriptor of the same one does
    // not get its lock): nothing is taken over.
    const TRecovered early = RecoverEndedRuns(spoolPath);
    EXPECT_EQ(early.Records, 0u);
    EXPECT_EQ(early.Problem, std::nullopt);
    EXPECT_TRUE(spool.Read().empty());
  }
  // Left behind with open runs, its last line torn by the end of its process.
  ASSERT_TRUE(std::filesystem::exists(journalPath));
  { std::ofstream(journalPath, std::ios::app) << R"({"event":"kept","id":")" << diedDuringTheRun.Id; }

  const TRecovered recovered = RecoverEndedRuns(spoolPath);
  EXPECT_EQ(recovered.Problem, std::nullopt);
  EXPECT_EQ(recovered.Records, 2u);
  EXPECT_FALSE(std::filesystem::exists(journalPath));
  const auto records = spool.Read();
  ASSERT_EQ(records.size(), 2u);
  const TFlashRecord& unknown = records[0];
  EXPECT_EQ(unknown.Id, diedDuringTheRun.Id);
  EXPECT_EQ(unknown.Outcome, "unknown");
  EXPECT_EQ(unknown.Reason, "ended-unexpectedly");
  EXPECT_EQ(unknown.Port, diedDuringTheRun.Port);
  EXPECT_EQ(unknown.StartedUtc, diedDuringTheRun.StartedUtc);
  EXPECT_EQ(unknown.Host, diedDuringTheRun.Host);
  EXPECT_EQ(unknown.ImageFile, diedDuringTheRun.ImageFile);
  EXPECT_EQ(unknown.ImageSha256, diedDuringTheRun.ImageSha256);
  EXPECT_FALSE(unknown.EndedUtc.empty());
  EXPECT_FALSE(unknown.Confirmed);
  EXPECT_FALSE(unknown.Hint.empty());
  EXPECT_EQ(records[1], endedRecord);

  EXPECT_EQ(RecoverEndedRuns(spoolPath).Records, 0u);
  EXPECT_EQ(spool.Read().size(), 2u);
}

TEST(RunJournal, AJournalWhoseRunsAllClosedLeavesNothing) {
  test::TSimTempDir dir;
  const std::string spoolPath = dir.File("records-spool-y.jsonl");
  {
    TRunJournal journal(spoolPath);
    for (int i = 0; i < 50; ++i) {
      const TFlashRecord run = Known(i);
      ASSERT_EQ(journal.Started(run), std::nullopt);
      ASSERT_EQ(journal.Dropped(run.Id), std::nullopt);
    }
    // A station offering all day keeps no history of its empty offers.
    EXPECT_EQ(std::filesystem::file_size(journal.Path()), 0u);
  }
  EXPECT_TRUE(Journals(dir.Path()).isEmpty()) << Journals(dir.Path()).join(' ').toStdString();
  // One whose process died before naming it leaves nothing either.
  { std::ofstream(dir.File("records-spool-y.new-1-0a1b2c3d.jsonl")) << ""; }
  EXPECT_EQ(RecoverEndedRuns(spoolPath).Records, 0u);
  EXPECT_TRUE(QDir(QString::fromStdString(dir.Path())).entryList({"*.new-*"}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace quorlix
