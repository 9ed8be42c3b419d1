// parseRRule and expansion on arbitrary rule text: occurrences must ascend and stay bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cal/rrule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const absl::TimeZone kZone = *base::LoadZone("Europe/Berlin");
  static const base::Time start =
      base::Time::FromCivil(absl::CivilSecond(2026, 3, 29, 2, 30, 0), kZone);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rule = cal::parseRRule(text, kZone);
  if (!rule) return 0;
  base::Time prev;
  int n = 0;
  // Readers stop at the end of their window; a century stands for it here.
  static const absl::Time kHorizon = start.at() + absl::Hours(24 * 365 * 100);
  rule->expand(
      start,
      [&](const base::Time& t) {
        if (n > 0 && !(prev < t)) __builtin_trap();  // strictly ascending
        if (t < start) __builtin_trap();
        if (n == 0 && t != start) __builtin_trap();  // the start comes first
        prev = t;
        return ++n < 2000;
      },
      kHorizon);
  // Jumping to a window years after the start, within a budget: still ascending, the start
  // first.
  cal::ExpandBudget budget(200'000);
  n = 0;
  rule->expand(
      start,
      [&](const base::Time& t) {
        if (n > 0 && !(prev < t)) __builtin_trap();
        if (n == 0 && t != start) __builtin_trap();
        prev = t;
        return ++n < 2000;
      },
      cal::ExpandLimits{.notAfter = kHorizon,
                        .notBefore = start.at() + absl::Hours(24 * 365 * 7),
                        .budget = &budget});
  return 0;
}
