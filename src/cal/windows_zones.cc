// Zone names that Windows calendar servers write in TZID, with the database zone each stands for.

#include <algorithm>
#include <iterator>

#include "cal/ics_internal.h"

namespace cal::detail {
namespace {

struct Row {
  std::string_view windows;
  const char* zone;
};

// Sorted by Windows name for binary search.
constexpr Row kRows[] = {
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"Canada Central Standard Time", "America/Regina"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Central Standard Time", "America/Chicago"},
    {"China Standard Time", "Asia/Shanghai"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"Eastern Standard Time", "America/Toronto"},
    {"FLE Standard Time", "Europe/Kyiv"},
    {"GMT Standard Time", "Europe/London"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"India Standard Time", "Asia/Kolkata"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Mountain Standard Time", "America/Edmonton"},
    {"Newfoundland Standard Time", "America/St_Johns"},
    {"Pacific Standard Time", "America/Vancouver"},
    {"Romance Standard Time", "Europe/Paris"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"US Mountain Standard Time", "America/Phoenix"},
    {"UTC", "UTC"},
    {"W. Europe Standard Time", "Europe/Berlin"},
};

static_assert(std::is_sorted(std::begin(kRows), std::end(kRows),
                             [](const Row& a, const Row& b) { return a.windows < b.windows; }));

}  // namespace

const char* windowsZone(std::string_view name) {
  auto it = std::lower_bound(std::begin(kRows), std::end(kRows), name,
                             [](const Row& r, std::string_view n) { return r.windows < n; });
  if (it == std::end(kRows) || it->windows != name) return nullptr;
  return it->zone;
}

}  // namespace cal::detail
