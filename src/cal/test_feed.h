// Feeds for tests: hand-written VEVENT lines wrapped in a calendar.
#pragma once

#include <string>

namespace cal::testing {

// A feed with one VCALENDAR around `body` (lines separated by \n, written with CR LF as feeds
// write them).
inline std::string Feed(const std::string& body) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  size_t i = 0;
  while (i < body.size()) {
    size_t j = body.find('\n', i);
    if (j == std::string::npos) j = body.size();
    out += body.substr(i, j - i) + "\r\n";
    i = j + 1;
  }
  return out + "END:VCALENDAR\r\n";
}

}  // namespace cal::testing
