// Test and tool access to App's private state and actions. Every call takes the application's
// mutex itself, so a test never reads or writes state a background task may be changing, and the
// lock annotations check the tests too. State comes out as copies of a flow's record; a test that
// arranges state changes a copy and writes it back. Not part of the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/synchronization/mutex.h>

#include "app/app.h"
#include "cal/days.h"
#include "ui/canvas.h"

namespace app {

class AppPeer {
 public:
  explicit AppPeer(App& a) : a_(a) {}

  // Actions, as a tap on their region would run them, without drawing.
  void handle(const std::string& action, int arg = 0) {
    {
      absl::MutexLock lock(&a_.mu);
      a_.handle(action, arg);
    }
    a_.FinishWrite();
  }
  void key(const std::string& label) {
    absl::MutexLock lock(&a_.mu);
    a_.key(label);
  }
  // handle, then a new frame to the display.
  void HandleAndRedraw(const std::string& action, int arg = 0) {
    handle(action, arg);
    a_.Redraw();
  }
  // Whether `action` has an entry in the dispatch table.
  static bool Dispatches(const std::string& action) { return App::Actions().contains(action); }
  // The notebook build, on the caller's thread.
  void Build(int year) { a_.buildNotebook(year); }

  // The regions of the last frame, and the centre of the first one registered for `action` (and
  // `arg`, when given).
  std::vector<ui::Hit> hits() { return Read(&App::hits); }
  std::optional<std::pair<int, int>> Where(const std::string& action, std::optional<int> arg = {}) {
    absl::MutexLock lock(&a_.mu);
    for (const ui::Hit& h : a_.hits) {
      if (h.Action == action && (!arg || h.Arg == *arg)) {
        return std::make_pair((h.R.x0 + h.R.x1) / 2, (h.R.y0 + h.R.y1) / 2);
      }
    }
    return std::nullopt;
  }

  // What is on the panel.
  screen scr() { return Read(&App::scr); }
  base::Time day() { return Read(&App::day); }
  base::Time calMonth() { return Read(&App::calMonth); }
  int listPage() { return Read(&App::listPage); }
  void SetListPage(int n) { Write(&App::listPage, std::move(n)); }
  // The meetings the screens show, copied out of the application's snapshot.
  std::vector<cal::Event> events() {
    absl::MutexLock lock(&a_.mu);
    return a_.events->Events();
  }
  // Replaces the meetings snapshot with the store's, as an edit or a sync would.
  void Reload() {
    absl::MutexLock lock(&a_.mu);
    a_.ReloadEventsLocked();
  }
  std::shared_ptr<const ui::Image> lastImg() { return Read(&App::lastImg); }

  // The status line.
  std::string busy() { return Read(&App::busy); }
  // A sync that reports is running (true) or none is, as far as the application knows.
  void SetSyncRunning(bool on) {
    absl::MutexLock lock(&a_.mu);
    a_.sync_.running = a_.sync_.shown = on;
    a_.RefreshBusyLocked();
  }
  std::string msg() { return Read(&App::msg); }
  bool msgErr() { return Read(&App::msgErr); }
  std::string Status() {
    a_.RefreshLibrary();
    absl::MutexLock lock(&a_.mu);
    return a_.StatusSummary();
  }

  // The sync and build tasks' state.
  SyncState SyncTask() { return Read(&App::sync_); }
  BuildState BuildTask() { return Read(&App::build_); }
  // Forgets a build that ended without a restart hook (its line stays up, as after a restart).
  void ResetBuild() {
    absl::MutexLock lock(&a_.mu);
    a_.build_ = {};
    a_.RefreshBusyLocked();
  }
  // Blocks until no sync runs, whatever else does.
  void AwaitNoSync() {
    absl::MutexLock lock(&a_.mu);
    auto idle = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(a_.mu) { return !a_.sync_.running; };
    a_.mu.Await(absl::Condition(&idle));
  }
  // Blocks until the build is in `phase`.
  void AwaitBuildPhase(BuildState::Phase phase) {
    absl::MutexLock lock(&a_.mu);
    auto reached = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(a_.mu) { return a_.build_.phase == phase; };
    a_.mu.Await(absl::Condition(&reached));
  }
  // Takes the application's mutex, runs `during` (which must not take it), then `action` as a
  // tap would: for a test that acts at the moment a background task waits for the lock.
  void HandleWhileHolding(const std::function<void()>& during, const std::string& action) {
    {
      absl::MutexLock lock(&a_.mu);
      during();
      a_.handle(action, 0);
    }
    a_.FinishWrite();
  }

