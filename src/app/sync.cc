// Calendar syncs on background tasks: the one the user asks for, which reports in the status
// bar, and the quiet one at start, which only redraws when this year's meetings changed. Only one
// runs at a time; a request while one runs joins it.

#include "app/app.h"
#include "cal/days.h"

namespace app {

namespace {

constexpr absl::Duration kSyncLimit = absl::Seconds(120);
constexpr char kSyncing[] = "Syncing calendars…";

}  // namespace

void App::startSyncLocked() {
  if (!busy.empty() && !sync_.running) return;  // another job (a notebook build) is running
  if (cfg.Store->Calendars().empty()) {
    setMsg("No calendars linked yet — see Notebook & sync", true);
    return;
  }
  busy = kSyncing;
  sync_.shown = true;
  if (sync_.running) {
    // The running sync fetches the list it started with; a calendar linked since needs one more.
    if (cfg.Store->CalendarsVersion() != sync_.listVersion) sync_.again = true;
    return;
  }
  RunSyncLocked();
}

void App::quietSync() {
  absl::MutexLock lock(&mu);
  if (sync_.running || !busy.empty()) return;
  sync_.shown = false;
  RunSyncLocked();
}

void App::RunSyncLocked() {
  sync_.running = true;
  sync_.again = false;
  sync_.listVersion = cfg.Store->CalendarsVersion();
  RunBackgroundLocked([this] { SyncTask(); });
}

void App::SyncTask() {
  cal::Store& s = *cfg.Store;
  const int year = static_cast<int>(today().Civil().year());
  const std::string before = cal::Fingerprint(s.Events(), year, s.Loc);
  for (;;) {
    base::Context ctx = base::Context::WithTimeout(base::Context(), kSyncLimit);
    base::Status st = s.Sync(ctx);
    std::vector<cal::Event> now = s.Events();
    const bool changed = cal::Fingerprint(now, year, s.Loc) != before;
    bool redraw = false;
    {
      absl::MutexLock lock(&mu);
      if (sync_.again) {
        sync_.again = false;
        sync_.listVersion = s.CalendarsVersion();
        continue;
      }
      sync_.running = false;
      if (sync_.shown) {
        sync_.shown = false;
        busy.clear();
        events = std::move(now);
        if (!st) {
          setMsg("Sync problem: " + st.error().message(), true);
        } else {
          setMsg("", false);
        }
        redraw = true;
      } else if (changed) {
        // Quiet: only a change of this year's meetings is worth a frame.
        events = std::move(now);
        redraw = true;
      }
    }
    if (redraw) Redraw();
    return;
  }
}

}  // namespace app
