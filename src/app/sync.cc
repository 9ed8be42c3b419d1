// Calendar syncs on background tasks: the one the user asks for, which reports in the status
// bar, and the quiet one at start, which only redraws when this year's meetings changed. Only one
// runs at a time; a request while one runs joins it.

#include "app/app.h"
#include "cal/days.h"

namespace app {

namespace {

constexpr absl::Duration kSyncLimit = absl::Seconds(120);

}  // namespace

void App::startSyncLocked() {
  if (cfg.Store->Calendars().empty()) {
    setMsg("No calendars linked yet — see Notebook & sync", true);
    return;
  }
  if (build_.phase != BuildState::kIdle) {
    // A build owns the status line; the sync (a calendar linked on the page meanwhile) follows it.
    sync_.afterBuild = true;
    return;
  }
  sync_.shown = true;
  RefreshBusyLocked();
  if (sync_.running) {
    // The running sync fetches the list it started with; a calendar linked since needs one more.
    if (cfg.Store->CalendarsVersion() != sync_.listVersion) sync_.again = true;
    return;
  }
  RunSyncLocked();
}

void App::quietSync() {
  absl::MutexLock lock(&mu);
  if (sync_.running || build_.phase != BuildState::kIdle) return;
  sync_.shown = false;
  RunSyncLocked();
}

void App::RunSyncLocked() {
  sync_.running = true;
  sync_.again = false;
  sync_.listVersion = cfg.Store->CalendarsVersion();
  // Shown from the tap on: the line says it is syncing and Sync is off until it ends.
  RefreshBusyLocked();
  RunBackgroundLocked([this] { SyncTask(); });
}

void App::SyncTask() {
  cal::Store& s = *cfg.Store;
  const int year = static_cast<int>(today().Civil().year());
  const std::string before = s.Snapshot()->Fingerprint(year);
  for (;;) {
    base::Context ctx = base::Context::WithTimeout(base::Context(), kSyncLimit);
    base::Status st = s.Sync(ctx);
    // Taken after the sync's commit: a save made meanwhile is in it or in a newer snapshot the
    // application already holds, which AdoptLocked keeps.
    cal::SnapshotPtr now = s.Snapshot();
    // Worked out here, off the input thread; the snapshot keeps it for the frames.
    const bool changed = now->Fingerprint(year) != before;
    bool redraw = false;
    {
      absl::MutexLock lock(&mu);
      if (sync_.again) {
        sync_.again = false;
        sync_.listVersion = s.CalendarsVersion();
        continue;
      }
      sync_.running = false;
      // Every sync's meetings are taken, quiet or not: a changed place, or a meeting of another
      // year, is news too even when this year's fingerprint stayed.
      AdoptLocked(std::move(now));
      if (sync_.shown) {
        sync_.shown = false;
        if (!st) {
          setMsg("Sync problem: " + st.error().message(), true);
        } else {
          setMsg("", false);
        }
        redraw = true;
      } else if (changed) {
        // Quiet: only a change of this year's meetings is worth a frame.
        redraw = true;
      }
      RefreshBusyLocked();
    }
    if (redraw) Redraw();
    return;
  }
}

}  // namespace app
