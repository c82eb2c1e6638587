/*
 * Checks how the program picks its language and builds its texts. A table in memory stands in for
 * the process environment, and each case fills it before the language is worked out from it
 * through Lookup. The later tests go from a source text through the catalogue to the filled-in
 * sentence, with the language held by a scope object for the length of a block.
 */
#include "KorvText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LanguageSupport.h"

namespace quorlix {
namespace {

// Lookup receives nothing but a name, so its table has to live out here. Each case replaces it
// whole, and no variable survives into the next case.
std::map<std::string, std::string> Environment;

// An unset variable and an empty one look the same to the caller, which is why an empty LANGUAGE
// lets LANG decide.
std::string Lookup(const char* Name) {
  const auto found = Environment.find(Name);
  return found == Environment.end() ? std::string() : found->second;
}

// Qt's order: the list in LANGUAGE first, then LC_ALL, LC_MESSAGES, LANG.
TEST(LanguageFromEnvironment, FollowsTheLocaleAsQtReadsIt) {
  // The first variable that is set decides alone: LC_ALL=C gives English despite a German LANG,
  // and so does the list "fr:it", where no entry matches. The language part must be exactly "de",
  // so "deu" does not count.
  const struct {
    std::map<std::string, std::string> Set;
    TLanguage Expected;
  } cases[] = {
      {{}, TLanguage::lgEnglish},
      {{{"LANG", "de_DE.UTF-8"}}, TLanguage::lgGerman},
      {{{"LANG", "de_DE"}}, TLanguage::lgGerman},
      {{{"LANG", "de_CH@euro"}}, TLanguage::lgGerman},
      {{{"LANG", "de"}}, TLanguage::lgGerman},
      {{{"LANG", "en_US.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LANG", "fr_FR.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LANG", "C"}}, TLanguage::lgEnglish},
      {{{"LANG", "C.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LANG", "POSIX"}}, TLanguage::lgEnglish},
      {{{"LANG", "deu"}}, TLanguage::lgEnglish},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LC_MESSAGES", "de_AT.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, TLanguage::lgGerman},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LANGUAGE", "de"}, {"LANG", "en_US.UTF-8"}}, TLanguage::lgGerman},
      // A list: the first language we have decides.
      {{{"LANGUAGE", "fr:de:en"}, {"LANG", "fr_FR.UTF-8"}}, TLanguage::lgGerman},
      {{{"LANGUAGE", "en_GB:de"}}, TLanguage::lgEnglish},
      {{{"LANGUAGE", "fr:it"}, {"LANG", "de_DE.UTF-8"}}, TLanguage::lgEnglish},
      {{{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}}, TLanguage::lgGerman},
  };
  for (const auto& c : cases) {
    Environment = c.Set;
    std::string shown;
    for (const auto& [name, value] : c.Set) shown += name + "=" + value + " ";
    EXPECT_EQ(LanguageFromEnvironment(Lookup), c.Expected) << shown;
  }
}

// Unlike the environment, a name given here is not trimmed to its language part or folded in case,
// and an unknown one yields no value instead of English.
TEST(LanguageNamed, TakesDeAndEnOnly) {
  EXPECT_EQ(LanguageNamed("de"), TLanguage::lgGerman);
  EXPECT_EQ(LanguageNamed("en"), TLanguage::lgEnglish);
  for (const char* other : {"", "DE", "de_DE", "fr", "xx", "english"})
    EXPECT_FALSE(LanguageNamed(other)) << other;
}

TEST(Tr, GivesTheCatalogueTextInGermanAndTheSourceInEnglish) {
  // One text of the catalogue, with a placeholder and a non-ASCII letter.
  const char* source = "interrupted (signal %1) during the blocks (%2 of %3 acknowledged)";
  {
    test::TLanguageScope german(TLanguage::lgGerman);
    EXPECT_EQ(Fill(Tr("CommandLine", source), 2, 68, 645),
              "abgebrochen (Signal 2) während der Blöcke (68 von 645 bestätigt)");
  }
  {
    test::TLanguageScope english(TLanguage::lgEnglish);
    EXPECT_EQ(Fill(Tr("CommandLine", source), 2, 68, 645),
              "interrupted (signal 2) during the blocks (68 of 645 acknowledged)");
  }
  // A text the catalogue does not hold stays as written.
  EXPECT_EQ(Tr("CommandLine", "no such text in any catalogue"), "no such text in any catalogue");
}

TEST(Fill, PutsEveryValueOnceInItsPlace) {
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(Fill(std::string("%1 and %2"), "a%2", "b"), "a%2 and b");
  // A translation may name the values in another order.
  EXPECT_EQ(Fill(std::string("%2 before %1"), "first", "second"), "second before first");
  // Values of different integer types can be mixed in one call.
  EXPECT_EQ(Fill(std::string("%1 of %2"), 4u, std::size_t{12}), "4 of 12");
  EXPECT_EQ(Fill(std::string("nothing to fill")), "nothing to fill");
}

}  // namespace
}  // namespace quorlix
