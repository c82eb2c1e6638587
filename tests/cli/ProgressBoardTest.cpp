// What `quorlix flash` leaves on a terminal and in a log: the bars redrawn in
// place, the figures they show, and the plain lines without a terminal.
#include "CliProgressBoard.h"
#include "LanguageSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <sstream>

namespace quorlix {
namespace {

using namespace std::chrono_literals;

// The lines a terminal ends up holding, scrollback included, for output that
// moves the cursor up and down, returns, erases a line or the rest of the
// screen.
std::vector<std::string> Screen(const std::string& Output) {
  std::vector<std::string> lines(1);
  std::size_t row = 0, col = 0;
  for (std::size_t i = 0; i < Output.size(); ++i) {
    const char c = Output[i];
    if (c == '\x1b' && i + 1 < Output.size() && Output[i + 1] == '[') {
      std::size_t j = i + 2;
      std::size_t n = 0;
      while (std::isdigit(static_cast<unsigned char>(Output[j]))) n = n * 10 + (Output[j++] - '0');
      switch (Output[j]) {
        case 'A':
          row -= std::min(row, n);
          break;
        case 'B':
          row += n;
          break;
        case 'K':
          lines[row].clear();
          break;
        case 'J':
          lines[row].resize(std::min(col, lines[row].size()));
          lines.resize(row + 1);
          break;
        default:
          ADD_FAILURE() << "unexpected escape " << Output[j];
      }
      i = j;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      ++row;
      col = 0;
    } else {
      if (lines[row].size() <= col) lines[row].resize(col + 1, ' ');
      lines[row][col++] = c;
    }
    if (lines.size() <= row) lines.resize(row + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct FakeClock {
  std::chrono::steady_clock::time_point Now{};
  TProgressBoard::TClock Clock() {
    return [this] { return Now; };
  }
};

TFlashResult Result(const std::string& Text) {
  TFlashResult result;
  result.Text = Text;
  return result;
}

TEST(ProgressBoard, OnATerminalBarsStayBelowEverythingElseWithoutCopies) {
  FakeClock clock;
  // No one answers (the terminal would echo an answer and its line break).
  std::istringstream in;
  std::ostringstream out;
  TProgressBoard board(in, out, {.Live = true, .CanAsk = true}, {"/dev/ttyUSB0", "/dev/ttyUSB1"},
                       clock.Clock());
  board.Progress(0, 10, 10, 100);
  clock.Now += 2s;
  board.Progress(0, 50, 50, 100);
  board.Progress(1, 5, 5, 645);
  EXPECT_EQ(board.Ask(1, "Soll trotzdem\rgeschrieben werden ?"), std::nullopt);
  board.Progress(0, 100, 100, 100);
  board.Finished(0, Result("Flasher erfolgreich\rgeflasht !!!"), "off");
  board.Finished(1, Result("Fehler"), "off");
  board.Summary({.Written = 1, .Failed = 1}, 3.0);

  const auto lines = Screen(out.str());
  const auto count = [&](const std::string& Prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
  };
  EXPECT_EQ(count("/dev/ttyUSB0 ["), 1);
  EXPECT_EQ(count("/dev/ttyUSB1 ["), 1);
  ASSERT_EQ(lines.size(), 7u) << out.str();
  EXPECT_EQ(lines[0], "/dev/ttyUSB1: Soll trotzdem");
  EXPECT_EQ(lines[1], "geschrieben werden ? [j/N] ");
  EXPECT_EQ(lines[2], "/dev/ttyUSB0: Flasher erfolgreich geflasht !!!");
  EXPECT_EQ(lines[3], "/dev/ttyUSB1: Fehler");
  EXPECT_EQ(lines[4],
            "/dev/ttyUSB0 [########################################] 100 %  100/100 Blöcke  45.0 Blöcke/s");
  EXPECT_EQ(lines[5].substr(lines[5].find(']')), "]   5 %  5/645 Blöcke");
  EXPECT_EQ(lines[6], "1 geschrieben, 0 bereits aktuell, 1 fehlgeschlagen, in 3.0 s");
}

TEST(ProgressBoard, ShowsRateAndTimeLeftOnceTheyRestOnSomeTime) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  FakeClock clock;
  std::istringstream in;
  std::ostringstream out;
  TProgressBoard board(in, out, {.Live = true}, {"COM1"}, clock.Clock());
  EXPECT_NE(Screen(out.str()).back().find("waiting for the gateway"), std::string::npos);
  board.Waiting(0, 2, 3);
  EXPECT_EQ(Screen(out.str()).back(),
            "COM1 [........................................]   0 %  waiting for the gateway, request 2 of 3");
  board.Progress(0, 1, 8, 645);
  clock.Now += 100ms;
  board.Progress(0, 2, 10, 645);
  EXPECT_EQ(Screen(out.str()).back(), "COM1 [........................................]   2 %  10/645 blocks");
  clock.Now += 3900ms;  // 100 blocks in 4 s
  board.Progress(0, 16, 108, 645);
  EXPECT_EQ(
      Screen(out.str()).back(),
      "COM1 [######..................................]  16 %  108/645 blocks  25.0 blocks/s  0:21 left");
}

TEST(ProgressBoard, ANarrowTerminalNarrowsTheBarAndNeverWraps) {
  // German words take fewer columns than bytes: a line is cut by columns,
  // never inside a letter.
  {
    FakeClock clock;
    std::istringstream in;
    std::ostringstream out;
    // 42 columns end right after the "ö" of "Blöcke": the line ends before
    // that word, which is counted in columns, not bytes.
    TProgressBoard board(in, out, {.Live = true, .Columns = 43}, {"/dev/pts/3"}, clock.Clock());
    board.Progress(0, 50, 323, 645);
    const auto lines = Screen(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "/dev/pts/3 [#####.....]  50 %  323/645");
  }
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  for (const int columns : {100, 60}) {
    SCOPED_TRACE(columns);
    FakeClock clock;
    std::istringstream in;
    std::ostringstream out;
    TProgressBoard board(in, out, {.Live = true, .Columns = columns},
                         {"/dev/serial/by-id/usb-FTDI-if00-port0"}, clock.Clock());
    board.Progress(0, 1, 1, 645);
    clock.Now += 10s;
    board.Progress(0, 50, 323, 645);
    const auto lines = Screen(out.str());
    for (const auto& line : lines) EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
    if (columns == 100) {
      EXPECT_EQ(lines.back(),
                "/dev/serial/by-id/usb-FTDI-if00-port0 [#####......]  50 %  323/645 blocks  32.2 blocks/s  "
                "0:10 left");
    } else {
      // A long name leaves no room for the counts: none is shown in part.
      EXPECT_EQ(lines.back(), "/dev/serial/by-id/usb-FTDI-if00-port0 [#####.....]  50 %");
    }
  }
}

TEST(ProgressBoard, WithoutATerminalOneLinePerTenPercent) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  std::istringstream in;
  std::ostringstream out;
  TProgressBoard board(in, out, {}, {"/dev/pts/3"});
  for (int percent = 1; percent <= 100; ++percent) board.Progress(0, percent, percent * 6, 600);
  board.Progress(0, 100, 600, 600);
  std::vector<std::string> expected;
  for (int tenth = 1; tenth <= 10; ++tenth)
    expected.push_back("/dev/pts/3: " + std::to_string(tenth * 10) + " % (" + std::to_string(tenth * 60) +
                       " of 600 blocks)");
  EXPECT_EQ(Screen(out.str()), expected);
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_EQ(board.Ask(0, "Frage"), std::nullopt);
}

}  // namespace
}  // namespace quorlix

namespace quorlix {
namespace {

// The station's state line at 80 columns: cut at a word's end, never inside
// one, and coloured only when the board is told it may be.
TEST(ProgressBoard, AStateLineFitsItsColumnsAtAWordsEndAndIsColouredOnlyWhenAllowed) {
  const std::string port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string state = "FAILED: silent-during-blocks — take it out, switch it off and on, and flash again";
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    std::istringstream in;
    std::ostringstream out;
    TProgressBoard board(in, out, {.Live = true, .Columns = 80, .Colour = colour}, {port});
    board.Restart(0);
    board.SetState(0, state, TBoardTone::btBad);
    std::string raw = out.str();
    EXPECT_EQ(raw.find("\x1b[31m") != std::string::npos, colour);
    if (colour) {
      // The screen model knows no colours: take them out before reading it.
      for (const std::string code : {"\x1b[31m", "\x1b[0m"})
        for (std::size_t at; (at = raw.find(code)) != std::string::npos;) raw.erase(at, code.size());
    }
    const auto lines = Screen(raw);
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines.back();
    EXPECT_LT(QString::fromStdString(line).size(), 80) << line;
    const std::string full = port + "  " + state;
    ASSERT_EQ(full.compare(0, line.size(), line), 0) << line;
    EXPECT_TRUE(line.size() == full.size() || full[line.size()] == ' ') << "a word broken: " << line;
  }
}

}  // namespace
}  // namespace quorlix

