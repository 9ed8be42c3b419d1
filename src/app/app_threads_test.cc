// The application under several threads at once: frames reach the display in the order they were
// drawn, and syncs never overlap. Each test stops one thread at the point where the race lies (a
// display that holds a frame, a feed server that holds a request), so the outcome does not depend
// on timing luck.
#include <atomic>
#include <filesystem>
#include <thread>

#include <absl/synchronization/mutex.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "base/file.h"
#include "cal/sync.h"
#include "testing/file_limit.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace app {

namespace {

// Records every frame. When armed, the next Present stops inside the display until another
// frame arrives or `hold` passes: the window in which a frame drawn later can overtake it.
class HoldingDisplay : public Display {
 public:
  void Present(const ui::Image& img) override { Show(img); }
  void PresentFast(const ui::Image& img) override { Show(img); }

  void Arm(absl::Duration hold) {
    absl::MutexLock lock(&mu_);
    armed_ = true;
    hold_ = hold;
  }
  // Waits until an armed Present is being held.
  void WaitHeld() {
    absl::MutexLock lock(&mu_);
    mu_.Await(absl::Condition(&held_));
  }
  std::vector<ui::Image> Frames() {
    absl::MutexLock lock(&mu_);
    return frames_;
  }

 private:
  void Show(const ui::Image& img) {
    absl::MutexLock lock(&mu_);
    ++calls_;
    if (armed_) {
      armed_ = false;
      held_ = true;
      const int seen = calls_;
      auto another = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return calls_ > seen; };
      mu_.AwaitWithTimeout(absl::Condition(&another), hold_);
      held_ = false;
    }
    frames_.push_back(img);
  }

  absl::Mutex mu_;
  bool armed_ ABSL_GUARDED_BY(mu_) = false;
  bool held_ ABSL_GUARDED_BY(mu_) = false;
  absl::Duration hold_ ABSL_GUARDED_BY(mu_);
  int calls_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<ui::Image> frames_ ABSL_GUARDED_BY(mu_);
};

const std::string kFeed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Planning\r\n"
    "DTSTART:20260302T140000Z\r\nDTEND:20260302T150000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
// Only a meeting of next year, which this year's fingerprint does not see.
const std::string kNextYear =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:n\r\nSUMMARY:Offsite\r\n"
    "DTSTART:20270302T140000Z\r\nDTEND:20270302T150000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// A feed server on 127.0.0.1 whose "/gate" requests wait until the test opens the gate (or ten
// seconds pass), so a test can act while a sync is inside a fetch.
class FeedServer {
 public:
  FeedServer() {
    svr_.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      ++requests_;
      auto open = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return open_; };
      mu_.AwaitWithTimeout(absl::Condition(&open), absl::Seconds(10));
      res.set_content(kFeed, "text/calendar");
    });
    svr_.Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      ++requests_;
      res.set_content(kFeed, "text/calendar");
    });
    svr_.Get("/next", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      ++requests_;
      res.set_content(kNextYear, "text/calendar");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = testing_util::Serve(svr_);
  }
  ~FeedServer() {
    OpenGate();
    svr_.stop();
    thread_.join();
  }
  std::string Link(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void WaitForRequests(int n) {
    absl::MutexLock lock(&mu_);
    auto reached = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return requests_ >= n; };
    mu_.Await(absl::Condition(&reached));
  }
  void OpenGate() {
    absl::MutexLock lock(&mu_);
    open_ = true;
  }
  int Requests() {
    absl::MutexLock lock(&mu_);
    return requests_;
  }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  absl::Mutex mu_;
  int requests_ ABSL_GUARDED_BY(mu_) = 0;
  bool open_ ABSL_GUARDED_BY(mu_) = false;
};

// A restart of the document application that waits, on its first call, until the test lets it
// fail: a build held at its very end, with its status line up.
class HeldRestart {
 public:
  base::Status operator()() {
    absl::MutexLock lock(&mu_);
    if (++calls_ > 1) return base::Error("a second restart");
    auto released = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return released_; };
    mu_.AwaitWithTimeout(absl::Condition(&released), absl::Seconds(20));
    return base::Error("held by the test");
  }
  void WaitEntered() {
    absl::MutexLock lock(&mu_);
    auto entered = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return calls_ > 0; };
    mu_.Await(absl::Condition(&entered));
  }
  void Release() {
    absl::MutexLock lock(&mu_);
    released_ = true;
  }
  int Calls() {
    absl::MutexLock lock(&mu_);
    return calls_;
  }

 private:
  absl::Mutex mu_;
  int calls_ ABSL_GUARDED_BY(mu_) = 0;
  bool released_ ABSL_GUARDED_BY(mu_) = false;
};

