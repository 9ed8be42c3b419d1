// The app core at the store's cap and over a long session: a day tapped with 200,000 meetings, a
// meeting saved to its frame, a sync of one changed feed among five, and the process's memory
// over start, sync, build and a session of screen switches, page changes, syncs and builds.
// Uses only App, AppPeer and Store calls that older checkouts have too, so the same file
// measures before and after a change side by side.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <absl/time/clock.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "cal/store.h"
#include "cal/sync.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's own malloc settings (src/cmd/almara/main.cc), so the memory figures are its.
const bool kMallocAsTheProgram = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  return true;
}();

class NullDisplay : public app::Display {
 public:
  void Present(const ui::Image&) override {}
};

// n meetings of one calendar over the three years of the sync window, 8 to 17 o'clock;
// `salt` changes every meeting's title, so the body differs.
std::string FeedOf(int n, const std::string& cal, int salt = 0) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  out.reserve(static_cast<size_t>(n) * 200);
  absl::CivilDay first(absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()).year() - 1, 1, 1);
  for (int i = 0; i < n; ++i) {
    absl::CivilDay d = first + (i * 7919) % 1090;
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:{}-{}\r\nSUMMARY:Meeting {} {}\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T{:02d}0000Z\r\nDTEND:{:04d}{:02d}{:02d}T{:02d}3000Z\r\n"
        "LOCATION:Room {}\r\nEND:VEVENT\r\n",
        cal, i, i, salt, d.year(), d.month(), d.day(), 8 + i % 10, d.year(), d.month(), d.day(),
        8 + i % 10, i % 40);
  }
  return out + "END:VCALENDAR\r\n";
}

long StatusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// Five feeds served on 127.0.0.1; Change(k) gives feed k a new body.
class Feeds {
 public:
  explicit Feeds(int each) : each_(each) {
    for (int k = 0; k < 5; ++k) bodies_.push_back(FeedOf(each, fmt::format("c{}", k)));
    svr_.Get(R"(/(\d))", [this](const httplib::Request& req, httplib::Response& res) {
      int k = std::stoi(req.matches[1]);
      std::string body;
      {
        std::lock_guard lock(mu_);
        body = bodies_[k];
      }
      res.set_content(body, "text/calendar");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = testing_util::Serve(svr_);
  }
  ~Feeds() {
    svr_.stop();
    thread_.join();
  }
  void Change(int k, int salt) {
    std::string body = FeedOf(each_, fmt::format("c{}", k), salt);
    std::lock_guard lock(mu_);
    bodies_[k] = std::move(body);
  }
  std::vector<cal::Calendar> Calendars() const {
    std::vector<cal::Calendar> out;
    for (int k = 0; k < 5; ++k) {
      out.push_back({fmt::format("Cal{}", k), fmt::format("http://127.0.0.1:{}/{}", port_, k)});
    }
    return out;
  }

 private:
  int each_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

// A data folder with five linked calendars of `each` meetings, synced once, and an app on it.
struct World {
  explicit World(int each) : feeds(each) {
    auto s = cal::Store::Open(dir / "data");
    if (!s) std::abort();
    store = std::move(*s);
    (void)store->SetCalendars(feeds.Calendars());
    (void)store->Sync(base::Context());
    std::filesystem::create_directories(dir / "library");
    OpenApp();
  }
  void OpenApp() {
    app.reset();
    app::Config cfg;
    cfg.Store = store.get();
    cfg.Device = pdfgen::PaperPro();
    cfg.screen = ui::Screen(1620, 2160, 0.8);
    cfg.LibDir = dir / "library";
    app = app::App::New(std::move(cfg), &display);
    peer = std::make_unique<app::AppPeer>(*app);
    app->Start();  // synced just now: no quiet sync
  }
  std::vector<ui::Hit> HitsOf(const std::string& action) {
    std::vector<ui::Hit> out;
    for (const ui::Hit& h : peer->hits()) {
      if (h.Action == action) out.push_back(h);
    }
    return out;
  }
  void Tap(const ui::Hit& h) { app->Touch((h.R.x0 + h.R.x1) / 2, (h.R.y0 + h.R.y1) / 2); }

  testing_util::TempDir dir;
  Feeds feeds;
  NullDisplay display;
  std::unique_ptr<cal::Store> store;
  std::unique_ptr<app::App> app;
  std::unique_ptr<app::AppPeer> peer;
};

// A day of the month grid tapped: the action, the whole frame and its hits, 200,000 meetings.
void BM_DayTap200k(benchmark::State& state) {
  World w(40000);
  std::vector<ui::Hit> days = w.HitsOf("calDate");
  if (days.size() < 20) return state.SkipWithError("no day cells");
  size_t i = 0;
  for (auto _ : state) w.Tap(days[(i++ * 7) % 20]);
  state.counters["meetings"] = static_cast<double>(w.store->Events().size());
}
BENCHMARK(BM_DayTap200k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A local meeting saved on the editor until its frame is drawn, 200,000 meetings.
void BM_SaveToFrame200k(benchmark::State& state) {
  World w(40000);
  int i = 0;
  for (auto _ : state) {
    app::DraftState d = w.peer->Draft();
    d.draftID.clear();
    d.draftTitle = fmt::format("Saved {}", i++);
    d.draftDay = w.peer->day();
    d.draftStart = 600;
    d.draftLen = 30;
    w.peer->SetDraft(d);
    w.peer->HandleAndRedraw("save");
  }
}
BENCHMARK(BM_SaveToFrame200k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// "Sync" tapped with one of five feeds (40,000 meetings each) changed, until the sync's frame;
// cpu_ms is the whole process's processor time per sync (fetch, parse, and the app's share).
void BM_SyncOneChangedOfFive200k(benchmark::State& state) {
  World w(40000);
  int salt = 1;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.feeds.Change(salt % 5, salt);
    ++salt;
    const std::clock_t c0 = std::clock();
    state.ResumeTiming();
    w.peer->handle("sync");
    w.app->WaitForBackground();
    cpu += 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyncOneChangedOfFive200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Memory with 5,000 meetings: start, a sync, a notebook build (peak), then a long session: 300
// screen switches, 20 calendars added and removed through the page, 5 syncs and 2 builds.
void BM_MemorySession5k(benchmark::State& state) {
  for (auto _ : state) {
    World w(1000);
    if (!w.app->StartWeb("127.0.0.1", 0)) return state.SkipWithError("no page");
    w.peer->handle("sync");
    w.app->WaitForBackground();
    const int year = static_cast<int>(w.peer->day().Civil().year());
    w.peer->Build(year);
    const long afterBuild = StatusKB("VmRSS:");
    state.counters["peak_after_build_MB"] = static_cast<double>(StatusKB("VmHWM:")) / 1024;

    httplib::Client page("127.0.0.1", w.peer->Web().webPort);
    const std::string code = w.peer->Web().webCode;
    for (int i = 0; i < 300; ++i) {
      std::vector<ui::Hit> go = w.HitsOf(i % 3 == 0 ? "notebook" : i % 3 == 1 ? "back" : "page");
      if (go.empty()) go = w.HitsOf("back");
      if (!go.empty()) w.Tap(go[0]);
      if (i % 15 == 0) {
        const std::string name = fmt::format("Extra{}", i / 15);
        (void)page.Post("/", httplib::Params{{"op", "add"},
                                             {"name", name},
                                             {"url", "http://127.0.0.1:1/x.ics"},
                                             {"code", code}});
        (void)page.Post("/", httplib::Params{{"op", "remove"}, {"name", name}, {"code", code}});
      }
      if (i % 60 == 59) {
        w.feeds.Change(i % 5, i);
        w.app->WaitForBackground();
        w.peer->handle("sync");
        w.app->WaitForBackground();
      }
    }
    w.app->WaitForBackground();
    // Two more builds, each on a fresh app as after the screen's restart.
    for (int b = 0; b < 2; ++b) {
      w.OpenApp();
      w.peer->Build(year);
      w.app->WaitForBackground();
    }
    const long after = StatusKB("VmRSS:");
    state.counters["rss_after_first_build_MB"] = static_cast<double>(afterBuild) / 1024;
    state.counters["rss_after_session_MB"] = static_cast<double>(after) / 1024;
    state.counters["growth_MB"] = static_cast<double>(after - afterBuild) / 1024;
    state.counters["peak_MB"] = static_cast<double>(StatusKB("VmHWM:")) / 1024;
  }
}
BENCHMARK(BM_MemorySession5k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
