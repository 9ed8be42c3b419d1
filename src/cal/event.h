// The meeting record and meeting order.
#pragma once

#include <string>
#include <vector>

#include "base/time.h"

namespace cal {

// One meeting occurrence. Feed meetings carry the feed's UID + "@" + start in Unix seconds as
// their ID; local meetings "local-" + 16 hex digits.
struct Event {
  std::string ID;
  std::string Title;
  base::Time Start;  // in the store's zone, or the feed's named zone for TZID times
  base::Time End;    // same zone as Start; may equal Start
  bool AllDay = false;
  std::string Location;
  std::string Source;  // linked calendar's name, or "Local"

  // Made on the tablet rather than taken from a feed.
  bool Local() const { return Source == "Local"; }

  // Whether the meeting touches the half-open span [from, to). A meeting whose End is not after
  // its Start counts as a point in time at Start.
  bool Overlaps(const base::Time& from, const base::Time& to) const;
};

// Puts meetings into meeting order, in place and stably: all-day first, then earlier Start, then
// Title by byte comparison.
void Sort(std::vector<Event>& events);

// The timed (not all-day) meetings of a list, in list order.
std::vector<Event> Meetings(const std::vector<Event>& events);

}  // namespace cal
