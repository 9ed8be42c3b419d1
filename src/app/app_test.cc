/*
 * Drives the App through its touch entry points and through AppPeer, which reads and sets its
 * state records, to check taps, editing, saving, deleting, syncing and status text. Each test gets
 * a fresh store in a temporary folder whose clock reads now_, so SetNow moves time without
 * waiting. RecordingDisplay counts full and fast frames, so a test can tell a redraw from a
 * touch-up or from no frame at all. Open can be called again mid-test to start the application
 * anew on the same data folder.
 */
#include "app/app.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/app_peer.h"
#include "cal/days.h"
#include "testing/temp_dir.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace app {

namespace {

// Counts full and fast presents separately and keeps the latest image of either kind, so a test
// can assert how many frames of each kind one step produced.
class RecordingDisplay : public Display {
 public:
  void Present(const ui::Image& img) override {
    ++frames;
    last = img;
  }
  void PresentFast(const ui::Image& img) override {
    ++fastFrames;
    last = img;
  }
  int frames = 0;
  int fastFrames = 0;
  ui::Image last;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    // The App is given only store_.get(), so it is released before a new store replaces the old
    // one.
    app_.reset();
    // The store's clock is a lambda reading now_ on each call, so a later SetNow is seen by the
    // store and the App without reopening.
    auto s = cal::Store::Open(dir_.Path(), {.now = [this] { return now_.load(); }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = pdfgen::PaperPro();
    cfg.screen = ui::Screen(1620, 2160, 0.8);  // the Paper Pro at its default density
    cfg.LibDir = dir_ / "library";
    cfg.OnExit = [this] { ++exits_; };
    app_ = App::New(std::move(cfg), &display_);
  }

  // Builds a time from civil fields in the store's zone; Local(2026, 3, 4) is midnight of March 4
  // there, the form p.day() and draftDay are compared in.
  base::Time Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return base::Time::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), store_->Loc);
  }
  void SetNow(const base::Time& t) { now_ = t.at(); }

  // The centre of the first region registered for `action` (and `arg`, when given).
  std::pair<int, int> Where(AppPeer& p, const std::string& action, std::optional<int> arg = {}) {
    std::optional<std::pair<int, int>> at = p.Where(action, arg);
    // On a miss the test fails but goes on; the returned point lies off the screen, so a following
    // Tap hits nothing.
    if (!at) {
      ADD_FAILURE() << "no region for " << action;
      return {-1000, -1000};
    }
    return *at;
  }
  // A press then a release, as a finger down and up: keys act on the press and Done on the
  // release, so both are needed for a full tap.
  void Tap(std::pair<int, int> p) {
    app_->Press(p.first, p.second);
    app_->Touch(p.first, p.second);
  }

  testing_util::TempDir dir_;
  // 2026-03-02 14:20 in Toronto (EST, UTC-5).
  std::atomic<absl::Time> now_{
      absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone())};
  std::unique_ptr<cal::Store> store_;
  RecordingDisplay display_;
  std::unique_ptr<App> app_;
  int exits_ = 0;
};

TEST_F(AppTest, TapsResolveToActionsAndMissesSendNothing) {
  app_->Start();
  EXPECT_EQ(display_.frames, 1);
  AppPeer p(*app_);
  auto far = std::make_pair(5, 2150);  // the bottom-left corner: no region near it
  app_->Touch(far.first, far.second);
  EXPECT_EQ(display_.frames, 1) << "a tap on nothing is not redrawn";

  // A tap that changes the screen costs one full frame: the count goes from 1 to 2.
  Tap(Where(p, "notebook"));
  EXPECT_EQ(p.scr(), screenNotebook);
  EXPECT_EQ(display_.frames, 2);
  Tap(Where(p, "back"));
  EXPECT_EQ(p.scr(), screenWeek);
  Tap(Where(p, "exit"));
  EXPECT_EQ(exits_, 1);

  // Day cells carry their date: tapping the 4th selects it.
  Tap(Where(p, "calDate", 20260304));
  // The region's argument is the date as yyyymmdd, so 20260304 selects March 4.
  EXPECT_EQ(p.day(), Local(2026, 3, 4));
  Tap(Where(p, "calNext"));
  EXPECT_EQ(p.calMonth(), Local(2026, 4, 1));
  // calToday resets both the shown month and the selected day to the clock's date, undoing the
  // calNext and the earlier date tap.
  Tap(Where(p, "calToday"));
  EXPECT_EQ(p.calMonth(), Local(2026, 3, 1));
  EXPECT_EQ(p.day(), Local(2026, 3, 2));
}

