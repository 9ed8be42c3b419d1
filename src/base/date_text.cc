/*
 * Turns weekday numbers, month numbers and times into English names and "HH:MM" text, wrapping
 * out-of-range numbers back into the tables' range.
 */
#include "base/date_text.h"

#include <fmt/format.h>

namespace base {

const char* WeekdayName(int weekday) {
  static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  // 0 is Sunday; negative values wrap, so -1 gives Saturday.
  return kNames[((weekday % 7) + 7) % 7];
}

const char* MonthName(int month) {
  static const char* const kNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
  // 1 is January; 13 gives January and 0 gives December.
  return kNames[((month - 1) % 12 + 12) % 12];
}

std::string ClockTime(const Time& t) {
  const absl::CivilSecond s = t.Civil();
  return fmt::format("{:02d}:{:02d}", s.hour(), s.minute());
}

std::string ClockTime(int minutes) {
  constexpr int kDay = 24 * 60;
  // Minutes wrap into one day: 1500 gives "01:00" and -30 gives "23:30".
  const int m = ((minutes % kDay) + kDay) % kDay;
  return fmt::format("{:02d}:{:02d}", m / 60, m % 60);
}

}  // namespace base