// The parse of a cached feed, held at its start until the test lets it go on: the first frame,
// a build or a sync can then act while the cached meetings are still being read.
class HeldLoad {
 public:
  void operator()(const cal::Calendar&) {
    absl::MutexLock lock(&mu_);
    entered_ = true;
    auto released = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return released_; };
    mu_.AwaitWithTimeout(absl::Condition(&released), absl::Seconds(20));
  }
  void WaitEntered() {
    absl::MutexLock lock(&mu_);
    mu_.Await(absl::Condition(&entered_));
  }
  void Release() {
    absl::MutexLock lock(&mu_);
    released_ = true;
  }
  void Reset() {
    absl::MutexLock lock(&mu_);
    entered_ = released_ = false;
  }

 private:
  absl::Mutex mu_;
  bool entered_ ABSL_GUARDED_BY(mu_) = false;
  bool released_ ABSL_GUARDED_BY(mu_) = false;
};

class AppThreadsTest : public ::testing::Test {
 protected:
  ~AppThreadsTest() override {
    restart_.Release();  // a failing test must not leave the build waiting
    load_.Release();     // nor the cached feeds' load
  }

  // Opens the store on the data folder and makes the application; with `deferFeeds` as the
  // program opens it, the cached feeds read only by the application's load (held by load_).
  void Open(bool deferFeeds = false) {
    app_.reset();
    store_.reset();
    cal::Store::Options options{.now = [] {
      return absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone());
    }};
    options.deferFeeds = deferFeeds;
    options.loadingFeed = [this](const cal::Calendar& c) { load_(c); };
    auto s = cal::Store::Open(dir_.Path(), std::move(options));
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = pdfgen::PaperPro();
    cfg.screen = ui::Screen(1620, 2160, 0.8);
    cfg.LibDir = dir_ / "library";
    std::filesystem::create_directories(cfg.LibDir);
    cfg.Restart = [this] { return restart_(); };
    app_ = App::New(std::move(cfg), &display_);
  }
  // The page linking a calendar: the store's edit, then the application told.
  void LinkOnThePage(const std::string& name, const std::string& url) {
    ASSERT_TRUE(store_->EditCalendars([&](std::vector<cal::Calendar>& list) {
      list.push_back({name, url});
      return true;
    }));
    app_->calendarsChanged(true);
  }
  // Starts a notebook build on its task, as "Continue" does, and waits until it is held in the
  // restart at its end.
  void BuildAndHold(AppPeer& p) {
    p.handle("notebook");
    p.handle("nbBuild");
    p.handle("nbGo");
    restart_.WaitEntered();
  }

  // A data folder as an earlier run left it: "Work" linked to `link` with `cached` as its cached
  // feed, synced just now (so no quiet sync follows the start), and a local meeting today at
  // 10:00 with the ID kLocalID.
  void Prepare(const std::string& link, const std::string& cached) {
    Open();
    // The sync that left LastSync: against a port that refuses, before the real link is linked.
    ASSERT_TRUE(store_->SetCalendars({{"Work", "http://127.0.0.1:1/refused"}}));
    (void)store_->Sync(base::Context::WithTimeout(base::Context(), absl::Seconds(10)));
    ASSERT_FALSE(store_->Status().first.IsZero());
    ASSERT_TRUE(store_->SetCalendars({{"Work", link}}));
    ASSERT_TRUE(base::WriteFile(cal::cacheFile(store_->Dir, link), cached));
    const base::Time today = cal::DayStart(store_->Now(), store_->Loc);
    ASSERT_TRUE(store_->SaveLocal({.ID = kLocalID,
                                   .Title = "Standup",
                                   .Start = today + absl::Hours(10),
                                   .End = today + absl::Hours(11)}));
  }
  static std::vector<std::string> Titles(const std::vector<cal::Event>& events) {
    std::vector<std::string> out;
    for (const cal::Event& e : events) out.push_back(e.Title);
    return out;
  }
  static constexpr const char* kLocalID = "local-00000000000000aa";

  testing_util::TempDir dir_;
  HeldLoad load_;
  HeldRestart restart_;
  HoldingDisplay display_;
  std::unique_ptr<cal::Store> store_;
  std::unique_ptr<App> app_;
};

