// The inventory as spreadsheets export it, and every bad row named by its
// line and column; the campaign window's reading of local time.
#include <gtest/gtest.h>

#include "LanguageSupport.h"
#include "CampaignInventory.h"
#include "CampaignRun.h"

namespace quorlix {
namespace {

// For input that must parse: an error is recorded as a test failure and an empty vector comes
// back, so each caller checks the row count with ASSERT_EQ before it indexes a row.
std::vector<TCampaignGateway> Parsed(const std::string& Csv) {
  auto parsed = ParseInventory(Csv);
  if (auto* error = std::get_if<TInventoryError>(&parsed)) {
    ADD_FAILURE() << error->Describe("inventory.csv");
    return {};
  }
  return std::get<std::vector<TCampaignGateway>>(parsed);
}

TEST(CampaignInventory, ASemicolonExportWithByteOrderMarkQuotesAndLineBreaksInsideAField) {
  // The blank line yields no row, and a separator or line break inside quotes stays part of its
  // field, with the CRLF kept as it is.
  const auto rows = Parsed(
      "\xEF\xBB\xBF"
      "Name;Port;Dial;Group;Host\r\n"
      "hall-1;rfc2217://127.0.0.1:4001;;east;\r\n"
      "\r\n"
      "\"hall;2\";/dev/ttyUSB0;0049 (30) 123-4;\"west\r\nwing\";\r\n"
      "hall-3;tcp://[::1]:4002;;east;station-b\r\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "hall-1");
  EXPECT_EQ(rows[0].Port, "rfc2217://127.0.0.1:4001");
  EXPECT_EQ(rows[1].Name, "hall;2");
  EXPECT_EQ(rows[1].Dial, "0049 (30) 123-4");
  EXPECT_EQ(rows[1].Group, "west\r\nwing");
  EXPECT_EQ(rows[2].Host, "station-b");
  // Groups in the order they first appear.
  EXPECT_EQ(rows[0].GroupIndex, 0);
  EXPECT_EQ(rows[1].GroupIndex, 1);
  EXPECT_EQ(rows[2].GroupIndex, 0);
  EXPECT_EQ(rows[2].Seq, 2);
}

TEST(CampaignInventory, ColumnsInAnyOrderAndOnlyNameAndPortNeeded) {
  // The last row has no line break after it and must still count.
  const auto rows = Parsed("port,name\n/dev/pts/3,a\n/dev/pts/4,b");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Name, "b");
  EXPECT_EQ(rows[1].Port, "/dev/pts/4");
  // Without a group column both rows share one group; which index it has is left open.
  EXPECT_EQ(rows[0].GroupIndex, rows[1].GroupIndex);
}

TEST(CampaignInventory, ABadRowIsNamedByItsLineAndColumn) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  const struct {
    const char* Csv;
    int Line;
    int Column;
    const char* Says;
  } cases[] = {
      {"name,port\na,/dev/pts/1\nb,/dev/pts/2\na,/dev/pts/3\n", 4, 1, "taken by line 2"},
      {"name,port,group\na,,g\n", 2, 2, "port is empty"},
      {"name,port\n,/dev/pts/1\n", 2, 1, "name is empty"},
      {"name,port,dial\na,/dev/ttyS9,0800 CALL ME\n", 2, 3, "'C'"},
      {"name,port,dial\na,rfc2217://h:1,123\n", 2, 2, "modem"},
      {"name,port,site\na,/dev/pts/1,x\n", 1, 3, "unknown column site"},
      {"name,port,name\n", 1, 3, "twice"},
      {"name,dial\na,1\n", 1, 3, "port is missing"},
      {"name,port\na,tcp://nohost\n", 2, 2, "no network port"},
      {"name,port\na,/dev/pts/1,extra\n", 2, 3, "more fields"},
      {"name,port\n\"a,/dev/pts/1\nb,/dev/pts/2\n", 2, 1, "not closed"},
      {"name,port\n\"a\"x,/dev/pts/1\n", 2, 1, "after the closing quote"},
      // A field spanning lines moves the rows after it down.
      {"name;port;group\n\"a\";/dev/pts/1;\"two\nlines\"\nb;;g\n", 4, 2, "port is empty"},
      {"name,port\n", 2, 1, "no gateway"},
      {"", 1, 1, "empty"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseInventory(c.Csv);
    // std::get would throw on a result that holds rows, so this check has to stop the case first.
    ASSERT_TRUE(std::holds_alternative<TInventoryError>(parsed)) << c.Csv;
    const TInventoryError& error = std::get<TInventoryError>(parsed);
    EXPECT_EQ(error.Line, c.Line) << c.Csv << " -> " << error.Text;
    EXPECT_EQ(error.Column, c.Column) << c.Csv << " -> " << error.Text;
    EXPECT_NE(error.Text.find(c.Says), std::string::npos) << c.Csv << " -> " << error.Text;
  }
}

TEST(CampaignInventory, TenThousandRowsAndADuplicateAtTheEnd) {
  std::string csv = "name;port;group\n";
  for (int i = 0; i < 10000; ++i)
    csv += "gw-" + std::to_string(i) + ";rfc2217://10.0." + std::to_string(i / 250) + "." +
           std::to_string(i % 250) + ":4001;g" + std::to_string(i / 2500) + "\n";
  const auto rows = Parsed(csv);
  ASSERT_EQ(rows.size(), 10000u);
  EXPECT_EQ(rows.back().GroupIndex, 3);
  auto duplicate = ParseInventory(csv + "gw-17;/dev/pts/1;g0\n");
  ASSERT_TRUE(std::holds_alternative<TInventoryError>(duplicate));
  EXPECT_EQ(std::get<TInventoryError>(duplicate).Line, 10002);
}

TEST(CampaignWindow, InsideAndOutsideTheDailyWindow) {
  // Minute is the minute of the day. The start belongs to the window and the end does not: for
  // 22:00-05:30, which crosses midnight, minute 329 is inside and 330 outside. An empty window is
  // always open, and one that can't be read gives nullopt rather than false.
  const struct {
    const char* Window;
    int Minute;
    std::optional<bool> Inside;
  } cases[] = {
      {"", 0, true},
      {"22:00-05:30", 23 * 60, true},
      {"22:00-05:30", 5 * 60 + 29, true},
      {"22:00-05:30", 5 * 60 + 30, false},
      {"22:00-05:30", 12 * 60, false},
      {"08:00-17:00", 8 * 60, true},
      {"08:00-17:00", 17 * 60, false},
      {"8:00-9:15", 9 * 60, true},
      {"25:00-01:00", 0, std::nullopt},
      {"08:00", 0, std::nullopt},
      {"08:60-09:00", 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InsideWindow(c.Window, c.Minute), c.Inside) << c.Window << " " << c.Minute;
}

}  // namespace
}  // namespace quorlix
