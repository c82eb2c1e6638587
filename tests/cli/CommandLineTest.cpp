/*
 * Calls the option parser and the help text directly, without starting the program.
 * ParseFlashOptions hands back a variant, either the filled options or a problem with its text, so
 * the tests check which alternative is held before they read it. Messages and help follow the
 * current language, so a test that compares wording sets up a language scope first and keeps it to
 * its end. The last test holds the reason enum, the README table and the help in two languages
 * against each other.
 */
#include "CommandLine.h"
#include "FlashResult.h"
#include "LanguageSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>
#include <variant>

namespace quorlix {
namespace {

struct BadArgs {
  std::vector<std::string> Args;
  std::string Fragment;  // what the one-line error must name
};

TEST(CommandLineParse, RejectsBadArgumentsWithAMessageNamingTheProblem) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  // A link and the port it leads to are one port.
  const std::string link = "/tmp/quorlix-cli-link-" + std::to_string(::getpid());
  // A link left under the same process id would make create_symlink throw.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);
  // Where a port is given twice, the message names the later spelling: "com1" then "COM1" reports
  // COM1, and "COM1" then "/dev/ttyS0" reports /dev/ttyS0.
  const std::vector<BadArgs> cases = {
      {{"--port", link, "--port", "/dev/null"}, "port given twice: /dev/null"},
      {{}, "missing --port"},
      {{"--yes"}, "missing --port"},
      {{"--port"}, "--port needs a value"},
      {{"--port="}, "--port needs a value"},
      {{"--port", "/dev/pts/7", "--frobnicate"}, "unknown option: --frobnicate"},
      {{"--port", "/dev/pts/7", "extra"}, "unexpected argument: extra"},
      {{"--port", "/dev/pts/7", "--port", "/dev/pts/7"}, "port given twice: /dev/pts/7"},
      {{"--port", "com1", "--port", "COM1"}, "port given twice: COM1"},
      {{"--port", "COM1", "--port", "/dev/ttyS0"}, "port given twice: /dev/ttyS0"},
      {{"--port", "/dev/pts/7", "--yes", "--no"}, "--yes and --no exclude each other"},
      {{"--port", "/dev/pts/7", "--quiet", "--json"}, "--quiet and --json exclude each other"},
      {{"--port", "/dev/pts/7", "--image", "a.bin", "--image", "b.bin"}, "--image given twice"},
      {{"--port", "/dev/pts/7", "--quiet=1"}, "takes no value"},
      // A value option never takes the next option as its value.
      {{"--port", "--yes"}, "--port needs a value"},
      {{"--port", "/dev/pts/7", "--trace", "-q"}, "--trace needs a value"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseFlashOptions(c.Args);
    ASSERT_TRUE(std::holds_alternative<TProblem>(parsed)) << c.Fragment;
    const std::string& text = std::get<TProblem>(parsed).Text;
    EXPECT_NE(text.find(c.Fragment), std::string::npos) << text;
    // The message has to stay on one line, so a line break anywhere in it fails, even at its end.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  std::filesystem::remove(link);
}

TEST(CommandLineParse, TakesEveryOptionInBothSpellings) {
  const auto parsed = ParseFlashOptions(
      {"--port", "/dev/pts/3", "--port=ttyUSB0", "--image=fw.bin", "--no", "--trace", "t.log", "--quiet"});
  // The streamed std::get runs only when the assertion fails; on success it would throw, as the
  // variant then holds options.
  ASSERT_TRUE(std::holds_alternative<TFlashOptions>(parsed)) << std::get<TProblem>(parsed).Text;
  const auto& options = std::get<TFlashOptions>(parsed);
  ASSERT_EQ(options.Ports.size(), 2u);
  EXPECT_EQ(options.Ports[0].Name, "/dev/pts/3");
  EXPECT_EQ(options.Ports[1].Name, "ttyUSB0");
  // Name keeps what was typed, while Path holds the device: ttyUSB0 becomes /dev/ttyUSB0.
  EXPECT_EQ(options.Ports[1].Path, "/dev/ttyUSB0");
  EXPECT_EQ(options.ImageFile, "fw.bin");
  EXPECT_EQ(options.Policy, TVersionPolicy::vpNo);
  EXPECT_EQ(options.TraceFile, "t.log");
  EXPECT_TRUE(options.Quiet);
  // Parsed separately because --json cannot stand beside the --quiet above.
  EXPECT_TRUE(std::get<TFlashOptions>(ParseFlashOptions({"--port", "COM2", "--json"})).Json);

  // Taken by value: a reference into the temporary variant would dangle after this statement.
  const auto plain = std::get<TFlashOptions>(ParseFlashOptions({"--port", "COM2"}));
  EXPECT_EQ(plain.Policy, TVersionPolicy::vpAsk);
  EXPECT_FALSE(plain.ImageFile || plain.TraceFile || plain.Quiet || plain.Json);
}

TEST(CommandLineParse, HelpNeedsNoPortAndShowsEveryOptionWithAnExample) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  const auto parsed = ParseFlashOptions({"--help"});
  ASSERT_TRUE(std::holds_alternative<TFlashOptions>(parsed));
  EXPECT_TRUE(std::get<TFlashOptions>(parsed).Help);
  const std::string help = FlashHelpText();
  for (const char* option :
       {"--port", "--image", "--yes", "--no", "--trace", "--quiet", "--json", "--help", "Example"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Scripts branch on the reason: the README names every one, and the help of
// each language every one a flash run can end with, none that only the
// window or the station gives.
TEST(CommandLineParse, EveryReasonIsListedInTheReadmeAndTheFlashOnesInTheHelp) {
  std::ifstream file(std::string(QUORLIX_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file);
  // The reasons' table: rows that start with one or more words in backticks.
  std::set<std::string> inReadme;
  const std::regex quoted("`([a-z-]+)`");
  // Only a row's first cell is searched. In "| `a`, `b` | see `c` |" the search for " |" starts at
  // 2, past the opening bar, and stops behind `b`, so a and b are collected and c is not.
  for (std::string line; std::getline(file, line);)
    if (line.rfind("| `", 0) == 0)
      for (auto it = std::sregex_iterator(line.begin(), line.begin() + line.find(" |", 2), quoted);
           it != std::sregex_iterator(); ++it)
        inReadme.insert((*it)[1].str());
  for (const auto& [language, from, to] : {std::tuple{TLanguage::lgEnglish, "W says why", "R says"},
                                           std::tuple{TLanguage::lgGerman, "W sagt", "R sagt"}}) {
    test::TLanguageScope scope(language);
    const std::string help = FlashHelpText();
    const auto begin = help.find(from);
    // Searching from begin skips an earlier match of the end phrase. If begin is npos this gives
    // npos too, and the assertions stop the test before substr uses either.
    const auto end = help.find(to, begin);
    ASSERT_NE(begin, std::string::npos) << help;
    ASSERT_NE(end, std::string::npos) << help;
    const std::string paragraph = help.substr(begin, end - begin);
    std::set<std::string> named;
    // Takes hyphenated words whole, so "no-dialtone" is one entry and does not count as
    // "dialtone".
    const std::regex word("[a-z]+(-[a-z]+)*");
    for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), word); it != std::sregex_iterator();
         ++it)
      named.insert(it->str());
    // Relies on the enum running without gaps from frWritten to frRemovedMidRun; a reason added
    // after the last one is not checked until this bound moves.
    for (int i = static_cast<int>(TFlashReason::frWritten); i <= static_cast<int>(TFlashReason::frRemovedMidRun);
         ++i) {
      const auto reason = static_cast<TFlashReason>(i);
      const std::string name = ReasonName(reason);
      EXPECT_EQ(inReadme.count(name), 1u) << name;
      // These three must be in the README but absent from the help paragraph. Another reason that
      // no flash run ends with has to be added here, or the test demands it in the help.
      const bool notFlash = reason == TFlashReason::frWindowClosed || reason == TFlashReason::frNotStarted ||
                            reason == TFlashReason::frRemovedMidRun;
      EXPECT_EQ(named.count(name), notFlash ? 0u : 1u) << from << ": " << name;
    }
  }
}

}  // namespace
}  // namespace quorlix
