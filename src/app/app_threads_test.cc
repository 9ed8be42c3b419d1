// The application under several threads at once: frames reach the display in the order they were
// drawn, and syncs never overlap. Each test stops one thread at the point where the race lies (a
// display that holds a frame, a feed server that holds a request), so the outcome does not depend
// on timing luck.
#include <atomic>
#include <filesystem>
#include <thread>

#include <absl/synchronization/mutex.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app.h"
#include "app/app_peer.h"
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

class AppThreadsTest : public ::testing::Test {
 protected:
  void Open() {
    auto s = cal::Store::Open(dir_.Path(), {.now = [] {
                                return absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0),
                                                       absl::UTCTimeZone());
                              }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = pdfgen::PaperPro();
    cfg.screen = ui::Screen(1620, 2160, 0.8);
    cfg.LibDir = dir_ / "library";
    app_ = App::New(std::move(cfg), &display_);
  }

  testing_util::TempDir dir_;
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

}  // namespace
}  // namespace app
