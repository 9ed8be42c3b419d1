/*
 * Implements Event's overlap test, the in-place meeting order and the filter keeping timed
 * meetings.
 */
#include "cal/event.h"

#include <algorithm>

namespace cal {

bool Event::Overlaps(const base::Time& from, const base::Time& to) const {
  // Ranged meetings overlap only with open ends, so one ending exactly at from or starting at to
  // is outside.
  if (End > Start) return Start < to && End > from;
  return Start >= from && Start < to;
}

void Sort(std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    // Returning a.AllDay sorts all-day meetings before timed ones.
    if (a.AllDay != b.AllDay) return a.AllDay;
    if (a.Start != b.Start) return a.Start < b.Start;
    return a.Title < b.Title;
  });
}

std::vector<Event> Meetings(const std::vector<Event>& events) {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (!e.AllDay) out.push_back(e);
  }
  return out;
}

}  // namespace cal
