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
  if (!busy.empty() && !sync.running) return;  // another job (a notebook build) is running
  if (cfg.Store->Calendars().empty()) {
    setMsg("No calendars linked yet — see Notebook & sync", true);
    return;
  }
  busy = kSyncing;
  sync.shown = true;
  if (sync.running) {
    // The running sync fetches the list it started with; a calendar linked since needs one more.
    if (cfg.Store->CalendarsVersion() != sync.listVersion) sync.again = true;
    return;
  }
  runSyncLocked();
}

void App::quietSync() {
  absl::MutexLock lock(&mu);
  if (sync.running || !busy.empty()) return;
  sync.shown = false;
  runSyncLocked();
}

void App::runSyncLocked() {
  sync.running = true;
  sync.again = false;
  sync.listVersion = cfg.Store->CalendarsVersion();
  runBackgroundLocked([this] { syncTask(); });
}

void App::syncTask() {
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
      if (sync.again) {
        sync.again = false;
        sync.listVersion = s.CalendarsVersion();
        continue;
      }
      sync.running = false;
      if (sync.shown) {
        sync.shown = false;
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
