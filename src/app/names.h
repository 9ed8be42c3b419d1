// English names of weekdays and months as the screens print them.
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

}  // namespace app