// Every region any screen registers reaches an action of the table; only the notebook's Cancel
// ("back-nb") does nothing beyond the step every tap shares.
TEST_F(AppTest, EveryRegisteredActionIsDispatched) {
  // A meeting and a calendar are stored first so the list, detail and calendar screens have rows,
  // and with them "open", "delete" and "calRemove" regions.
  base::Time s = Local(2026, 3, 2, 9, 0);
  ASSERT_TRUE(store_->SaveLocal({.Title = "m", .Start = s, .End = s + absl::Hours(1)}));
  ASSERT_TRUE(store_->SetCalendars({{"A", "http://127.0.0.1:1/a"}}));
  AppPeer p(*app_);
  p.Reload();
  std::set<std::string> seen;
  // The hits are collected after each action, so this sequence decides which screens contribute
  // regions; it must keep visiting every screen.
  const std::pair<const char*, int> steps[] = {
      {"back", 0}, {"notebook", 0}, {"nbBuild", 0}, {"back", 0},   {"page", 0}, {"back", 0},
      {"open", 0}, {"delete", 0},   {"edit", 0},    {"cancel", 0}, {"back", 0}, {"add", 0},
  };
  for (const auto& [action, arg] : steps) {
    p.HandleAndRedraw(action, arg);
    for (const ui::Hit& h : p.hits()) seen.insert(h.Action);
  }
  for (const char* want : {"sync", "nbGo", "calRemove", "pageMeet", "key", "save", "delete"}) {
    EXPECT_TRUE(seen.contains(want)) << want << " was not drawn: a screen was missed";
  }
  for (const std::string& action : seen) {
    if (action == "back-nb") continue;
    EXPECT_TRUE(AppPeer::Dispatches(action)) << action;
  }
}

TEST_F(AppTest, AddStartsAtTheNextHourToday) {
  AppPeer p(*app_);
  // 14:20 gives 900 (15:00) and 22:59 gives 1380 (23:00); 23:30 also gives 1380, so the start
  // never passes 23:00.
  struct Case {
    int h, m;
    int want;
  } cases[] = {{14, 20, 900}, {22, 59, 1380}, {23, 30, 1380}};
  for (const Case& c : cases) {
    SetNow(Local(2026, 3, 2, c.h, c.m));
    p.handle("add");
    EXPECT_EQ(p.Draft().draftStart, c.want) << c.h << ":" << c.m;
    EXPECT_EQ(p.Draft().draftLen, 60);
    EXPECT_TRUE(p.Draft().shift);
    EXPECT_EQ(p.scr(), screenEdit);
  }
  // On a day other than today the start is 540, 09:00, whatever the clock says.
  p.handle("calDate", 20260310);
  p.handle("add");
  EXPECT_EQ(p.Draft().draftStart, 540);
}