  // The flows' state.
  DraftState Draft() { return Read(&App::draft_); }
  void SetDraft(DraftState d) { Write(&App::draft_, std::move(d)); }
  MeetingState Meeting() { return Read(&App::meeting_); }
  NotebookState Notebook() { return Read(&App::notebook_); }
  PageState PageView() { return Read(&App::pageView_); }
  WebState Web() { return Read(&App::web_); }
  void SetWeb(WebState w) { Write(&App::web_, std::move(w)); }

  // Parts of screens and the read-back behind them. Each first refreshes the library view, as
  // the app does before every frame, for the current screen and for the days asked about.
  std::pair<bool, bool> notebookStale(int year) {
    std::vector<LibraryWant> extra;
    if (std::optional<cal::Notebook> nb = a_.cfg.Store->Notebook(year)) {
      extra.push_back({.UUID = nb->UUID, .pageCount = pdfgen::Pages(year)});
    }
    a_.RefreshLibrary(std::move(extra));
    absl::MutexLock lock(&a_.mu);
    return a_.notebookStale(year);
  }
  double monthGrid(ui::Canvas& c, double y) {
    a_.RefreshLibrary();
    absl::MutexLock lock(&a_.mu);
    return a_.monthGrid(c, y);
  }
  ui::Canvas notesPanel(double x, double y, double w, double h) {
    a_.RefreshLibrary();
    ui::Canvas c = ui::NewCanvas(a_.cfg.screen);
    absl::MutexLock lock(&a_.mu);
    a_.notesPanel(c, x, y, w, h);
    return c;
  }
  ui::Canvas meetingNotes(double x, double y, double w, double h, const cal::Event& e) {
    RefreshDays({cal::DayStart(e.Start, a_.cfg.Store->Loc)});
    ui::Canvas c = ui::NewCanvas(a_.cfg.screen);
    absl::MutexLock lock(&a_.mu);
    a_.meetingNotes(c, x, y, w, h, e);
    return c;
  }
  PageRead pageInk(const base::Time& day, bool meet) {
    RefreshDays({day});
    return a_.pageInk(day, meet);
  }
  // What the notebook build would read, from the files.
  PageRead ReadPage(const base::Time& day, bool meet) { return a_.ReadPage(day, meet); }
  cal::Assignment meetingRows(const base::Time& day) {
    RefreshDays({day});
    absl::MutexLock lock(&a_.mu);
    return a_.meetingRows(day);
  }
  cal::Assignment meetingBlocks(const base::Time& day) {
    RefreshDays({day});
    absl::MutexLock lock(&a_.mu);
    return a_.meetingBlocks(day);
  }
  std::vector<bool> daysWithNotes(const base::Time& first, int n) {
    std::vector<base::Time> days;
    for (int d = 0; d < n; ++d) days.push_back(cal::AddDays(first, d));
    RefreshDays(days);
    absl::MutexLock lock(&a_.mu);
    return a_.daysWithNotes(first, n);
  }
  // The current screen drawn as a frame is, but without the library refresh before it and the
  // slot save after it: drawing alone.
  std::shared_ptr<const ui::Image> Render() {
    absl::MutexLock lock(&a_.mu);
    return a_.render();
  }
  // The library view itself.
  LibraryView& library() { return *a_.library_; }

 private:
  // Refreshes the library view for the current screen and both pages of each of `days`.
  void RefreshDays(const std::vector<base::Time>& days) {
    std::vector<LibraryWant> extra;
    for (const base::Time& d : days) a_.WantPages(extra, d, true, true, true);
    a_.RefreshLibrary(std::move(extra));
  }

  // One of App's fields, read or replaced under its mutex.
  template <typename T>
  T Read(T App::*field) {
    absl::MutexLock lock(&a_.mu);
    return a_.*field;
  }
  template <typename T>
  void Write(T App::*field, T value) {
    absl::MutexLock lock(&a_.mu);
    a_.*field = std::move(value);
  }

  App& a_;
};

}  // namespace app
