// Dates as the screens print and step them: English names of weekdays and months, month starts.
#pragma once

#include <string>

#include "base/date_text.h"
#include "base/time.h"

namespace app {

// The names and the clock the notebook prints too, so screen and paper read alike.
using base::ClockTime;
using base::MonthName;
using base::WeekdayName;

// "Monday, March 2": the date of t in t's zone.
std::string LongDate(const base::Time& t);

// 00:00 of the first day of t's month moved by `monthsLater` months, in t's zone.
base::Time FirstOfMonth(const base::Time& t, int monthsLater = 0);

}  // namespace app
