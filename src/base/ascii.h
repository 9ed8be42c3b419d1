// absl's ASCII helpers for std::string_view text. Debian builds Abseil with its own string_view
// type, so these adapters let the rest of the code keep std::string_view and still leave the
// work to absl.
#pragma once

#include <string>
#include <string_view>

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/string_view.h>

namespace base {

inline absl::string_view ToAbsl(std::string_view s) { return {s.data(), s.size()}; }

// Without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
inline std::string_view StripAsciiWhitespace(std::string_view s) {
  const absl::string_view t = absl::StripAsciiWhitespace(ToAbsl(s));
  return {t.data(), t.size()};
}

// Equal but for the case of ASCII letters: names and keywords of feeds and settings.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return absl::EqualsIgnoreCase(ToAbsl(a), ToAbsl(b));
}
inline bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return absl::StartsWithIgnoreCase(ToAbsl(s), ToAbsl(prefix));
}

inline std::string AsciiStrToUpper(std::string_view s) { return absl::AsciiStrToUpper(ToAbsl(s)); }
inline std::string AsciiStrToLower(std::string_view s) { return absl::AsciiStrToLower(ToAbsl(s)); }

}  // namespace base
