// Days, weeks, grouping of meetings by day and the year fingerprint. A day runs from local
// midnight to the next local midnight, so days around a clock change last 23 or 25 hours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/time.h>

#include "base/time.h"
#include "cal/event.h"

namespace cal {

enum class Weekday { kSunday = 0, kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday };

// 00:00 of t's date as seen in `zone`, expressed in `zone`.
base::Time DayStart(const base::Time& t, const absl::TimeZone& zone);

// 00:00 of the date n days after t's date (n may be negative), in t's own zone.
base::Time AddDays(const base::Time& t, int n);

// Weekday of t in its own zone.
Weekday WeekdayOf(const base::Time& t);

// The day start of the week containing t that begins on `first`.
base::Time WeekStart(const base::Time& t, Weekday first);

// The meetings touching the day of `day` (in day's own zone), in meeting order.
std::vector<Event> OnDay(const std::vector<Event>& events, const base::Time& day);

// n lists, one per day from `start` (a day start), each in meeting order. A meeting is listed on
// every day of the run it touches.
std::vector<std::vector<Event>> ByDay(const std::vector<Event>& events, const base::Time& start,
                                      int n);

// A hash of the meetings touching `year` in `zone` (title, start, end, all-day, source), to tell
// whether a notebook built from them is out of date. Depends on the list's order.
std::string Fingerprint(const std::vector<Event>& events, int year, const absl::TimeZone& zone);

// The same hash fed one meeting at a time, for lists that are not held in one vector.
class FingerprintHash {
 public:
  void Add(const Event& e);
  std::string Hex() const;

 private:
  void Bytes(std::string_view b);
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace cal
