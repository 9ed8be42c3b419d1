// Recurrence rules (RRULE) in full: every frequency from YEARLY down to SECONDLY with INTERVAL,
// COUNT, UNTIL, WKST and every BYxxx part (BYMONTH, BYWEEKNO, BYYEARDAY, BYMONTHDAY, BYDAY with
// ordinals, BYHOUR, BYMINUTE, BYSECOND, BYSETPOS), expanded as wall-clock times in the zone of
// the meeting's start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/civil_time.h>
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

// The expansion work a whole feed may cost: periods and candidates of all its rules together,
// and a moment after which no more is done (a sync's deadline). Hostile feeds of thousands of
// minutely rules would otherwise hold a sync, or the start, for minutes.
class ExpandBudget {
 public:
  explicit ExpandBudget(int64_t work, absl::Time deadline = absl::InfiniteFuture())
      : left_(work), deadline_(deadline) {}
  // Takes `n` units of work: false once the work or the time has run out, and from then on.
  bool Spend(int64_t n);
  bool Exhausted() const { return exhausted_; }

 private:
  int64_t left_;
  absl::Time deadline_;
  int64_t untilClock_ = 0;  // units left before the clock is read again
  bool exhausted_ = false;
};

// Where an expansion may stop or begin early.
struct ExpandLimits {
  // No period beginning at or after it is made.
  absl::Time notAfter = absl::InfiniteFuture();
  // Occurrences before it need not be offered: the expansion may jump over them.
  absl::Time notBefore = absl::InfinitePast();
  // An EXDATE removes the start. A start the rule itself would not make then takes no place in
  // COUNT (Apple writes COUNT=1 with a start off the rule's days, excluded, for "the rule's
  // first day").
  bool startExcluded = false;
  ExpandBudget* budget = nullptr;  // shared by the rules of a feed; none: no bound of its own
};

struct rrule {
  // "YEARLY", "MONTHLY", "WEEKLY", "DAILY", "HOURLY", "MINUTELY" or "SECONDLY".
  std::string freq;
  int64_t interval = 1;
  int64_t count = 0;  // 0 or less: no limit
  base::Time until;   // last allowed start, when hasUntil
  bool hasUntil = false;
  // UNTIL was a date or a local date-time: its wall-clock time is read again in the start's zone.
  bool untilLocal = false;
  // For an all-day series: the last allowed date on the expansion's clock, in place of `until`.
  std::optional<absl::CivilDay> untilDay;
  int wkst = 1;  // first day of the week (Sunday 0 ... Saturday 6), Monday unless WKST says
  std::vector<wdOrd> byDay;
  std::vector<int64_t> byMonthDay;  // as written: may be negative, zero or too large
  std::vector<int> byMonth;         // 1..12
  std::vector<int> bySetPos;   // positions kept in each period (1-based, negative from the end)
  std::vector<int> byYearDay;  // +-1..366
  std::vector<int> byWeekNo;   // +-1..53
  std::vector<int> byHour;     // 0..23
  std::vector<int> byMinute;   // 0..59
  std::vector<int> bySecond;   // 0..60 (60 reads as 59: the zone library has no leap seconds)

  // Calls f with each occurrence start, ascending, until f returns false, the rule ends (COUNT,
  // UNTIL), a period begins at or after `notAfter`, or the work is bounded: 20,000 periods
  // without a window end, else the budget (and at most 2,000,000 candidates per rule). The
  // start itself is always the first occurrence. Occurrences keep the wall-clock time of
  // `start` in its zone. COUNT counts every occurrence from the start, also those f skips or
  // the expansion jumps over.
  void expand(const base::Time& start, const std::function<bool(const base::Time&)>& f,
              absl::Time notAfter = absl::InfiniteFuture()) const {
    expand(start, f, ExpandLimits{.notAfter = notAfter});
  }
  // The same with a window start: periods that end before `limits.notBefore` are jumped over
  // arithmetically rather than walked (with COUNT only where every period makes the same number
  // of occurrences; other COUNT rules are walked from their start, within the budget).
  void expand(const base::Time& start, const std::function<bool(const base::Time&)>& f,
              const ExpandLimits& limits) const;

  // The days of month `month` of `year` a MONTHLY rule selects (ascending, distinct); `day` is
  // the start's day of month, used when the rule names no days. With both month days and
  // weekdays, a day must match both (every Friday the 13th).
  std::vector<int> monthDays(int64_t year, int month, int day) const;
};

// Reads an RRULE value. Unknown parts and unreadable values are ignored; only a missing or
// unknown FREQ fails ("unsupported FREQ %q"). An UNTIL without "Z" is read in `zone`.
base::Result<rrule> parseRRule(std::string_view text, const absl::TimeZone& zone);

// Number of days of a month (1..12).
int daysIn(int64_t year, int month);

// Sorted ascending with repeats dropped.
std::vector<int> dedupe(std::vector<int> values);

}  // namespace cal