namespace quorlix {
namespace {

// Notes and totals printed above the lines: broken at words' ends before the
// terminal breaks them anywhere ("fehlgesch / lagen").
TEST(ProgressBoard, TextAboveTheLinesBreaksAtWordsEndsWithinTheColumns) {
  struct TCase {
    const char* Name;
    std::string Text;
    int Columns;
    std::string Expected;
  };
  const std::string port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const TCase cases[] = {
      {"short text as it is", "/dev/ttyUSB0: done", 80, "/dev/ttyUSB0: done"},
      {"unknown width", std::string(100, 'x') + " y", 0, std::string(100, 'x') + " y"},
      {"at a word's end, further lines indented",
       "COM1: Ein Fehler ist aufgetreten, nicht geflasht, Zeitüberschreitungen fehlgeschlagen", 40,
       "COM1: Ein Fehler ist aufgetreten, nicht\n  geflasht, Zeitüberschreitungen\n  fehlgeschlagen"},
      {"a name wider than a line is cut", port + ": x", 40,
       port.substr(0, 39) + "\n  " + port.substr(39) + ": x"},
      {"each line on its own, indents kept, the last line feed too",
       "total\n  COM1: 3 written, 0 current, 1 failed (device-error 1); median 2.2 s per gateway\n", 40,
       "total\n  COM1: 3 written, 0 current, 1 failed\n    (device-error 1); median 2.2 s per\n    gateway\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string wrapped = WrapWords(c.Text, c.Columns);
    EXPECT_EQ(wrapped, c.Expected);
    if (c.Columns == 0) continue;
    std::istringstream lines(wrapped);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LT(QString::fromStdString(line).size(), c.Columns) << line;
  }
}

}  // namespace
}  // namespace quorlix