TEST_F(AppThreadsTest, AFrameDrawnLaterIsNeverOvertakenByAnOlderOne) {
  Open();
  app_->Start();
  AppPeer p(*app_);
  std::optional<std::pair<int, int>> notebook = p.Where("notebook");
  ASSERT_TRUE(notebook);

  // A background redraw draws the week screen, then is held on its way to the panel while a tap
  // draws and presents the notebook screen.
  display_.Arm(absl::Milliseconds(500));
  std::thread background([&] { app_->Redraw(); });
  display_.WaitHeld();
  std::thread tap([&] { app_->Touch(notebook->first, notebook->second); });
  background.join();
  tap.join();

  ASSERT_EQ(p.scr(), screenNotebook);
  std::vector<ui::Image> frames = display_.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().pix == p.lastImg()->pix)
      << "the panel was left showing the older week screen";
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The quiet sync at start does not show itself, but it is a sync: tapping Sync meanwhile shows
// it as running instead of starting a second one beside it.
TEST_F(AppThreadsTest, SyncTappedDuringTheQuietSyncJoinsIt) {
  FeedServer feeds;
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", feeds.Link("/gate")}}));
  app_->Start();  // never synced: a quiet sync starts and waits at the gate
  feeds.WaitForRequests(1);
  AppPeer p(*app_);
  p.handle("sync");
  EXPECT_EQ(p.busy(), "Syncing calendars…");
  feeds.OpenGate();
  app_->WaitForBackground();
  EXPECT_EQ(feeds.Requests(), 1) << "a second sync ran beside the first";
  EXPECT_EQ(p.busy(), "");
  EXPECT_EQ(p.msg(), "");
  EXPECT_EQ(store_->Events().size(), 1u);
}

// A calendar linked while a sync runs is not in that sync's list: the sync asked for meanwhile
// runs once the first ends, and fetches it.
TEST_F(AppThreadsTest, ACalendarAddedDuringASyncIsSyncedAfterIt) {
  FeedServer feeds;
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", feeds.Link("/gate")}}));
  AppPeer p(*app_);
  p.handle("sync");
  EXPECT_EQ(p.busy(), "Syncing calendars…") << "the tap did not show the sync";
  feeds.WaitForRequests(1);
  ASSERT_TRUE(store_->EditCalendars([&](std::vector<cal::Calendar>& list) {
    list.push_back({"Home", feeds.Link("/feed")});
    return true;
  }));
  p.handle("sync");
  feeds.OpenGate();
  app_->WaitForBackground();
  EXPECT_EQ(feeds.Requests(), 3) << "Work, then Work and Home";
  auto sources = store_->Status().second;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_TRUE(sources[1].OK);
  EXPECT_EQ(p.busy(), "");
}

// A sync that ends while a build runs leaves the build's status line, and with it the build's
// claim: a second build cannot start beside the first (both would write the same files and
// restart the screen twice).
TEST_F(AppThreadsTest, ASyncEndingDuringABuildDoesNotLetASecondBuildStart) {
  FeedServer feeds;
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", feeds.Link("/gate")}}));
  app_->Start();  // the quiet sync waits at the gate
  feeds.WaitForRequests(1);
  AppPeer p(*app_);
  BuildAndHold(p);
  LinkOnThePage("Home", feeds.Link("/feed"));
  EXPECT_EQ(p.busy(), "Done. Restarting the reMarkable screen…");
  feeds.OpenGate();
  p.AwaitNoSync();
  EXPECT_EQ(p.busy(), "Done. Restarting the reMarkable screen…") << "the sync took the line";
  p.Build(2026);  // "Continue" again, as the button would allow if the line were empty
  EXPECT_EQ(restart_.Calls(), 1) << "a second build ran beside the first";
  restart_.Release();
  app_->WaitForBackground();
  EXPECT_EQ(p.BuildTask().phase, BuildState::kIdle);
}

