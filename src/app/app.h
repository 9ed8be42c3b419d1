// The application: what every screen shows and what the user is in the middle of doing. It turns
// panel contacts into actions, redraws the current screen after each one, and runs calendar syncs
// in the background.
//
// Locking: `mu` guards every field below it; it is held while an action runs and while a frame is
// drawn, never while a frame is presented, a sync or build does its work, or a task sleeps. When
// the store's lock is needed too, `mu` is taken first. The annotations let clang's
// -Wthread-safety check this: a method marked ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) runs with `mu`
// held (`render`, `handle`, `key`, `save`, the screens and the actions `on...` keep their
// established names; other such helpers end in `Locked`), one marked ABSL_LOCKS_EXCLUDED(mu)
// takes it itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/container/flat_hash_map.h>
#include <absl/synchronization/mutex.h>

#include "app/app_state.h"
#include "app/library_view.h"
#include "base/error.h"
#include "base/time.h"
#include "cal/event.h"
#include "cal/snapshot.h"
#include "cal/store.h"
#include "ink/ink.h"
#include "pdfgen/pdfgen.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"

namespace ui {
struct InkView;
}

namespace app {
class WebPage;
class WebServer;
class WebNotes;
}  // namespace app

namespace app {

// Where frames go. A display that can show a small touch-up faster than a whole frame overrides
// PresentFast; the application uses it only to echo typed keys.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Present(const ui::Image& img) = 0;
  virtual void PresentFast(const ui::Image& img) { Present(img); }
};

// The application's wiring, set once at start.
struct Config {
  cal::Store* Store = nullptr;
  pdfgen::Device Device;
  ui::Screen screen;  // the panel and density every frame is drawn for
  std::string LibDir;
  std::function<void()> OnExit;
  std::function<base::Status()> Restart;
};

enum screen {
  screenWeek = 0,
  screenDetail = 1,
  screenEdit = 2,
  screenNotebook = 3,
  screenPage = 4,
};

// One notebook page of a day as read back from the library.
struct PageRead {
  // Shared with the library view that read them: a frame draws them without a copy.
  std::shared_ptr<const std::vector<ink::Stroke>> strokes;
  base::Time modified;  // the lines file's time; zero when there is none
  bool found = false;   // a notebook for the day's year is in the library
  std::string err;      // why the page could not be read; empty when it could
  // The strokes; none when nothing was read.
  const std::vector<ink::Stroke>& Strokes() const;
};

class App {
 public:
  // New: the week screen on today, the month grid on today's month, the store's meetings loaded.
  static std::unique_ptr<App> New(Config cfg, Display* disp);
  ~App();  // waits for background tasks (the process itself never destroys its App)

  // Draws the first frame; syncs quietly when a calendar is linked and the last sync is more than
  // 30 minutes old.
  void Start() ABSL_LOCKS_EXCLUDED(mu);
  // Draws the current screen and presents it.
  void Redraw() ABSL_LOCKS_EXCLUDED(mu);
  // A contact begins / ends at panel pixel (x, y).
  void Press(int x, int y) ABSL_LOCKS_EXCLUDED(mu);
  void Touch(int x, int y) ABSL_LOCKS_EXCLUDED(mu);

  // Blocks until no background task (sync, quiet sync, build) is running. For tests and tools.
  void WaitForBackground() ABSL_LOCKS_EXCLUDED(mu);
  // The tappable regions of the last frame drawn. For tests that drive the running program.
  std::vector<ui::Hit> Hits() const ABSL_LOCKS_EXCLUDED(mu);

