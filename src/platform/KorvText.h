// The language of everything a person reads: English as the code writes it,
// German from the catalogue compiled into the program. The communication log,
// the trace file and machine-read values never go through here.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorlix {

enum class TLanguage { lgEnglish, lgGerman };

// The language the environment asks for, read as Qt reads it: the list in
// LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is set. The
// first entry that names German or English decides; C, POSIX, nothing set
// or only languages we do not have give English. Lookup returns a variable's
// value, empty when unset.
TLanguage LanguageFromEnvironment(std::string (*Lookup)(const char* Name) = nullptr);
// "de" or "en" (as given to --lang); nothing for any other name.
std::optional<TLanguage> LanguageNamed(std::string_view Name);

// Chooses the language for the rest of the program's run. Call it before
// the first text is made.
void SetLanguage(TLanguage Language);
TLanguage Language();

// Source in Context, in the chosen language (the source itself in English).
// Literal arguments are what lupdate collects into the catalogues.
std::string Tr(const char* Context, const char* Source);

// A text named before it is shown; QT_TRANSLATE_NOOP marks it for lupdate.
struct TText {
  const char* Context;
  const char* Source;
  std::string Text() const { return Tr(Context, Source); }
  operator std::string() const { return Text(); }
  friend bool operator==(const std::string& Shown, const TText& Named) { return Shown == Named.Text(); }
};

// Pattern with %1, %2, ... replaced in one pass: a value that holds "%2"
// stays as it is, and a translation may put the values in another order.
std::string FillText(const std::string& Pattern, const std::vector<std::string>& Values);

namespace detail {
inline std::string FillValue(const std::string& Value) {
  return Value;
}
inline std::string FillValue(const char* Value) {
  return Value;
}
inline std::string FillValue(std::string_view Value) {
  return std::string(Value);
}
template <typename T>
std::string FillValue(T Value) requires std::is_integral_v<T> {
  return std::to_string(Value);
}
}  // namespace detail

template <typename... TValues>
std::string Fill(const std::string& Pattern, const TValues&... Values) {
  return FillText(Pattern, {detail::FillValue(Values)...});
}

// printf's formatting into a string, for the fixed-width fields of the
// messages ("%4.4x", " %2d.%2d "); at most 127 characters.
template <typename... TArgs>
std::string Printf(const char* Format, TArgs... Args) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, Format, Args...);
  return std::string(
      buffer, length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

}  // namespace quorlix