// The page says a calendar linked during a build is being synced: it is, once the build is over.
TEST_F(AppThreadsTest, ACalendarAddedDuringABuildIsSyncedAfterIt) {
  FeedServer feeds;
  Open();
  AppPeer p(*app_);
  BuildAndHold(p);
  LinkOnThePage("Home", feeds.Link("/feed"));
  EXPECT_EQ(feeds.Requests(), 0) << "no sync beside the build";
  restart_.Release();
  app_->WaitForBackground();
  EXPECT_EQ(feeds.Requests(), 1);
  auto sources = store_->Status().second;
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources[0].OK);
  std::vector<cal::Event> events = p.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Title, "Planning");
  EXPECT_EQ(p.busy(), "");
}

// The quiet sync at start takes what it fetched even when this year's meetings did not change:
// a meeting of next year is shown at once, not after some later reload.
TEST_F(AppThreadsTest, TheQuietSyncAlwaysTakesTheNewMeetings) {
  FeedServer feeds;
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", feeds.Link("/next")}}));
  AppPeer p(*app_);
  const size_t framesBefore = display_.Frames().size();
  app_->Start();
  app_->WaitForBackground();
  std::vector<cal::Event> events = p.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Title, "Offsite");
  EXPECT_EQ(display_.Frames().size(), framesBefore + 1) << "only the first frame: nothing of "
                                                           "this year changed";
}

