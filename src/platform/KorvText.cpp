// The language choice and the German catalogue (translations/quorlix_de.ts,
// compiled by lrelease into the program's resources).
#include "KorvText.h"

#include <QTranslator>
#include <cstdlib>
#include <memory>

// The catalogue is compiled into the static library quorlix_translations;
// this reference keeps the linker from dropping it.
static void QuorlixInitTranslations() {
  // The macro declares a function that lives in the global namespace; expanded inside quorlix it
  // would refer to one that does not exist.
  Q_INIT_RESOURCE(translations);
}

namespace quorlix {

namespace {

TLanguage Chosen = TLanguage::lgEnglish;
// Null while English is chosen and also when loading failed; Tr then hands back the source text.
std::unique_ptr<QTranslator> Catalogue;

std::string FromEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  return value == nullptr ? std::string() : std::string(value);
}

// A locale name as the environment writes it: language[_TERRITORY][.codeset][@modifier].
std::optional<TLanguage> LanguageOfLocale(std::string_view Locale) {
  // "de_AT.UTF-8" and "de-AT" both give "de"; without a separator the whole name is compared. Case
  // counts: "DE" is not known.
  const std::string_view language = Locale.substr(0, Locale.find_first_of("_.@-"));
  if (language == "C" || language == "POSIX" || language == "en") return TLanguage::lgEnglish;
  if (language == "de") return TLanguage::lgGerman;
  return std::nullopt;
}

}  // namespace

TLanguage LanguageFromEnvironment(std::string (*Lookup)(const char* Name)) {
  if (Lookup == nullptr) Lookup = FromEnvironment;
  std::string list = Lookup("LANGUAGE");
  if (list.empty()) {
    // A variable set to an empty value counts as unset, so the search goes on to the next one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      list = Lookup(name);
      if (!list.empty()) break;
    }
  }
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    // "fr:de_DE:en" gives German: "fr" is unknown and passed over, "de_DE" decides, and "en" is
    // not looked at. Empty entries are passed over too.
    if (const auto language = LanguageOfLocale(rest.substr(0, colon))) return *language;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return TLanguage::lgEnglish;
}

std::optional<TLanguage> LanguageNamed(std::string_view Name) {
  if (Name == "de") return TLanguage::lgGerman;
  if (Name == "en") return TLanguage::lgEnglish;
  return std::nullopt;
}

void SetLanguage(TLanguage Language) {
  Chosen = Language;
  // The old catalogue goes before the new one is tried, so a failed load leaves the source texts
  // while Language() still reports German.
  Catalogue.reset();
  if (Language != TLanguage::lgGerman) return;
  QuorlixInitTranslations();
  auto catalogue = std::make_unique<QTranslator>();
  if (catalogue->load(QStringLiteral(":/i18n/quorlix_de.qm"))) Catalogue = std::move(catalogue);
}

TLanguage Language() {
  return Chosen;
}

std::string Tr(const char* Context, const char* Source) {
  if (Catalogue) {
    const QString text = Catalogue->translate(Context, Source);
    // A null result means the catalogue has no entry for this text, unlike one that is merely
    // empty.
    if (!text.isNull()) return text.toStdString();
  }
  return Source;
}

std::string FillText(const std::string& Pattern, const std::vector<std::string>& Values) {
  std::string text;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] == '%') {
      // %1 to %99, as Qt numbers its places.
      std::size_t end = i + 1;
      std::size_t number = 0;
      // Two digits at most: "%123" is place 12 followed by a literal 3.
      while (end < Pattern.size() && end < i + 3 && Pattern[end] >= '0' && Pattern[end] <= '9')
        number = number * 10 + static_cast<std::size_t>(Pattern[end++] - '0');
      // "%0", a lone "%" or a number beyond the values stays in the text as written.
      if (number >= 1 && number <= Values.size()) {
        text += Values[number - 1];
        // The loop's own increment then lands on the first character after the number.
        i = end - 1;
        continue;
      }
    }
    text += Pattern[i];
  }
  return text;
}

}  // namespace quorlix
