#include <algorithm>
#include <filesystem>

#include "base/file.h"
#include "cal/ics.h"
#include "cal/store.h"
#include "cal/sync.h"

namespace cal {

// Rebuilds the feed meetings from the cached feed bodies, so a calendar whose last fetch failed
// keeps showing its last good copy. Calendars without a readable cache contribute nothing.
std::map<std::string, size_t> Store::reparseLocked() {
  auto [from, to] = window();
  std::vector<Event> all;
  std::map<std::string, size_t> cut;
  for (const Calendar& c : Cfg.Calendars) {
    const std::string file = cacheFile(Dir, c.URL);
    // No feed body is ever cached over the fetch limit; a bigger file is not ours to read at
    // every start: it goes, and the next start syncs again.
    base::Result<std::string> body = base::ReadFileBounded(file, options_.fetch.maxBody);
    if (!body) {
      if (body.error().Is(base::Code::kInvalid)) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        st.LastSync = base::Time();
      }
      continue;
    }
    const size_t room = std::min(kMaxFeedMeetings, kMaxMeetings - all.size());
    bool truncated = false;
    base::Result<std::vector<Event>> events = ParseICS(*body, c.Name, Loc, from, to, room, &truncated);
    if (!events) continue;
    if (truncated) cut[c.Name] = events->size();
    all.insert(all.end(), std::make_move_iterator(events->begin()),
               std::make_move_iterator(events->end()));
  }
  remote = std::move(all);
  return cut;
}

}  // namespace cal
