// Meetings for tests: a title (also used as the ID) and a span.
#pragma once

#include <string>
#include <utility>

#include "cal/event.h"

namespace cal::testing {

inline Event Ev(std::string title, base::Time start, base::Time end, bool allDay = false) {
  Event e;
  e.ID = title;
  e.Title = std::move(title);
  e.Start = start;
  e.End = end;
  e.AllDay = allDay;
  return e;
}

}  // namespace cal::testing
