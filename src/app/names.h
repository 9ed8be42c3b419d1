// Dates as the screens print and step them: English names of weekdays and months, month starts.
#pragma once

#include <string>

#include "base/time.h"

namespace app {

// Weekday 0 = Sunday ... 6 = Saturday.
const char* WeekdayName(int weekday);
// Month 1 = January ... 12 = December.
const char* MonthName(int month);

// "Monday, March 2": the date of t in t's zone.
std::string LongDate(const base::Time& t);
// "HH:MM" in t's zone.
std::string ClockTime(const base::Time& t);

// 00:00 of the first day of t's month moved by `monthsLater` months, in t's zone.
base::Time FirstOfMonth(const base::Time& t, int monthsLater = 0);

}  // namespace app
