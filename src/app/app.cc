#include "app/app.h"

#include "app/names.h"
#include "app/web_notes.h"
#include "app/web_page.h"
#include "app/web_server.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "cal/days.h"
#include "ui/keyboard.h"

namespace app {

int clamp(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

App::App(Config c, Display* d) : cfg(std::move(c)), disp(d) {}

std::unique_ptr<App> App::New(Config cfg, Display* disp) {
  std::unique_ptr<App> a(new App(std::move(cfg), disp));
  cal::Store& s = *a->cfg.Store;
  absl::MutexLock lock(&a->mu);  // nobody else sees the app yet; the lock states the rule
  a->day = cal::DayStart(s.Now(), s.Loc);
  a->notebook_.nbYear = static_cast<int>(a->day.Civil().year());
  a->calMonth = FirstOfMonth(a->day);
  a->events = s.Snapshot();
  a->RefreshBusyLocked();  // the cached feeds may still be loading
  return a;
}

App::~App() {
  if (webServer_) webServer_->Stop();  // no request may reach a half-destroyed App
  WaitForBackground();
}

base::Time App::today() const { return cal::DayStart(cfg.Store->Now(), cfg.Store->Loc); }

void App::Start() {
  Redraw();
  if (cfg.Store->FeedsLoaded()) {
    QuietSyncIfOld();
    return;
  }
  // The cached feeds are read after the first frame, on a task of their own: the day view is up
  // at once with the local meetings and "Loading meetings…", and the feeds' meetings follow.
  // The quiet sync waits for them, so that its fingerprint compares against the cache's meetings
  // (the store would order a sync after the load in any case).
  absl::MutexLock lock(&mu);
  RunBackgroundLocked([this] {
    cfg.Store->LoadCachedFeeds();
    {
      absl::MutexLock loaded(&mu);
      ReloadEventsLocked();
    }
    Redraw();
    QuietSyncIfOld();
  });
}

void App::QuietSyncIfOld() {
  if (cfg.Store->Calendars().empty()) return;
  base::Time last = cfg.Store->Status().first;
  if (cfg.Store->Now() - last > absl::Minutes(30)) quietSync();
}

void App::Redraw() {
  // Drawing touches no file: the library view is brought up to date for the pages this frame
  // shows first, and the slot assignments the frame settled are written after it, both with mu
  // released.
  RefreshLibrary();
  std::shared_ptr<const ui::Image> img;
  uint64_t n;
  {
    absl::MutexLock lock(&mu);
    img = render();
    n = NumberFrameLocked();
  }
  present(n, *img, false);
  SaveSlots();
}

void App::present(uint64_t n, const ui::Image& img, bool fast) {
  if (!disp) return;
  absl::MutexLock lock(&presentMu_);
  if (n < framesShown_) return;  // drawn before the frame on the panel: already out of date
  framesShown_ = n;
  if (fast) {
    disp->PresentFast(img);
  } else {
    disp->Present(img);
  }
}

std::shared_ptr<const ui::Image> App::render() {
  // The last frame's buffer is drawn over when no one but the application holds it any more (the
  // display is done with it): a new 14 MB buffer per frame made the heap grow with every screen
  // switch, the freed ones never quite going back.
  ui::Image img;
  if (lastFrame_ && lastFrame_.use_count() == 2) {  // lastFrame_ and lastImg
    lastImg.reset();
    img = std::move(*lastFrame_);
  }
  lastFrame_.reset();
  if (img.W == cfg.screen.PanelW() && img.H == cfg.screen.PanelH()) {
    std::fill(img.pix.begin(), img.pix.end(), uint8_t{0xFF});
  } else {
    img = ui::Image(cfg.screen.PanelW(), cfg.screen.PanelH(), ui::White);
  }
  ui::Canvas c = ui::CanvasOn(cfg.screen, std::move(img));
  switch (scr) {
    case screenDetail: renderDetail(c); break;
    case screenEdit: renderEdit(c); break;
    case screenNotebook: renderNotebook(c); break;
    case screenPage: renderPage(c); break;
    default: renderWeek(c); break;
  }
  hits = std::move(c.Hits);
  lastFrame_ = std::make_shared<ui::Image>(std::move(c.Img));
  lastImg = lastFrame_;
  return lastImg;
}

void App::Touch(int x, int y) {
  {
    absl::MutexLock lock(&mu);
    if (pressed) {
      pressed = false;
      return;
    }
    std::optional<ui::Hit> h = ui::HitAt(cfg.screen, hits, x, y);
    if (!h) return;
    handle(h->Action, h->Arg);
  }
  FinishWrite();
  // The new screen's pages are looked at between the action and the drawing: this is also how
  // ink written in the document application shows once the user is back and taps.
  Redraw();
}

void App::Press(int x, int y) {
  absl::ReleasableMutexLock lock(&mu);
  std::optional<ui::Hit> h = ui::HitAt(cfg.screen, hits, x, y);
  if (!h || scr != screenEdit || h->Action != "key" || !lastImg) return;
  const auto& labels = ui::KeyLabels();
  if (h->Arg < 0 || h->Arg >= static_cast<int>(labels.size())) return;
  const std::string& label = labels[h->Arg];
  if (label == "Done") return;  // acts on release, like every other button
  pressed = true;

  if (!msg.empty()) {
    msg.clear();
    key(label);
    std::shared_ptr<const ui::Image> img = render();
    const uint64_t n = NumberFrameLocked();
    lock.Release();
    present(n, *img, false);
    return;
  }

  // Echo at once: touch up only the title field, the Save button and (when it changed) Shift on
  // the last frame instead of drawing the whole screen.
  bool shiftBefore = draft_.shift;
  key(label);
  // The last frame may still be being presented: touch up a copy of it.
  ui::Canvas c = ui::CanvasOn(cfg.screen, *lastImg);
  drawTitleField(c);
  drawSave(c);
  if (draft_.shift != shiftBefore) {
    c.KeyboardKey("Shift", draft_.shift, 40, c.screen.W() - 40,
                  c.screen.H() - 50 - ui::KeyboardHeight());
  }
  lastFrame_ = std::make_shared<ui::Image>(std::move(c.Img));
  std::shared_ptr<const ui::Image> img = lastFrame_;
  lastImg = img;
  const uint64_t n = NumberFrameLocked();
  lock.Release();
  present(n, *img, true);
}

void App::RefreshBusyLocked() {
  switch (build_.phase) {
    case BuildState::kBuilding:
      busy = fmt::format("Building Almara {} ({} pages)…", build_.year, pdfgen::Pages(build_.year));
      return;
    case BuildState::kRestarting: busy = "Done. Restarting the reMarkable screen…"; return;
    case BuildState::kIdle: break;
  }
  if (sync_.running && sync_.shown) {
    busy = "Syncing calendars…";
  } else if (events && events->Partial()) {
    // The feeds' meetings are not on the screen yet; Sync and the build wait until they are.
    busy = "Loading meetings…";
  } else {
    busy.clear();
  }
}

void App::RunBackgroundLocked(std::function<void()> task) {
  ++tasks_;
  std::thread([this, task = std::move(task)] {
    task();
    absl::MutexLock lock(&mu);
    --tasks_;
  }).detach();
}

std::vector<ui::Hit> App::Hits() const {
  absl::MutexLock lock(&mu);
  return hits;
}

void App::WaitForBackground() {
  absl::MutexLock lock(&mu);
  auto idle = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return tasks_ == 0; };
  mu.Await(absl::Condition(&idle));
}

}  // namespace app
