#include "base/file.h"
#include "cal/ics.h"
#include "cal/store.h"
#include "cal/sync.h"

namespace cal {

// Rebuilds the feed meetings from the cached feed bodies, so a calendar whose last fetch failed
// keeps showing its last good copy. Calendars without a readable cache contribute nothing.
void Store::reparseLocked() {
  auto [from, to] = window();
  std::vector<Event> all;
  for (const Calendar& c : calendars) {
    base::Result<std::string> body = base::ReadFile(cacheFile(Dir, c.URL));
    if (!body) continue;
    base::Result<std::vector<Event>> events = ParseICS(*body, c.Name, Loc, from, to);
    if (!events) continue;
    all.insert(all.end(), std::make_move_iterator(events->begin()),
               std::make_move_iterator(events->end()));
  }
  remote = std::move(all);
}

}  // namespace cal
