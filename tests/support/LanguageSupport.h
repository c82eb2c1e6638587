// Languages in tests: a test that reads another language than the suites'
// German says so with a TLanguageScope, and ForeignWords finds words of the
// wrong language in what a person would read.
#pragma once

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "KorvText.h"

namespace quorlix::test {

class TLanguageScope {
 public:
  explicit TLanguageScope(TLanguage Language) { SetLanguage(Language); }
  ~TLanguageScope() { SetLanguage(Before_); }
  TLanguageScope(const TLanguageScope&) = delete;
  TLanguageScope& operator=(const TLanguageScope&) = delete;

 private:
  TLanguage Before_ = Language();
};

// The words of Text that belong to the other language than Expected: the
// frequent words of each and, for English, the German letters. Paths, option
// names and the words both share (Flash, Gateway, Port, OK, Version, Bytes) are no
// evidence either way.
inline std::vector<std::string> ForeignWords(TLanguage Expected, const std::string& Text) {
  static const std::set<std::string> german = {
      "der",     "die",        "das",         "und",         "nicht",    "ist",         "wird",
      "von",     "fehler",     "aufgetreten", "erfolgreich", "geflasht", "abgebrochen", "bitte",
      "keine",   "abbild",     "abbilddatei", "datei",       "einander", "warte",       "anfrage",
      "ort",     "art",        "antwortete",  "trotzdem",    "schreibt", "gibt",        "neu",
      "starten", "noch",       "soll",        "werden",      "ihres",    "aktuell",     "abbrechen",
      "ja",      "nein",       "diesen",      "hat",         "muss",     "sein",        "nur",
      "zugriff", "verweigert", "belegt",      "geschrieben", "flashen",  "erneut",      "oder",
      "ohne",    "verlassen",  "beendet",     "prüfen",      "kabel",    "mehr",        "nachdem"};
  static const std::set<std::string> english = {
      "the",          "of",      "and",     "not",     "is",        "was",     "occurred", "flashed",
      "successfully", "please",  "waiting", "request", "blocks",    "image",   "file",     "must",
      "exclude",      "each",    "other",   "has",     "which",     "anyway",  "stopped",  "answering",
      "acknowledged", "place",   "noise",   "see",     "cancelled", "restart", "yes",      "cancel",
      "confirmation", "abort",   "still",   "going",   "aborted",   "stays",   "again",    "write",
      "your",         "current", "does",    "exist",   "only",      "such",    "check",    "cable",
      "power",        "left",    "without", "writing", "stopped",   "given",   "twice",    "unknown",
      "option",       "needs",   "value",   "answer",  "from",      "with",    "after"};
  const std::set<std::string>& foreign = Expected == TLanguage::lgGerman ? english : german;
  std::vector<std::string> found;
  std::string token;
  const auto judge = [&](std::string Word) {
    if (Word.empty() || Word[0] == '/' || Word[0] == '-' || Word.find("://") != std::string::npos) return;
    std::string word;
    const auto flush = [&] {
      std::string lower = word;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (foreign.count(lower) != 0) found.push_back(word);
      word.clear();
    };
    for (const char c : Word) {
      if (std::isalpha(static_cast<unsigned char>(c)) != 0 || (static_cast<unsigned char>(c) & 0x80) != 0) {
        word += c;
      } else {
        flush();
      }
    }
    flush();
    if (Expected == TLanguage::lgEnglish)
      for (const char* letter : {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü"})
        if (Word.find(letter) != std::string::npos) found.push_back(Word);
  };
  for (const char c : Text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      judge(token);
      token.clear();
    } else {
      token += c;
    }
  }
  judge(token);
  return found;
}

}  // namespace quorlix::test