TEST_F(AppTest, StepsClampAtTheirLimits) {
  AppPeer p(*app_);
  p.handle("calDate", 20260310);
  p.handle("add");
  // Each case sets one field to from, applies a step and expects the clamp: start stays within
  // 0..1425 (23:45), length within 15..720, and a 15-minute step moves either by exactly 15.
  struct Case {
    const char* action;
    int from, step, want;
  } cases[] = {{"start", 30, -60, 0}, {"start", 1380, 60, 1425}, {"start", 540, 15, 555},
               {"len", 60, -60, 15},  {"len", 700, 60, 720},     {"len", 60, 15, 75}};
  for (const Case& c : cases) {
    const bool start = std::string(c.action) == "start";
    DraftState d = p.Draft();
    (start ? d.draftStart : d.draftLen) = c.from;
    p.SetDraft(d);
    p.handle(c.action, c.step);
    d = p.Draft();
    EXPECT_EQ(start ? d.draftStart : d.draftLen, c.want)
        << c.action << " " << c.from << " " << c.step;
  }
  // dateStep moves draftDay by whole days: -1 from March 10 gives March 9.
  p.handle("dateStep", -1);
  EXPECT_EQ(p.Draft().draftDay, Local(2026, 3, 9));
  p.handle("allDay", 1);
  EXPECT_TRUE(p.Draft().draftAllDay);
}

TEST_F(AppTest, TypingRules) {
  AppPeer p(*app_);
  p.handle("add");
  // The rows trace title and shift after each key: a space on an empty title or after a space is
  // dropped, a letter clears shift, Shift sets it, and deleting down to an empty title sets shift
  // again.
  struct Step {
    const char* key;
    const char* title;
    bool shift;
  } steps[] = {
      {"space", "", true},    {"a", "A", false},        {"space", "A ", false},
      {"space", "A ", false}, {"Shift", "A ", true},    {"'", "A '", false},
      {"b", "A 'b", false},   {"Delete", "A '", false}, {"Delete", "A ", false},
      {"Delete", "A", false}, {"Delete", "", true},     {"Delete", "", true},
  };
  for (const Step& s : steps) {
    p.key(s.key);
    EXPECT_EQ(p.Draft().draftTitle, s.title) << "after " << s.key;
    EXPECT_EQ(p.Draft().shift, s.shift) << "after " << s.key;
  }
  DraftState d = p.Draft();
  d.draftTitle = std::string(80, 'x');
  p.SetDraft(d);
  p.key("y");
  EXPECT_EQ(p.Draft().draftTitle.size(), 80u) << "at most 80 characters";
  p.key("space");
  EXPECT_EQ(p.Draft().draftTitle.size(), 81u) << "a space may still follow";
}

TEST_F(AppTest, KeysEchoOnPressAndDoneActsOnRelease) {
  app_->Start();
  AppPeer p(*app_);
  Tap(Where(p, "add"));
  ASSERT_EQ(p.scr(), screenEdit);
  int frames = display_.frames;
  // Keys are addressed by their index in ui::KeyLabels, the argument each "key" region carries.
  const auto& labels = ui::KeyLabels();
  int q = static_cast<int>(std::find(labels.begin(), labels.end(), "q") - labels.begin());
  auto at = Where(p, "key", q);
  // A plain key types on the press and shows it through one fast frame, with no full frame.
  app_->Press(at.first, at.second);
  EXPECT_EQ(p.Draft().draftTitle, "Q");
  EXPECT_EQ(display_.fastFrames, 1);
  EXPECT_EQ(display_.frames, frames);
  app_->Touch(at.first, at.second);
  EXPECT_EQ(p.Draft().draftTitle, "Q") << "the release does nothing more";
  EXPECT_EQ(display_.frames, frames);

  int done = static_cast<int>(std::find(labels.begin(), labels.end(), "Done") - labels.begin());
  auto d = Where(p, "key", done);
  // Done does nothing on the press; only the release saves, returns to the week screen and sets
  // the message.
  app_->Press(d.first, d.second);
  EXPECT_EQ(p.scr(), screenEdit) << "Done waits for the release";
  app_->Touch(d.first, d.second);
  EXPECT_EQ(p.scr(), screenWeek);
  ASSERT_EQ(store_->Events().size(), 1u);
  EXPECT_EQ(store_->Events()[0].Title, "Q");
  EXPECT_EQ(p.msg(), "Saved “Q”");
}