  // The calendar-linking page (web_app.cc): draws this run's code and serves the page on `host`
  // (empty: every address) and `port` from the HTTP server's own threads. Fails, leaving the
  // page off, when the address cannot be bound. Called once, before Start.
  base::Status StartWeb(const std::string& host = "", int port = kWebPort) ABSL_LOCKS_EXCLUDED(mu);
  // The calendar list changed (the page, or Remove on the tablet): reloads the meetings, starts
  // a sync when asked and redraws. Takes mu itself.
  void calendarsChanged(bool startSync) ABSL_LOCKS_EXCLUDED(mu);
  // The zone or the first weekday changed (the page): the screens' days become the same dates in
  // the new zone, the meetings are reloaded and the screen redrawn. Takes mu itself.
  void SettingsChanged() ABSL_LOCKS_EXCLUDED(mu);

 private:
  friend class AppPeer;  // tests and tools reach state and actions through it (app_peer.h)

  App(Config cfg, Display* disp);

  base::Time today() const;
  // Draws the current screen into a frame, which also becomes lastImg; mu held. Frames are
  // shared, never changed while anyone else holds them, so presenting needs no copy; the last
  // one's buffer is drawn over once only the application holds it.
  std::shared_ptr<const ui::Image> render() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The number of the next frame, in drawing order.
  uint64_t NumberFrameLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return ++framesDrawn_; }
  // Hands frame number `n` to the display unless a frame drawn after it is already there: frames
  // are drawn under mu but presented after it is released, so a background redraw could
  // otherwise put an older screen over the one a tap just showed.
  void present(uint64_t n, const ui::Image& img, bool fast) ABSL_LOCKS_EXCLUDED(mu, presentMu_);

  // Actions; mu held. `handle` runs the common first step (a tap cancels pending confirmations
  // and the page's scroll request) and then the action's own member function, looked up in a
  // table built once (handle.cc). Each flow's actions live in a file of their own.
  void handle(const std::string& action, int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // An action that changes a data folder file leaves the write here instead of writing under mu:
  // `write` runs once the action returned and mu is released, then `after` (mu held) shows its
  // result. A tap runs both before it draws (FinishWrite), so its frame shows the outcome.
  struct PendingWrite {
    std::function<base::Status()> write;
    std::function<void(const base::Status&)> after;
  };
  void WriteAfterAction(std::function<base::Status()> write,
                        std::function<void(const base::Status&)> after)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Runs the write an action left, if any: call with mu released, after `handle`.
  void FinishWrite() ABSL_LOCKS_EXCLUDED(mu);
  using Action = void (App::*)(int arg);
  // The action table: action name -> member function.
  static const absl::flat_hash_map<std::string_view, Action>& Actions();
  // The week screen and the whole app (handle_week.cc).
  void OnBack(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnExit(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnListNext(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnListPrev(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnSync(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The month grid (handle_calendar.cc).
  void OnCalDate(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalNext(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalPrev(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalToday(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // One meeting: its detail screen and the editor's draft (handle_meeting.cc).
  void OnAdd(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnAllDay(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCancel(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnDateStep(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnDelete(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnEdit(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnKey(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnLen(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnOpen(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnSave(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnStart(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void key(const std::string& label) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void save() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void pinPlaces(const base::Time& day) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The day page (handle_page.cc).
  void OnPage(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnPageDay(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnPageMeet(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnScrollDown(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnScrollUp(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The notebook screen and its calendar list (handle_notebook.cc).
  void OnNotebook(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnNbBuild(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnNbGo(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnNbYear(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Sharing notes on the calendar page (web_notes_app.cc): the tap flips the setting, written
  // without mu, and ends every session of the page when it goes off.
  void OnNbShare(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalRemove(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalsNext(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void OnCalsPrev(int arg) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  std::vector<cal::Event> dayEvents() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void setMsg(std::string text, bool isErr) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Takes the store's latest snapshot; `Adopt` takes a given one. Either replaces `events` only
  // with a newer one, so an edit and a sync finishing in any order never hide each other.
  void ReloadEventsLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void AdoptLocked(cal::SnapshotPtr s) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Sets `busy` from the sync and build states, the one place it is written.
  void RefreshBusyLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The calendar list changed: a sync problem line keeps only the calendars still linked, and
  // goes when none is left.
  void ProblemsFollowListLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  // Syncs (sync.cc). One runs at a time: asking for one while another runs joins it (it is shown,
  // and runs once more when the calendar list changed since it began); asking during a build
  // starts one when the build ends.
  void startSyncLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void quietSync() ABSL_LOCKS_EXCLUDED(mu);
  // quietSync when a calendar is linked and the last sync is more than 30 minutes old.
  void QuietSyncIfOld() ABSL_LOCKS_EXCLUDED(mu);
  // Starts the sync task; `syncShown` says whether it reports.
  void RunSyncLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The sync task: syncs until no further run was asked for, then takes the new meetings and
  // reports or, when quiet, redraws only if this year's meetings changed.
  void SyncTask() ABSL_LOCKS_EXCLUDED(mu);
  // Starts `task` on a thread of its own, counted in `tasks`.
  void RunBackgroundLocked(std::function<void()> task) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  // Screens (week.cc, month.cc, detail.cc, notebook_screen.cc, page_screen.cc); mu held.
  void renderWeek(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void statusBar(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The status bar's summary of the sync and notebook state.
  std::string StatusSummary() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  std::pair<bool, bool> notebookStale(int year) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  double monthGrid(ui::Canvas& c, double y) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  double calNav(ui::Canvas& c, double x) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  double drawMonth(ui::Canvas& c, const base::Time& month, bool compact, double x, double width,
                   double top, double rowH, double r, double numSize, double headSize)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void legend(ui::Canvas& c, double x, double y) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  std::vector<bool> daysWithNotes(const base::Time& first, int n) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void renderDetail(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Why meeting `e` has no block among the `n` of its day (`held`, the day's assignment).
  std::string NoBlockTextLocked(const base::Time& date, const cal::Assignment& held,
                                const cal::Event& e, int n) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void renderEdit(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void renderNotebook(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The linking box's lines: the page's addresses, code and lockout, or the file to edit.
  std::vector<std::string> LinkLinesLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void renderPage(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void drawTitleField(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void drawSave(ui::Canvas& c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void notesPanel(ui::Canvas& c, double x, double y, double w, double h)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  void meetingNotes(ui::Canvas& c, double x, double y, double w, double h, const cal::Event& e)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  // Handwriting read back from the installed notebook (page_ink.cc). pageInk and daysWithNotes
  // read the library view only, which RefreshLibrary brings up to date, outside mu, for the
  // pages the next frame shows (LibraryWantsLocked). ReadPage, rowInk and blockInk read the
  // files themselves, for the build task, which calls them without mu; pageW and px are plain
  // geometry. meetingRows and meetingBlocks read `events` and need mu; they settle a day's
  // assignment in the store's memory, and SaveSlots writes it after the frame.
  PageRead pageInk(const base::Time& date, bool meet) const;
  PageRead ReadPage(const base::Time& date, bool meet) const;
  double pageW() const;
  ui::Box px(const pdfgen::Rect& r) const;
  // The meeting rows (meet false) or blocks of a day's pages, in page pixels.
  std::vector<ui::Box> SlotBoxes(bool meet) const;
  cal::Store::Inked rowInk(const base::Time& date) const;
  cal::Store::Inked blockInk(const base::Time& date) const;
  std::vector<LibraryWant> LibraryWantsLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Adds `date`'s pages to `wants`: the notes page's and/or meeting-notes page's strokes, and
  // with `mark` both pages' ink marks. Nothing when the day's year has no notebook record.
  void WantPages(std::vector<LibraryWant>& wants, const base::Time& date, bool notes, bool meet,
                 bool mark) const;
  void RefreshLibrary(std::vector<LibraryWant> extra = {}) ABSL_LOCKS_EXCLUDED(mu);
  void SaveSlots() ABSL_LOCKS_EXCLUDED(mu);
  cal::Assignment meetingRows(const base::Time& date) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  cal::Assignment meetingBlocks(const base::Time& date) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // The day's meetings as the notebook printed them, over ink drawn with view `v`.
  void printed(ui::Canvas& c, const base::Time& date, bool meet, bool tappable,
               const ui::InkView& v) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  // The notebook build (notebook_build.cc): runs on its own task and takes mu itself, only to
  // report; never while it builds, installs, sleeps or restarts.
  void buildNotebook(int year) ABSL_LOCKS_EXCLUDED(mu);
  // The build is over without restarting the screen: its state goes, and a sync asked for
  // meanwhile starts.
  void EndBuildLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  const Config cfg;
  Display* const disp;
  // What the screens know of the library; its own lock, taken after mu when both are held.
  const std::unique_ptr<LibraryView> library_ = std::make_unique<LibraryView>(cfg.LibDir);
  // The page and its server; the server is stopped before the page or the App goes.
  std::unique_ptr<WebPage> webPage_;
  std::unique_ptr<WebNotes> webNotes_;  // the notes pages; made with the page, never replaced
  std::unique_ptr<WebServer> webServer_;

  // Held while a frame goes to the display (never together with mu: frames are presented after
  // mu is released).
  absl::Mutex presentMu_;
  uint64_t framesShown_ ABSL_GUARDED_BY(presentMu_) = 0;  // number of the frame on the panel

  // The application's state, grouped by the flow that owns it. Everything below is guarded by
  // mu; tests reach it only through AppPeer (app_peer.h), which takes mu itself.
  mutable absl::Mutex mu;

  // What is on the panel and what was last drawn.
  screen scr ABSL_GUARDED_BY(mu) = screenWeek;
  base::Time day ABSL_GUARDED_BY(mu);
  base::Time calMonth ABSL_GUARDED_BY(mu);
  int listPage ABSL_GUARDED_BY(mu) = 0;
  cal::SnapshotPtr events ABSL_GUARDED_BY(mu);
  std::vector<ui::Hit> hits ABSL_GUARDED_BY(mu);
  std::shared_ptr<const ui::Image> lastImg ABSL_GUARDED_BY(mu);
  // The same frame, writable: render reuses its buffer once no one else holds it.
  std::shared_ptr<ui::Image> lastFrame_ ABSL_GUARDED_BY(mu);
  // The ink of the pages shown lately, as drawn: a redraw copies it instead of stamping the
  // strokes again (page_screen.cc, notes_panels.cc).
  ui::InkPictures inkPictures_ ABSL_GUARDED_BY(mu);
  bool pressed ABSL_GUARDED_BY(mu) = false;
  uint64_t framesDrawn_ ABSL_GUARDED_BY(mu) = 0;
  // The status bar's line and the background work behind it. `busy` only shows sync_ and
  // build_ (RefreshBusyLocked); decisions are taken on those.
  std::string busy ABSL_GUARDED_BY(mu);
  std::string msg ABSL_GUARDED_BY(mu);
  bool msgErr ABSL_GUARDED_BY(mu) = false;
  int tasks_ ABSL_GUARDED_BY(mu) = 0;  // running background tasks
  SyncState sync_ ABSL_GUARDED_BY(mu);
  BuildState build_ ABSL_GUARDED_BY(mu);
  // The flows.
  DraftState draft_ ABSL_GUARDED_BY(mu);
  MeetingState meeting_ ABSL_GUARDED_BY(mu);
  NotebookState notebook_ ABSL_GUARDED_BY(mu);
  PageState pageView_ ABSL_GUARDED_BY(mu);
  WebState web_ ABSL_GUARDED_BY(mu);
  std::optional<PendingWrite> pendingWrite_ ABSL_GUARDED_BY(mu);
};

// low when value < low, high when value > high, else value.
int clamp(int value, int low, int high);

// A length in minutes for people: "45 min", "2 h", "1 h 30 min".
std::string lenText(int minutes);

// "just now", "%d min ago", "at HH:MM" or "Mon D" for the time elapsed from t to now.
std::string ago(const base::Time& t, const base::Time& now);

}  // namespace app
