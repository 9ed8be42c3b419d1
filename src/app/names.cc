#include "app/names.h"

#include <fmt/format.h>

#include "cal/days.h"

namespace app {

const char* WeekdayName(int weekday) {
  static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  return kNames[((weekday % 7) + 7) % 7];
}

const char* MonthName(int month) {
  static const char* const kNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
  return kNames[((month - 1) % 12 + 12) % 12];
}

std::string LongDate(const base::Time& t) {
  absl::CivilDay d = t.Day();
  return fmt::format("{}, {} {}", WeekdayName(static_cast<int>(cal::WeekdayOf(t))),
                     MonthName(d.month()), d.day());
}

std::string ClockTime(const base::Time& t) {
  absl::CivilSecond s = t.Civil();
  return fmt::format("{:02d}:{:02d}", s.hour(), s.minute());
}

base::Time FirstOfMonth(const base::Time& t, int monthsLater) {
  absl::CivilMonth m = absl::CivilMonth(t.Civil()) + monthsLater;
  return base::Time::FromCivil(absl::CivilSecond(m), t.zone());
}

}  // namespace app
