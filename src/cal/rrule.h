// Recurrence rules: the subset of RRULE that calendar services write for ordinary meetings
// (daily, weekly, monthly, yearly; interval, count, until, weekdays with ordinals, month days,
// months), expanded as wall-clock times in the zone of the meeting's start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/time.h>

#include "base/error.h"
#include "base/time.h"

namespace cal {

// One BYDAY entry: ordinal n (0 every such weekday, k the k-th, -k the k-th from the end) and
// weekday wd (Sunday 0 ... Saturday 6).
struct wdOrd {
  int n = 0;
  int wd = 0;
  friend bool operator==(const wdOrd&, const wdOrd&) = default;
};

struct rrule {
  std::string freq;  // "DAILY", "WEEKLY", "MONTHLY" or "YEARLY"
  int64_t interval = 1;
  int64_t count = 0;  // 0 or less: no limit
  base::Time until;   // last allowed start, when hasUntil
  bool hasUntil = false;
  std::vector<wdOrd> byDay;
  std::vector<int64_t> byMonthDay;  // as written: may be negative, zero or too large
  std::vector<int> byMonth;         // 1..12
  std::vector<int> bySetPos;        // MONTHLY and YEARLY: positions kept in each period

  // Calls f with each occurrence start from `start` on, ascending, until f returns false, the
  // rule ends (COUNT, UNTIL) or 20000 periods have been made. Occurrences keep the wall-clock
  // time of `start` in its zone. COUNT counts every occurrence from the start, also those f
  // skips.
  void expand(const base::Time& start, const std::function<bool(const base::Time&)>& f) const;

  // The days of month `month` of `year` this rule selects (ascending, distinct); `day` is the
  // start's day of month, used when the rule names no days. With both month days and
  // weekdays, a day must match both (every Friday the 13th).
  std::vector<int> monthDays(int64_t year, int month, int day) const;
};

// Reads an RRULE value. BYSETPOS keeps, in each month (MONTHLY) or year (YEARLY), only the
// candidates at the given positions (1-based, negative from the end). Unknown parts are ignored; only a missing or unsupported FREQ fails
// ("unsupported FREQ %q"). An UNTIL without "Z" is read in `zone`.
base::Result<rrule> parseRRule(std::string_view text, const absl::TimeZone& zone);

// Number of days of a month (1..12).
int daysIn(int64_t year, int month);

// Sorted ascending with repeats dropped.
std::vector<int> dedupe(std::vector<int> values);

}  // namespace cal
