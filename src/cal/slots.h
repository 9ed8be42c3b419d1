// Questions about a day's slot assignment (Store::Slots makes it; see slots.cc).
#pragma once

#include <string_view>
#include <vector>

#include "cal/event.h"
#include "cal/records.h"

namespace cal {

// Whether meeting `id` has no slot in `held` (the assignment Store::Slots returned for
// `meetings`, in the order given, and `n` slots) because meetings placed earlier kept theirs:
// some meeting among the first n of `meetings` holds no slot, so the slots are not simply those
// of the first n. False when `id` has a slot or no slot is missing that way (the plain case: it
// comes after the first n, and they hold all the slots).
bool SlotsKeptByOthers(const Assignment& held, const std::vector<Event>& meetings, int n,
                       std::string_view id);

}  // namespace cal
