// Sync: fetch every linked feed, keep the last good body of each, rebuild the feed meetings.

#include <fmt/format.h>

#include "base/file.h"
#include "cal/fetch.h"
#include "cal/ics.h"
#include "cal/store.h"
#include "cal/sync.h"

namespace cal {

base::Status Store::Sync(const base::Context& ctx) {
  auto [from, to] = window();
  std::vector<Calendar> calendars = Calendars();

  // The network work happens without the lock, so the screens keep working meanwhile.
  std::vector<SourceStatus> statuses;
  std::string problems;
  for (const Calendar& c : calendars) {
    SourceStatus s;
    s.Name = c.Name;
    s.When = Now();
    base::Result<std::string> body = fetch(ctx, options_.fetch, c.URL);
    base::Result<std::vector<Event>> events =
        body ? ParseICS(*body, c.Name, Loc, from, to) : base::Error(body.error());
    if (events) {
      // Written whole and renamed into place, so a power cut never leaves half a feed as the
      // "last good copy". A failed write keeps the previous copy and is not reported.
      (void)base::WriteFileAtomic(cacheFile(Dir, c.URL), *body);
      s.OK = true;
      s.Events = static_cast<int>(events->size());
    } else {
      s.Error = events.error().message();
      if (!problems.empty()) problems += "; ";
      problems += c.Name + ": " + s.Error;
    }
    statuses.push_back(std::move(s));
  }

  {
    std::lock_guard lock(mu);
    st.LastSync = Now();
    st.Sources = std::move(statuses);
    // A feed over the bound (or the one that filled the room of all feeds) shows its first
    // meetings and says so.
    for (const auto& [name, kept] : reparseLocked()) {
      for (SourceStatus& s : st.Sources) {
        if (s.Name != name || !s.OK) continue;
        s.OK = false;
        s.Error = fmt::format("too many meetings: showing the first {}", kept);
        if (!problems.empty()) problems += "; ";
        problems += name + ": " + s.Error;
      }
    }
    (void)saveStateLocked();
  }
  if (problems.empty()) return base::Ok();
  return base::Error(problems, base::Code::kNetwork);
}

}  // namespace cal
