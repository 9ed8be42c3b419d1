// The application: what every screen shows and what the user is in the middle of doing. It turns
// panel contacts into actions, redraws the current screen after each one, and runs calendar syncs
// in the background.
//
// Locking: `mu` guards every field; it is held while an action runs and while a frame is drawn,
// never while a frame is presented or a sync runs. When the store's lock is needed too, `mu` is
// taken first.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "cal/event.h"
#include "cal/store.h"
#include "ink/ink.h"
#include "pdfgen/pdfgen.h"
#include "ui/canvas.h"

namespace ui {
struct InkView;
}

namespace app {
class WebPage;
class WebServer;
}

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
  std::vector<ink::Stroke> strokes;
  base::Time modified;  // the lines file's time; zero when there is none
  bool found = false;   // a notebook for the day's year is in the library
  std::string err;      // why the page could not be read; empty when it could
};

class App {
 public:
  // New: the week screen on today, the month grid on today's month, the store's meetings loaded.
  static std::unique_ptr<App> New(Config cfg, Display* disp);
  ~App();  // waits for background tasks (the process itself never destroys its App)

  // Draws the first frame; syncs quietly when a calendar is linked and the last sync is more than
  // 30 minutes old.
  void Start();
  // Draws the current screen and presents it.
  void Redraw();
  // A contact begins / ends at panel pixel (x, y).
  void Press(int x, int y);
  void Touch(int x, int y);

  // Blocks until no background task (sync, quiet sync) is running. For tests and tools.
  void WaitForBackground();
  // The tappable regions of the last frame drawn. For tests that drive the running program.
  std::vector<ui::Hit> Hits() const;

  // The calendar-linking page (web_app.cc): draws this run's code and serves the page on `host`
  // (empty: every address) and `port` from the HTTP server's own threads. Fails, leaving the
  // page off, when the address cannot be bound. Called once, before Start.
  base::Status StartWeb(const std::string& host = "", int port = kWebPort);
  static constexpr int kWebPort = 8765;
  // The calendar list changed (the page, or Remove on the tablet): reloads the meetings, starts
  // a sync when asked and redraws. Takes mu itself.
  void calendarsChanged(bool startSync);

 private:
  friend class AppPeer;  // tests call actions and read hits through it

  App(Config cfg, Display* disp);

  base::Time today() const;
  // Draws the current screen into a new frame, which also becomes lastImg; mu held. Frames are
  // shared, never changed once presented, so presenting needs no copy.
  std::shared_ptr<const ui::Image> render();

  // Actions (handle.cc); mu held.
  void handle(const std::string& action, int arg);
  void key(const std::string& label);
  void save();
  void pinPlaces(const base::Time& day);
  std::vector<cal::Event> dayEvents() const;
  void setMsg(std::string text, bool isErr);
  void reloadEvents();

  // Syncs (sync.cc).
  void startSyncLocked();
  void quietSync();
  // Starts `task` on a thread of its own, counted in `tasks`; mu held.
  void runBackgroundLocked(std::function<void()> task);

  // Screens (week.cc, month.cc, other_screens.cc); mu held.
  void renderWeek(ui::Canvas& c);
  void statusBar(ui::Canvas& c);
  // The status bar's summary of the sync and notebook state.
  std::string statusSummary() const;
  std::pair<bool, bool> notebookStale(int year) const;
  double monthGrid(ui::Canvas& c, double y);
  double calNav(ui::Canvas& c, double x);
  double drawMonth(ui::Canvas& c, const base::Time& month, bool compact, double x, double width,
                   double top, double rowH, double r, double numSize, double headSize);
  void legend(ui::Canvas& c, double x, double y);
  std::vector<bool> daysWithNotes(const base::Time& first, int n) const;
  void renderDetail(ui::Canvas& c);
  void renderEdit(ui::Canvas& c);
  void renderNotebook(ui::Canvas& c);
  void renderPage(ui::Canvas& c);
  void drawTitleField(ui::Canvas& c);
  void drawSave(ui::Canvas& c);
  void notesPanel(ui::Canvas& c, double x, double y, double w, double h);
  void meetingNotes(ui::Canvas& c, double x, double y, double w, double h, const cal::Event& e);

  // Handwriting read back from the installed notebook (page_ink.cc). pageInk, pageW, px,
  // rowInk and blockInk use only the wiring and the store, so the build task calls them without
  // mu; meetingRows and meetingBlocks read `events` and need it.
  PageRead pageInk(const base::Time& date, bool meet) const;
  double pageW() const;
  ui::Box px(const pdfgen::Rect& r) const;
  cal::Store::Inked rowInk(const base::Time& date) const;
  cal::Store::Inked blockInk(const base::Time& date) const;
  cal::Assignment meetingRows(const base::Time& date);
  cal::Assignment meetingBlocks(const base::Time& date);
  // The day's meetings as the notebook printed them, over ink drawn with view `v`.
  void printed(ui::Canvas& c, const base::Time& date, bool meet, bool tappable,
               const ui::InkView& v);

  // The notebook build (notebook_build.cc): runs on its own task and takes mu itself, only to
  // report; never while it builds, installs, sleeps or restarts.
  void buildNotebook(int year);

  const Config cfg;
  Display* const disp;
  // The page and its server; the server is stopped before the page or the App goes.
  std::unique_ptr<WebPage> webPage_;
  std::unique_ptr<WebServer> webServer_;

 public:
  // The state below is guarded by mu. It is public only so tests can arrange and inspect it
  // (holding mu or with no background task running); nothing outside the app reaches in.
  mutable std::mutex mu;
  std::condition_variable tasksDone;  // signalled when `tasks` drops to 0
  int tasks = 0;                      // guarded by mu: running background tasks

  // Everything below is guarded by mu.
  screen scr = screenWeek;
  base::Time day;
  int listPage = 0;
  std::vector<cal::Event> events;
  std::vector<ui::Hit> hits;
  std::shared_ptr<const ui::Image> lastImg;
  bool pressed = false;
  std::string webCode;
  bool webOn = false;
  int webPort = kWebPort;
  std::string webHost;  // the one address the page listens on; empty for all of them
  std::string confirmRemove;
  cal::Event detail;
  bool confirmDelete = false;
  std::string draftID;
  std::string draftTitle;
  base::Time draftDay;
  int draftStart = 0;
  int draftLen = 0;
  bool draftAllDay = false;
  bool shift = false;
  bool pageMeet = false;
  base::Time calMonth;
  double pageY = -1;
  double pageYShown = 0;
  double pageVis = 0;
  int nbYear = 0;
  bool nbConfirm = false;
  std::string busy;
  std::string msg;
  bool msgErr = false;
};

// low when value < low, high when value > high, else value.
int clamp(int value, int low, int high);

// A length in minutes for people: "45 min", "2 h", "1 h 30 min".
std::string lenText(int minutes);

// "just now", "%d min ago", "at HH:MM" or "Mon D" for the time elapsed from t to now.
std::string ago(const base::Time& t, const base::Time& now);

}  // namespace app
