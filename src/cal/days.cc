/*
 * Civil-calendar helpers for days and weeks, grouping of meetings by day, and the year
 * fingerprint. DayStart and AddDays work on absl civil days and return local midnights, so month
 * ends and clock changes need no special care; WeekStart, OnDay and ByDay are built on them.
 * Fingerprint filters a year's meetings and feeds each to FingerprintHash, which folds formatted
 * fields byte by byte into one 64-bit value.
 */
#include "cal/days.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace cal {

base::Time DayStart(const base::Time& t, const absl::TimeZone& zone) {
  // The date is taken in zone, not in t's own zone: 02:00 UTC on 2 March is 21:00 on 1 March at
  // UTC-5, giving 1 March.
  absl::CivilDay day = absl::ToCivilDay(t.at(), zone);
  return base::Time::FromCivil(absl::CivilSecond(day), zone);
}

base::Time AddDays(const base::Time& t, int n) {
  // Civil-day arithmetic drops the time of day and crosses month and year ends: 31 Jan 10:15 plus
  // 1 is 1 Feb 00:00.
  absl::CivilDay day = t.Day() + n;
  return base::Time::FromCivil(absl::CivilSecond(day), t.Zone());
}

Weekday WeekdayOf(const base::Time& t) {
  // absl numbers weekdays from Monday = 0.
  int w = (static_cast<int>(absl::GetWeekday(t.Day())) + 1) % 7;
  return static_cast<Weekday>(w);
}

base::Time WeekStart(const base::Time& t, Weekday first) {
  // Days since the last `first`: a Sunday with first Monday gives (0 - 1 + 7) % 7 = 6 days back.
  int back = (static_cast<int>(WeekdayOf(t)) - static_cast<int>(first) + 7) % 7;
  return AddDays(t, -back);
}

std::vector<Event> OnDay(const std::vector<Event>& events, const base::Time& day) {
  base::Time from = DayStart(day, day.Zone());
  base::Time to = AddDays(from, 1);
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.Overlaps(from, to)) out.push_back(e);
  }
  Sort(out);
  return out;
}

std::vector<std::vector<Event>> ByDay(const std::vector<Event>& events, const base::Time& start,
                                      int n) {
  // n <= 0 yields an empty vector rather than a negative size.
  std::vector<std::vector<Event>> lists(n > 0 ? n : 0);
  if (n <= 0) return lists;
  base::Time end = AddDays(start, n);
  for (const Event& e : events) {
    if (!e.Overlaps(start, end)) continue;
    base::Time d = DayStart(e.Start, start.Zone());
    // A meeting that began before the run is filed from its first day.
    if (d < start) d = start;
    while (d < end) {
      base::Time next = AddDays(d, 1);
      // Stops once the meeting no longer touches the day, so a meeting ending exactly at midnight
      // is not listed on the next day.
      if (!e.Overlaps(d, next)) break;
      // Rounded day count, so 23- and 25-hour days still land on the right list.
      double days = absl::ToDoubleHours(d - start) / 24 + 0.5;
      // After a 23-hour day, d - start is 23 hours: 23 / 24 + 0.5 = 1.46, index 1; after a 25-hour
      // one, 49 hours gives 2.54, index 2.
      int index = static_cast<int>(std::floor(days));
      if (index >= 0 && index < n) lists[index].push_back(e);
      d = next;
    }
  }
  for (auto& list : lists) Sort(list);
  return lists;
}

std::string Fingerprint(const std::vector<Event>& events, int year, const absl::TimeZone& zone) {
  // The year runs from local 1 January midnight to the next, half-open, so a meeting starting at
  // the next year's midnight is left out.
  base::Time from = base::Time::FromCivil(absl::CivilSecond(year, 1, 1, 0, 0, 0), zone);
  base::Time to = base::Time::FromCivil(absl::CivilSecond(year + 1, 1, 1, 0, 0, 0), zone);
  FingerprintHash h;
  for (const Event& e : events) {
    if (e.Overlaps(from, to)) h.Add(e);
  }
  return h.Hex();
}

void FingerprintHash::Bytes(std::string_view b) {
  for (unsigned char c : b) {
    h_ ^= c;
    // Each byte is XORed in, then the value multiplied; unsigned wraparound keeps it within 64
    // bits.
    h_ *= 0x100000001b3ULL;
  }
}

// The line "title|start|end|all-day|source\n" of each meeting, hashed as it is produced: at
// 200,000 meetings formatting each line first costs more than the hash.
void FingerprintHash::Add(const Event& e) {
  // 24 characters hold any 64-bit number with its sign.
  char num[24];
  Bytes(e.Title);
  Bytes("|");
  auto r = std::to_chars(num, num + sizeof num, e.Start.Unix());
  Bytes(std::string_view(num, r.ptr - num));
  Bytes("|");
  r = std::to_chars(num, num + sizeof num, e.End.Unix());
  Bytes(std::string_view(num, r.ptr - num));
  Bytes(e.AllDay ? "|true|" : "|false|");
  Bytes(e.Source);
  Bytes("\n");
}

// Lower-case hex without zero padding, so a value with leading zero nibbles gives fewer than 16
// digits.
std::string FingerprintHash::Hex() const { return fmt::format("{:x}", h_); }

}  // namespace cal
