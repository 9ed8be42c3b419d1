// Calendar syncs on background tasks: the one the user asks for, which reports in the status
// bar, and the quiet one at start, which only redraws when this year's meetings changed. Only one
// runs at a time; a request while one runs joins it.

#include <algorithm>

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
        sync_.problems.clear();
        sync_.problemMsg.clear();
        if (!st) {
          setMsg("Sync problem: " + st.error().message(), true);
          // The calendars the line names, so a removal can take them out of it again.
          const std::vector<cal::SourceStatus> statuses = s.Status().second;
          for (const cal::Calendar& c : s.Calendars()) {
            auto last = std::find_if(statuses.rbegin(), statuses.rend(),
                                     [&](const cal::SourceStatus& x) { return x.Name == c.Name; });
            if (last != statuses.rend() && !last->OK) {
              sync_.problems.push_back({c.Name, c.URL, c.Name + ": " + last->Error});
            }
          }
          if (!sync_.problems.empty()) sync_.problemMsg = msg;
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

void App::ProblemsFollowListLocked() {
  if (sync_.problemMsg.empty() || msg != sync_.problemMsg) return;  // the line was replaced
  const std::vector<cal::Calendar> cals = cfg.Store->Calendars();
  const size_t before = sync_.problems.size();
  std::erase_if(sync_.problems, [&](const SyncState::Problem& p) {
    return std::none_of(cals.begin(), cals.end(),
                        [&](const cal::Calendar& c) { return c.Name == p.name && c.URL == p.url; });
  });
  if (sync_.problems.size() == before) return;
  if (sync_.problems.empty()) {
    setMsg("", false);
    sync_.problemMsg.clear();
    return;
  }
  std::string text = "Sync problem: ";
  for (size_t i = 0; i < sync_.problems.size(); ++i) {
    text += (i ? "; " : "") + sync_.problems[i].text;
  }
  setMsg(text, true);
  sync_.problemMsg = msg;
}

}  // namespace app