TEST_F(AppTest, ErrorMessageIsClearedByTheFirstKeyPress) {
  app_->Start();
  AppPeer p(*app_);
  Tap(Where(p, "add"));
  // Saving with an empty title keeps the editor open and sets an error message.
  Tap(Where(p, "save"));
  EXPECT_EQ(p.msg(), "Type a title first");
  EXPECT_TRUE(p.msgErr());
  EXPECT_EQ(p.scr(), screenEdit);
  int frames = display_.frames;
  const auto& labels = ui::KeyLabels();
  int a = static_cast<int>(std::find(labels.begin(), labels.end(), "a") - labels.begin());
  auto at = Where(p, "key", a);
  app_->Press(at.first, at.second);
  EXPECT_EQ(p.msg(), "");
  EXPECT_EQ(display_.frames, frames + 1) << "a whole frame, not a touch-up";
}

TEST_F(AppTest, SaveEditAndDeleteWithConfirmation) {
  AppPeer p(*app_);
  p.handle("calDate", 20260310);
  p.handle("add");
  DraftState d = p.Draft();
  // Surrounding spaces are trimmed on save; 550 minutes is 09:10 and 55 more ends at 10:05.
  d.draftTitle = "  Review  ";
  d.draftStart = 550;
  d.draftLen = 55;
  p.SetDraft(d);
  p.handle("save");
  ASSERT_EQ(store_->Events().size(), 1u);
  cal::Event e = store_->Events()[0];
  EXPECT_EQ(e.Title, "Review");
  EXPECT_EQ(e.Start, Local(2026, 3, 10, 9, 10));
  EXPECT_EQ(e.End, Local(2026, 3, 10, 10, 5));
  EXPECT_EQ(p.day(), Local(2026, 3, 10));
  EXPECT_EQ(p.calMonth(), Local(2026, 3, 1)) << "within a month: the grid stays";

  // Edit: 09:10 to 10:05:30 gives 550 and 55 minutes.
  e.End = Local(2026, 3, 10, 10, 5, 30);
  // Written straight to the store, so Reload is needed before the App's list shows the change.
  ASSERT_TRUE(store_->SaveLocal(e));
  p.handle("calDate", 20260310);
  p.Reload();
  p.handle("open", 0);
  ASSERT_EQ(p.scr(), screenDetail);
  // Editing an existing meeting rounds its span down to whole minutes (10:05:30 gives 55) and
  // leaves shift off, unlike add.
  p.handle("edit");
  d = p.Draft();
  EXPECT_EQ(d.draftStart, 550);
  EXPECT_EQ(d.draftLen, 55);
  EXPECT_FALSE(d.shift);
  // Moving the day two months ahead makes calMonth jump to May; the earlier save within March left
  // it alone.
  d.draftDay = Local(2026, 5, 20);
  p.SetDraft(d);
  p.handle("save");
  EXPECT_EQ(store_->Events().size(), 1u) << "edited in place";
  EXPECT_EQ(p.calMonth(), Local(2026, 5, 1)) << "two months away: the grid follows";

  p.handle("open", 0);
  // The first delete only sets confirmDelete; a second delete in a row removes the meeting.
  p.handle("delete");
  EXPECT_TRUE(p.Meeting().confirmDelete);
  p.handle("back");
  EXPECT_FALSE(p.Meeting().confirmDelete) << "any other tap cancels";
  p.handle("open", 0);
  p.handle("delete");
  p.handle("delete");
  EXPECT_TRUE(store_->Events().empty());
  EXPECT_EQ(p.msg(), "Deleted “Review”");
  EXPECT_EQ(p.scr(), screenWeek);

  // After the delete the list is empty, so index 5 matches no meeting.
  p.handle("open", 5);
  EXPECT_EQ(p.scr(), screenWeek) << "an index out of range does nothing";
}

