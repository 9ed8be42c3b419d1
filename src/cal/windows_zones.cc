// Zone names that Windows calendar servers (Outlook, Exchange, Office 365) write in TZID, with
// the database zone each stands for. The table is generated from CLDR by
// scripts/gen-windows-zones.

#include <algorithm>
#include <iterator>

#include "cal/ics_internal.h"
#include "cal/vtimezone.h"

namespace cal::detail {
namespace {

struct Row {
  std::string_view windows;
  const char* zone;
};

// Sorted by Windows name for binary search.
constexpr Row kRows[] = {
#include "cal/windows_zones_data.inc"
};

static_assert(std::is_sorted(std::begin(kRows), std::end(kRows),
                             [](const Row& a, const Row& b) { return a.windows < b.windows; }));

}  // namespace

const char* WindowsZone(std::string_view name) {
  auto it = std::lower_bound(std::begin(kRows), std::end(kRows), name,
                             [](const Row& r, std::string_view n) { return r.windows < n; });
  if (it == std::end(kRows) || it->windows != name) return nullptr;
  return it->zone;
}

const std::vector<std::string>& WindowsZoneTargets() {
  static const std::vector<std::string> kTargets = [] {
    std::vector<std::string> out;
    for (const Row& r : kRows) {
      if (std::find(out.begin(), out.end(), r.zone) == out.end()) out.emplace_back(r.zone);
    }
    return out;
  }();
  return kTargets;
}

}  // namespace cal::detail
