// A record's forms outside the store carry its reason: a JSON line spooled
// by an older program, without one, still reads; the CSV keeps every older
// column where scripts find it by position and adds the reason last; the
// table shows it beside the outcome.
#include <gtest/gtest.h>

#include <sstream>

#include "KorvText.h"
#include "RecordTable.h"
#include "RecordsSupport.h"

namespace quorlix {
namespace {

using test::SampleRecord;
using test::SparseRecord;

TEST(RecordForms, AJsonLineWithoutAReasonStillReads) {
  // As the program before reasons spooled it.
  const std::string old =
      R"({"blocks_sent":645,"confirmed":true,"device_version":"5.20","ended_utc":"2024-05-01T10:00:41.250Z",)"
      R"("exit_status":1,"hint":"Kabel?","host":"bench-3","id":"6f1c2a47-93d5-4b8e-a0f2-1d7e5c3b9a60",)"
      R"("image_file":"built-in","image_sha256":null,"image_version":"5.31","naks_seen":2,)"
      R"("outcome":"time-out","port":"/dev/ttyUSB0","port_by_id":null,"port_serial":null,)"
      R"("seconds":41.25,"started_utc":"2024-05-01T10:00:00.000Z","telegrams_repeated":3,"variant":1})";
  const auto read = RecordFromJsonLine(old);
  ASSERT_TRUE(read);
  TFlashRecord expected;
  expected.Id = "6f1c2a47-93d5-4b8e-a0f2-1d7e5c3b9a60";
  expected.StartedUtc = "2024-05-01T10:00:00.000Z";
  expected.EndedUtc = "2024-05-01T10:00:41.250Z";
  expected.Host = "bench-3";
  expected.Port = "/dev/ttyUSB0";
  expected.Variant = 1;
  expected.DeviceVersion = "5.20";
  expected.ImageVersion = "5.31";
  expected.ImageFile = kBuiltInImage;
  expected.Outcome = "time-out";
  expected.ExitStatus = 1;
  expected.Confirmed = true;
  expected.Seconds = 41.25;
  expected.BlocksSent = 645;
  expected.TelegramsRepeated = 3;
  expected.NaksSeen = 2;
  expected.Hint = "Kabel?";
  EXPECT_EQ(*read, expected);

  // And a line of today carries it.
  const TFlashRecord record = SampleRecord(1, "/dev/ttyUSB1", "failed");
  ASSERT_EQ(record.Reason, "repeats-exhausted");
  EXPECT_NE(RecordJsonLine(record).find(R"("reason":"repeats-exhausted")"), std::string::npos);
  EXPECT_EQ(RecordFromJsonLine(RecordJsonLine(record)), record);
}

TEST(RecordForms, TheCsvAddsTheReasonAfterEveryOlderColumn) {
  EXPECT_EQ(RecordCsvHeader(),
            "id,started_utc,ended_utc,host,port,port_by_id,port_serial,variant,device_version,image_version,"
            "image_sha256,image_file,outcome,exit_status,confirmed,seconds,blocks_sent,telegrams_repeated,"
            "naks_seen,hint,reason,campaign,gateway\r\n");
  // Nothing in it that a CSV quotes, so the cells split at the commas.
  const TFlashRecord record = SparseRecord(0);
  std::vector<std::string> cells;
  std::istringstream row(RecordCsvRow(record));
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  ASSERT_EQ(cells.size(), 23u);
  EXPECT_EQ(cells[12], record.Outcome);
  EXPECT_EQ(cells[20], record.Reason);
  EXPECT_EQ(cells[22], record.Gateway + "\r\n");
}

TEST(RecordForms, TheTableShowsTheReasonBesideTheOutcome) {
  // The words as stored are the English ones; the suite runs in German.
  SetLanguage(TLanguage::lgEnglish);
  struct TBack {
    ~TBack() { SetLanguage(TLanguage::lgGerman); }
  } back;
  TFlashRecord without = SampleRecord(0);
  without.Reason.clear();
  const std::string table = RecordTable({SampleRecord(1, "/dev/ttyUSB0", "failed"), without});
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    // Cells stand two spaces or more apart; none holds two spaces itself.
    std::vector<std::string> cells;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t gap = line.find("  ", at);
      cells.push_back(line.substr(at, gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 3u) << table;
  ASSERT_GE(rows[1].size(), 4u) << table;
  EXPECT_EQ(rows[1][2], "failed");
  EXPECT_EQ(rows[1][3], "repeats-exhausted");
  ASSERT_GE(rows[2].size(), 4u) << table;
  EXPECT_EQ(rows[2][2], "written");
  EXPECT_EQ(rows[2][3], "-");
}

TEST(RecordForms, ALongTableIsWrittenAsItComesAndKeepsItsColumns) {
  SetLanguage(TLanguage::lgEnglish);
  struct TBack {
    ~TBack() { SetLanguage(TLanguage::lgGerman); }
  } back;
  std::ostringstream out;
  TTextTable table(out, {"a", "b", "c"});
  for (int i = 0; i < 600; ++i) table.Add({std::to_string(i), i == 550 ? std::string(40, 'x') : "b", "c"});
  // Past its sizing rows the table no longer holds them back.
  EXPECT_GT(out.str().size(), 0u);
  table.Finish();
  std::istringstream lines(out.str());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 601u);
  // Columns sized by the first rows stay put; the wider cell shifts only
  // its own line, and still stands apart from the next.
  EXPECT_EQ(all[1].find(" b "), all[600].find(" b "));
  EXPECT_EQ(all[1].find("c"), all[600].find("c"));
  EXPECT_NE(all[551].find(std::string(40, 'x') + "  c"), std::string::npos) << all[551];
}

}  // namespace
}  // namespace quorlix
