// The notebook build: lays out the year notebook with every meeting in the row and block it had
// and every written-in slot kept free for its writer, installs it into the tablet's library and
// restarts the document application. Runs on its own task; `mu` is held only to report.

#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/leftovers.h"
#include "cal/days.h"
#include "library/library.h"

namespace app {

namespace {

// Long enough for the user to read "Done" before the screen goes.
constexpr absl::Duration kRestartPause = absl::Milliseconds(1500);

}  // namespace

void App::buildNotebook(int year) {
  cal::Store& store = *cfg.Store;
  cal::SnapshotPtr snapshot;
  {
    absl::MutexLock lock(&mu);
    // Another build, or a sync that reports, is running; "Continue" may have been tapped just as
    // one started.
    if (build_.phase != BuildState::kIdle || (sync_.running && sync_.shown)) return;
    build_ = {.phase = BuildState::kBuilding, .year = year};
    RefreshBusyLocked();
    // The build keeps the snapshot it started with: a sync finishing meanwhile does not change
    // this notebook.
    snapshot = events;
  }
  Redraw();
  if (snapshot->Partial()) {
    // Never a notebook (nor its slots) from meetings without the cached feeds': wait for them.
    // The Build button is off while they load, so this is rare.
    store.LoadCachedFeeds();
    absl::MutexLock lock(&mu);
    ReloadEventsLocked();
    snapshot = events;
  }

  auto fail = [this](const std::string& why) {
    {
      absl::MutexLock lock(&mu);
      setMsg("Notebook not updated: " + why, true);
      EndBuildLocked();
    }
    Redraw();
  };

  pdfgen::Options opt;
  opt.Year = year;
  opt.Device = cfg.Device;
  opt.Loc = store.Loc;
  opt.FirstDay = store.FirstWeekday();
  opt.Today = store.Now();
  opt.Updated = opt.Today;
  opt.BusyMedium = store.Cfg.BusyMedium;
  opt.BusyHigh = store.Cfg.BusyHigh;
  // A slot that carries handwriting is not given to a meeting that did not have it before.
  opt.BlockSlots = [this, &store](const base::Time& date, const std::vector<cal::Event>& meetings,
                                  int n) {
    return store.MeetingBlocks(date, meetings, n, blockInk(date));
  };
  opt.RowSlots = [this, &store](const base::Time& date, const std::vector<cal::Event>& meetings,
                                int n) {
    return store.Slots(date, "rows", meetings, n, rowInk(date));
  };
  // The year's meetings only: the layout never looks at another year's.
  opt.Events = snapshot->Year(year);

  std::string pdf;
  base::Status built = pdfgen::Build(
      [&pdf](std::string_view bytes) {
        pdf.append(bytes);
        return base::Ok();
      },
      opt);
  // The slots the layout settled on are kept even when the build failed: they already hold.
  (void)store.SaveBlocks();
  if (!built) return fail(built.error().message());

  // A new document is recorded as pending before its first file is written, so a power cut
  // never leaves a notebook the next start does not know of (see leftovers.h).
  base::Result<library::Installed> installed =
      InstallNotebook(store, cfg.LibDir, year, pdf,
                      cal::Notebook{"", cfg.Device.Name, store.Now(), snapshot->Fingerprint(year)});
  if (!installed) return fail(installed.error().message());

  {
    absl::MutexLock lock(&mu);
    build_.phase = BuildState::kRestarting;
    RefreshBusyLocked();
  }
  Redraw();
  std::this_thread::sleep_for(absl::ToChronoMilliseconds(kRestartPause));
  if (!cfg.Restart) return;
  base::Status restarted = cfg.Restart();
  if (!restarted) {
    {
      absl::MutexLock lock(&mu);
      setMsg(fmt::format("installed, but restart failed ({}) — restart the tablet to see it",
                         restarted.error().message()),
             true);
      EndBuildLocked();
    }
    Redraw();
  }
  // Otherwise the document application's restart ends this program, as the user was told.
}

void App::EndBuildLocked() {
  build_ = {};
  RefreshBusyLocked();
  if (sync_.afterBuild) {
    sync_.afterBuild = false;
    startSyncLocked();
  }
}

}  // namespace app
