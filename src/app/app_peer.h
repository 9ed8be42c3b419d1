// Test and tool access to App's private state and actions. Every call takes the application's
// mutex itself, so a test never reads or writes state a background task may be changing, and the
// lock annotations check the tests too. State comes out as copies of a flow's record; a test that
// arranges state changes a copy and writes it back. Not part of the program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/synchronization/mutex.h>

#include "app/app.h"
#include "ui/canvas.h"

namespace app {

class AppPeer {
 public:
  explicit AppPeer(App& a) : a_(a) {}

  // Actions, as a tap on their region would run them, without drawing.
  void handle(const std::string& action, int arg = 0) {
    absl::MutexLock lock(&a_.mu);
    a_.handle(action, arg);
  }
  void key(const std::string& label) {
    absl::MutexLock lock(&a_.mu);
    a_.key(label);
  }
  // handle, then a new frame to the display.
  void handleAndRedraw(const std::string& action, int arg = 0) {
    handle(action, arg);
    a_.Redraw();
  }
  // Whether `action` has an entry in the dispatch table.
  static bool dispatches(const std::string& action) { return App::actions().contains(action); }
  // The notebook build, on the caller's thread.
  void build(int year) { a_.buildNotebook(year); }

  // The regions of the last frame, and the centre of the first one registered for `action` (and
  // `arg`, when given).
  std::vector<ui::Hit> hits() { return read(&App::hits); }
  std::optional<std::pair<int, int>> where(const std::string& action,
                                           std::optional<int> arg = {}) {
    absl::MutexLock lock(&a_.mu);
    for (const ui::Hit& h : a_.hits) {
      if (h.Action == action && (!arg || h.Arg == *arg)) {
        return std::make_pair((h.R.X0 + h.R.X1) / 2, (h.R.Y0 + h.R.Y1) / 2);
      }
    }
    return std::nullopt;
  }

  // What is on the panel.
  screen scr() { return read(&App::scr); }
  base::Time day() { return read(&App::day); }
  base::Time calMonth() { return read(&App::calMonth); }
  int listPage() { return read(&App::listPage); }
  void setListPage(int n) { write(&App::listPage, std::move(n)); }
  std::vector<cal::Event> events() { return read(&App::events); }
  // Replaces the meetings snapshot with the store's, as an edit or a sync would.
  void reload() {
    absl::MutexLock lock(&a_.mu);
    a_.reloadEventsLocked();
  }
  std::shared_ptr<const ui::Image> lastImg() { return read(&App::lastImg); }

  // The status line.
  std::string busy() { return read(&App::busy); }
  void setBusy(std::string b) { write(&App::busy, std::move(b)); }
  std::string msg() { return read(&App::msg); }
  bool msgErr() { return read(&App::msgErr); }
  std::string status() {
    absl::MutexLock lock(&a_.mu);
    return a_.statusSummary();
  }

  // The flows' state.
  DraftState draft() { return read(&App::draft); }
  void setDraft(DraftState d) { write(&App::draft, std::move(d)); }
  MeetingState meeting() { return read(&App::meeting); }
  NotebookState notebook() { return read(&App::notebook); }
  PageState pageView() { return read(&App::pageView); }
  WebState web() { return read(&App::web); }
  void setWeb(WebState w) { write(&App::web, std::move(w)); }

  // Parts of screens and the read-back behind them.
  std::pair<bool, bool> notebookStale(int year) {
    absl::MutexLock lock(&a_.mu);
    return a_.notebookStale(year);
  }
  double monthGrid(ui::Canvas& c, double y) {
    absl::MutexLock lock(&a_.mu);
    return a_.monthGrid(c, y);
  }
  ui::Canvas notesPanel(double x, double y, double w, double h) {
    ui::Canvas c = ui::NewCanvas(a_.cfg.Screen);
    absl::MutexLock lock(&a_.mu);
    a_.notesPanel(c, x, y, w, h);
    return c;
  }
  ui::Canvas meetingNotes(double x, double y, double w, double h, const cal::Event& e) {
    ui::Canvas c = ui::NewCanvas(a_.cfg.Screen);
    absl::MutexLock lock(&a_.mu);
    a_.meetingNotes(c, x, y, w, h, e);
    return c;
  }
  PageRead pageInk(const base::Time& day, bool meet) { return a_.pageInk(day, meet); }
  cal::Assignment meetingRows(const base::Time& day) {
    absl::MutexLock lock(&a_.mu);
    return a_.meetingRows(day);
  }
  cal::Assignment meetingBlocks(const base::Time& day) {
    absl::MutexLock lock(&a_.mu);
    return a_.meetingBlocks(day);
  }
  std::vector<bool> daysWithNotes(const base::Time& first, int n) {
    absl::MutexLock lock(&a_.mu);
    return a_.daysWithNotes(first, n);
  }

 private:
  // One of App's fields, read or replaced under its mutex.
  template <typename T>
  T read(T App::*field) {
    absl::MutexLock lock(&a_.mu);
    return a_.*field;
  }
  template <typename T>
  void write(T App::*field, T value) {
    absl::MutexLock lock(&a_.mu);
    a_.*field = std::move(value);
  }

  App& a_;
};

}  // namespace app
