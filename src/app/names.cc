/*
 * Formats a time as a weekday, month and day, and steps to month starts; both read the civil date
 * in the time's own zone.
 */
#include "app/names.h"

#include <fmt/format.h>

#include "cal/days.h"

namespace app {

std::string LongDate(const base::Time& t) {
  absl::CivilDay d = t.Day();
  return fmt::format("{}, {} {}", WeekdayName(static_cast<int>(cal::WeekdayOf(t))),
                     MonthName(d.month()), d.day());
}

base::Time FirstOfMonth(const base::Time& t, int monthsLater) {
  // Civil month arithmetic carries across years: December + 1 is January of the next year.
  absl::CivilMonth m = absl::CivilMonth(t.Civil()) + monthsLater;
  return base::Time::FromCivil(absl::CivilSecond(m), t.Zone());
}

}  // namespace app
