// Calendar syncs on background tasks: the one the user asks for, which reports in the status
// bar, and the quiet one at start, which only redraws when this year's meetings changed.

#include "app/app.h"
#include "cal/days.h"

namespace app {

namespace {

constexpr absl::Duration kSyncLimit = absl::Seconds(120);

}  // namespace

void App::startSyncLocked() {
  if (!busy.empty()) return;
  if (cfg.Store->Calendars().empty()) {
    setMsg("No calendars linked yet — see Notebook & sync", true);
    return;
  }
  busy = "Syncing calendars…";
  runBackgroundLocked([this] {
    base::Context ctx = base::Context::WithTimeout(base::Context(), kSyncLimit);
    base::Status st = cfg.Store->Sync(ctx);
    {
      absl::MutexLock lock(&mu);
      busy.clear();
      events = cfg.Store->Events();
      if (!st) {
        setMsg("Sync problem: " + st.error().message(), true);
      } else {
        setMsg("", false);
      }
    }
    Redraw();
  });
}

void App::quietSync() {
  absl::MutexLock start(&mu);
  runBackgroundLocked([this] {
    cal::Store& s = *cfg.Store;
    int year = static_cast<int>(today().Civil().year());
    std::string before = cal::Fingerprint(s.Events(), year, s.Loc);
    base::Context ctx = base::Context::WithTimeout(base::Context(), kSyncLimit);
    (void)s.Sync(ctx);
    std::vector<cal::Event> now = s.Events();
    if (cal::Fingerprint(now, year, s.Loc) == before) return;
    {
      absl::MutexLock lock(&mu);
      events = std::move(now);
    }
    Redraw();
  });
}

}  // namespace app
