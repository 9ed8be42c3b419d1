// How dates and times read on the screens and in the notebook: English weekday and month names
// and the 24-hour clock.
#pragma once

#include <string>

#include "base/time.h"

namespace base {

// Weekday 0 = Sunday ... 6 = Saturday; other numbers wrap around the week.
const char* WeekdayName(int weekday);
// Month 1 = January ... 12 = December; other numbers wrap around the year.
const char* MonthName(int month);

// "09:05": the time of day of t in t's zone (not converted to any other).
std::string ClockTime(const Time& t);
// "09:05" for a count of minutes after midnight; a count past one day wraps to the next.
std::string ClockTime(int minutes);

}  // namespace base