// A meeting saved while a sync is finishing is kept: the sync's meetings, taken before the save,
// do not replace the newer ones on the screen.
TEST_F(AppThreadsTest, AMeetingSavedWhileASyncEndsStaysOnTheScreen) {
  FeedServer feeds;
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", feeds.Link("/gate")}}));
  AppPeer p(*app_);
  p.handle("sync");
  feeds.WaitForRequests(1);
  DraftState d = p.Draft();
  d.draftTitle = "Review";
  d.draftDay = p.day();
  d.draftStart = 600;
  d.draftLen = 30;
  p.SetDraft(d);
  p.HandleWhileHolding(
      [&] {
        // The sync commits and goes for the application's lock, which the tap holds.
        feeds.OpenGate();
        while (store_->Status().first.IsZero()) absl::SleepFor(absl::Milliseconds(5));
        // Time for it to reach the lock; the outcome must not depend on whether it did.
        absl::SleepFor(absl::Milliseconds(200));
      },
      "save");
  app_->WaitForBackground();
  std::vector<std::string> titles;
  for (const cal::Event& e : p.events()) titles.push_back(e.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Planning", "Review"}));
}

// Removing a calendar whose removal cannot be written says so and keeps it: the list on the
// screen is the one the next start reads.
TEST_F(AppThreadsTest, ARemovalThatCannotBeWrittenIsShownAndUndone) {
  Open();
  ASSERT_TRUE(store_->SetCalendars({{"Work", "http://127.0.0.1:1/a"}}));
  testing_util::FileSizeLimit full(4);  // from here every write fails, as on a full disk
  AppPeer p(*app_);
  p.handle("notebook");
  p.handle("calRemove", 0);
  p.handle("calRemove", 0);
  EXPECT_TRUE(p.msg().starts_with("Could not remove Work: ")) << p.msg();
  EXPECT_TRUE(p.msgErr());
  ASSERT_EQ(store_->Calendars().size(), 1u);
}

// The cached feeds are read after the first frame: it shows the local meetings and says the
// rest are loading, and the feed's meetings follow when the parse ends, with a frame of their own.
TEST_F(AppThreadsTest, TheFirstFrameDoesNotWaitForTheCachedFeeds) {
  const std::string link = "http://127.0.0.1:1/work";
  Prepare(link, kFeed);
  Open(/*deferFeeds=*/true);
  AppPeer p(*app_);
  app_->Start();
  load_.WaitEntered();
  EXPECT_EQ(display_.Frames().size(), 1u) << "the first frame waited for the parse";
  EXPECT_EQ(Titles(p.events()), (std::vector<std::string>{"Standup"}));
  EXPECT_EQ(p.busy(), "Loading meetings…");
  // Sync is off meanwhile (it would wait for the load), as is the notebook's build.
  EXPECT_FALSE(p.Where("sync"));

  load_.Release();
  app_->WaitForBackground();
  EXPECT_EQ(Titles(p.events()), (std::vector<std::string>{"Planning", "Standup"}));
  EXPECT_EQ(p.busy(), "");
  EXPECT_EQ(display_.Frames().size(), 2u) << "the loaded meetings were not drawn";
  EXPECT_TRUE(p.Where("sync"));
}

// Slots are never settled on the meetings of a day without its feed meetings: the feed meeting
// keeps the block it had when the load ends, and nothing is written meanwhile.
TEST_F(AppThreadsTest, SlotsWaitForTheCachedFeeds) {
  const std::string link = "http://127.0.0.1:1/work";
  Prepare(link, kFeed);
  const std::string feedID =
      fmt::format("a@{}", absl::ToUnixSeconds(absl::FromCivil(
                              absl::CivilSecond(2026, 3, 2, 14, 0, 0), absl::UTCTimeZone())));
  const std::string blocks = fmt::format(
      "{{\"2026-03-02\": {{\"{}\": 2, \"{}\": 0}}, "
      "\"2026-03-02/rows\": {{\"{}\": 3, \"{}\": 0}}}}",
      feedID, kLocalID, feedID, kLocalID);
  ASSERT_TRUE(base::WriteFile(dir_ / "blocks.json", blocks));
  Open(/*deferFeeds=*/true);
  AppPeer p(*app_);
  app_->Start();
  load_.WaitEntered();
  const base::Time day = p.day();
  EXPECT_EQ(p.meetingBlocks(day), (cal::Assignment{{kLocalID, 0}}));
  EXPECT_EQ(p.meetingRows(day), (cal::Assignment{{kLocalID, 0}}));
  app_->Redraw();  // saves what the frame settled
  EXPECT_EQ(*base::ReadFile(dir_ / "blocks.json"), blocks);

  load_.Release();
  app_->WaitForBackground();
  EXPECT_EQ(p.meetingBlocks(day), (cal::Assignment{{feedID, 2}, {kLocalID, 0}}));
  EXPECT_EQ(p.meetingRows(day), (cal::Assignment{{feedID, 3}, {kLocalID, 0}}));
}

// A build asked for while the cached feeds load waits for them: the notebook holds the feed's
// meetings, never only the local ones.
TEST_F(AppThreadsTest, ABuildWaitsForTheCachedFeeds) {
  const std::string link = "http://127.0.0.1:1/work";
  Prepare(link, kFeed);
  Open(/*deferFeeds=*/true);
  AppPeer p(*app_);
  app_->Start();
  load_.WaitEntered();
  const std::string partial = store_->Snapshot()->Fingerprint(2026);
  std::thread build([&] { p.Build(2026); });
  p.AwaitBuildPhase(BuildState::kBuilding);  // it has taken the meetings it had
  load_.Release();
  restart_.WaitEntered();
  std::optional<cal::Notebook> nb = store_->Notebook(2026);
  ASSERT_TRUE(nb);
  EXPECT_EQ(nb->Hash, store_->Snapshot()->Fingerprint(2026));
  EXPECT_NE(nb->Hash, partial) << "built from the meetings without the feed's";
  restart_.Release();
  build.join();
  app_->WaitForBackground();
}

// A sync asked for while the cached feeds load runs after the load: what it fetched is what
// shows (the load never puts the older meetings back), and a feed it cannot fetch keeps its
// cached meetings.
TEST_F(AppThreadsTest, ASyncDuringTheLoadKeepsTheRightMeetings) {
  struct Case {
    std::string path;
    std::vector<std::string> titles;
    std::string msg;
  };
  const Case cases[] = {
      {"/next", {"Standup", "Offsite"}, ""},
      {"/missing", {"Planning", "Standup"}, "Sync problem: Work: HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FeedServer feeds;
    const std::string link = feeds.Link(c.path);
    Prepare(link, kFeed);
    Open(/*deferFeeds=*/true);
    AppPeer p(*app_);
    app_->Start();
    load_.WaitEntered();
    p.handle("sync");
    EXPECT_EQ(p.busy(), "Syncing calendars…");
    load_.Release();
    app_->WaitForBackground();
    EXPECT_EQ(Titles(store_->Events()), c.titles);
    EXPECT_EQ(Titles(p.events()), c.titles);
    EXPECT_EQ(p.msg(), c.msg);
    EXPECT_EQ(p.busy(), "");
    app_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_.Path());
    load_.Reset();
  }
}

}  // namespace
}  // namespace app