TEST_F(AppTest, RemoveCalendarNeedsTwoTapsOnTheSameOne) {
  ASSERT_TRUE(store_->SetCalendars({{"A", "http://127.0.0.1:1/a"},
                                    {"B", "http://127.0.0.1:1/b"},
                                    {"C", "http://127.0.0.1:1/c"}}));
  AppPeer p(*app_);
  // A tap on a different calendar moves the pending confirmation instead of removing: B then C
  // leaves C waiting and all three stored.
  p.handle("calRemove", 1);
  p.handle("calRemove", 2);
  EXPECT_EQ(store_->Calendars().size(), 3u);
  EXPECT_EQ(p.Notebook().confirmRemove, "C");
  p.handle("calRemove", 2);
  EXPECT_EQ(store_->Calendars().size(), 2u);
  EXPECT_EQ(p.msg(), "Removed calendar C");
  // An index past the list's end removes nothing and clears the pending name.
  p.handle("calRemove", 7);
  EXPECT_EQ(p.Notebook().confirmRemove, "");
}

TEST_F(AppTest, SyncMessagesAndBusy) {
  AppPeer p(*app_);
  // With no calendars the tap sets an error message and starts no sync.
  p.handle("sync");
  EXPECT_EQ(p.msg(), "No calendars linked yet — see Notebook & sync");
  EXPECT_TRUE(p.msgErr());

  // A calendar whose server refuses connections: the sync fails quickly.
  ASSERT_TRUE(store_->SetCalendars({{"Home", "http://127.0.0.1:1/feed.ics"}}));
  // With the running flag forced on, the tap only joins the supposed sync; the sync time staying
  // zero after WaitForBackground shows no fetch ran.
  p.SetSyncRunning(true);
  p.handle("sync");
  app_->WaitForBackground();
  EXPECT_TRUE(store_->Status().first.IsZero()) << "no second sync while one runs";

  // Port 1 on the loopback address refuses the connection, so the real sync ends quickly with a
  // problem line naming the calendar, an error flag, and a recorded sync time.
  p.SetSyncRunning(false);
  p.handle("sync");
  app_->WaitForBackground();
  EXPECT_TRUE(p.busy().empty());
  EXPECT_TRUE(p.msg().starts_with("Sync problem: Home: ")) << p.msg();
  EXPECT_TRUE(p.msgErr());
  EXPECT_FALSE(store_->Status().first.IsZero());
}

TEST_F(AppTest, QuietSyncOnlyWhenOlderThanThirtyMinutes) {
  ASSERT_TRUE(store_->SetCalendars({{"Home", "http://127.0.0.1:1/feed.ics"}}));
  app_->Start();  // never synced: syncs quietly
  app_->WaitForBackground();
  base::Time first = store_->Status().first;
  ASSERT_FALSE(first.IsZero());
  AppPeer p(*app_);
  EXPECT_EQ(p.msg(), "") << "the quiet sync reports nothing";

  // 29 minutes after the first sync a fresh start keeps the old time; 31 minutes after, it syncs
  // again and the time becomes that new now.
  SetNow(first + absl::Minutes(29));
  Open();
  app_->Start();
  app_->WaitForBackground();
  EXPECT_EQ(store_->Status().first, first);

  SetNow(first + absl::Minutes(31));
  Open();
  app_->Start();
  app_->WaitForBackground();
  EXPECT_EQ(store_->Status().first, first + absl::Minutes(31));
}

TEST_F(AppTest, StatusSummaryAndAgo) {
  AppPeer p(*app_);
  EXPECT_EQ(p.Status(), "No calendars linked");
  ASSERT_TRUE(store_->SetCalendars({{"A", "http://127.0.0.1:1/a"}, {"B", "http://127.0.0.1:1/b"}}));
  EXPECT_EQ(p.Status(), "2 calendar(s), not synced yet");

  // Against 12:00 on March 5: under a minute reads "just now", 5 min 59 s rounds down to "5 min
  // ago", three hours back gives the clock time, two days back the date.
  base::Time now = Local(2026, 3, 5, 12, 0);
  struct Case {
    absl::Duration back;
    const char* want;
  } cases[] = {{absl::Seconds(30), "just now"},
               {absl::Minutes(5) + absl::Seconds(59), "5 min ago"},
               {absl::Hours(3), "at 09:00"},
               {absl::Hours(48), "Mar 3"}};
  for (const Case& c : cases) EXPECT_EQ(ago(now - c.back, now), c.want);
  // lenText shows minutes alone under an hour, whole hours alone, and otherwise both.
  EXPECT_EQ(lenText(45), "45 min");
  EXPECT_EQ(lenText(120), "2 h");
  EXPECT_EQ(lenText(90), "1 h 30 min");
}

