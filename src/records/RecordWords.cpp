// The outcomes and reasons as stored and as shown. The records layer keeps
// its own list because it sits below the run that makes them; a word added
// to the run and not here is still stored and listed, only untranslated and
// not accepted by --outcome.
#include "RecordWords.h"

#include <algorithm>

#include "KorvText.h"

namespace quorlix {

namespace {

// The order here is the column order of the summary table and CSV, so moving an entry changes the
// layout scripts read. QT_TRANSLATE_NOOP only marks a literal for translation and yields it
// unchanged, which is why Source can serve as the stored word.
const std::vector<TText>& OutcomeTexts() {
  static const std::vector<TText> texts = {
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "written")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "already-current")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "not-written")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "device-error")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "time-out")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "failed")},
      {"RecordOutcome", QT_TRANSLATE_NOOP("RecordOutcome", "unknown")},
  };
  return texts;
}

// Some words, such as "device-error", are outcomes too. The separate RecordReason context lets
// them be translated differently here.
const std::vector<TText>& ReasonTexts() {
  static const std::vector<TText> texts = {
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "written")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "unconfirmed")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "already-current")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "not-newer")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "cancelled")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "unknown-variant")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "device-left")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "device-error")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "guard-time-out")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "port-missing")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "permission")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "port-busy")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "not-a-port")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "port-error")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "no-answer")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "silent-during-blocks")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "repeats-exhausted")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "link-failed")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "network")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "dial-failed")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "image-file")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "interrupted")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "window-closed")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "not-started")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "interrupted-after-write")},
      {"RecordReason", QT_TRANSLATE_NOOP("RecordReason", "ended-unexpectedly")},
  };
  return texts;
}

// Takes Source, the untranslated word, so the result does not depend on the language and can be
// kept for the whole run.
std::vector<std::string> Words(const std::vector<TText>& Texts) {
  std::vector<std::string> words;
  for (const TText& text : Texts) words.emplace_back(text.Source);
  return words;
}

// The translation is fetched at each call, not stored with the lists. A word that is not listed
// comes back as it is, which also lets the summary's "-" group pass through.
std::string Shown(const std::vector<TText>& Texts, const std::string& Word) {
  const auto found =
      std::find_if(Texts.begin(), Texts.end(), [&](const TText& Text) { return Word == Text.Source; });
  return found == Texts.end() ? Word : found->Text();
}

}  // namespace

// Built once on first use, then returned by reference to a static that stays valid until the
// program ends. The summary uses these words both as map keys and as columns, so both follow from
// this one list.
const std::vector<std::string>& RecordOutcomes() {
  static const std::vector<std::string> words = Words(OutcomeTexts());
  return words;
}

// Derived from the same list that ReasonShown searches, so a reason added there is both listed and
// translatable without a second edit.
const std::vector<std::string>& RecordReasons() {
  static const std::vector<std::string> words = Words(ReasonTexts());
  return words;
}

// Searches outcomes alone: "time-out" is found here, while ReasonShown would return it
// untranslated because it is not a listed reason.
std::string OutcomeShown(const std::string& Word) {
  return Shown(OutcomeTexts(), Word);
}

// For display only. The CSV and JSON writers must keep the stored word and do not call this.
std::string ReasonShown(const std::string& Word) {
  return Shown(ReasonTexts(), Word);
}

}  // namespace quorlix