TEST_F(AppTest, NotebookStaleness) {
  const std::string uuid = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
  std::string lib = dir_ / "library";
  std::filesystem::create_directories(lib);
  // A library entry is a metadata file and a PDF sharing one ID; the notebook record names the
  // entry by that ID.
  std::ofstream(lib + "/" + uuid + ".metadata") << "{}";
  std::ofstream(lib + "/" + uuid + ".pdf") << "%PDF";
  AppPeer p(*app_);
  std::string hash2026 = cal::Fingerprint(p.events(), 2026, store_->Loc);
  std::string hash2027 = cal::Fingerprint(p.events(), 2027, store_->Loc);

  // notebookStale gives whether the notebook exists and whether it is stale: built today with the
  // current fingerprint it is present and current, and Status mentions it.
  ASSERT_TRUE(store_->SetNotebook(2026, {uuid, "paperpro", Local(2026, 3, 2, 8, 0), hash2026}));
  EXPECT_EQ(p.notebookStale(2026), std::make_pair(true, false));
  EXPECT_EQ(p.Status(), "No calendars linked · notebook up to date");
  // A build from the day before is stale for the current year even with the same hash, while for
  // 2027 an earlier build goes stale only when the hash differs.
  ASSERT_TRUE(store_->SetNotebook(2026, {uuid, "paperpro", Local(2026, 3, 1, 8, 0), hash2026}));
  EXPECT_EQ(p.notebookStale(2026), std::make_pair(true, true)) << "built yesterday";
  ASSERT_TRUE(store_->SetNotebook(2027, {uuid, "paperpro", Local(2026, 3, 1, 8, 0), hash2027}));
  EXPECT_EQ(p.notebookStale(2027), std::make_pair(true, false)) << "next year's stays current";
  ASSERT_TRUE(store_->SetNotebook(2027, {uuid, "paperpro", Local(2026, 3, 1, 8, 0), "other"}));
  EXPECT_EQ(p.notebookStale(2027), std::make_pair(true, true));

  // Metadata whose parent is "trash" makes the notebook count as absent, and Status drops it.
  std::ofstream(lib + "/" + uuid + ".metadata") << R"({"parent": "trash"})";
  EXPECT_EQ(p.notebookStale(2026), std::make_pair(false, false));
  EXPECT_EQ(p.Status(), "No calendars linked");
}

TEST_F(AppTest, ListPagingIsCorrectedWhileDrawing) {
  AppPeer p(*app_);
  // Twelve 3-minute meetings, 4 minutes apart from 08:00, fill more than one list page.
  for (int i = 0; i < 12; ++i) {
    base::Time s = Local(2026, 3, 2, 8, i * 4);
    ASSERT_TRUE(store_->SaveLocal(
        {.Title = "m" + std::to_string(i), .Start = s, .End = s + absl::Minutes(3)}));
  }
  p.Reload();
  // Page 5 is past the end; drawing pulls it back to the last page, which still shows rows, offers
  // Prev and not Next.
  p.SetListPage(5);
  app_->Redraw();
  EXPECT_LT(p.listPage(), 5);
  EXPECT_GT(p.listPage(), 0);
  int shownRows = 0;
  for (const ui::Hit& h : p.hits()) shownRows += h.Action == "open";
  EXPECT_GT(shownRows, 0);
  bool hasPrev = false, hasNext = false;
  for (const ui::Hit& h : p.hits()) {
    hasPrev |= h.Action == "listPrev";
    hasNext |= h.Action == "listNext";
  }
  EXPECT_TRUE(hasPrev);
  EXPECT_FALSE(hasNext) << "the last page disables Next";
}

}  // namespace
}  // namespace app
