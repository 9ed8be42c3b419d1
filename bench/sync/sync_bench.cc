// Sync-to-redraw with five linked calendars of about 5 MB each (25 MB cached in all): the time
// from the start of Store::Sync to the meetings a redraw reads (Store::Events), when 0, 1 or all
// 5 feeds changed since the last sync. Feeds are generated here with a fixed seed and served from
// 127.0.0.1; only a changed body is parsed, so the time follows the changed feeds.
#include <random>
#include <thread>

#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include "cal/store.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kCalendars = 5;

// About `bytes` of feed: single meetings and weekly series spread over 2025-2027.
std::string Feed(int calendar, size_t bytes) {
  std::mt19937 rng(static_cast<unsigned>(calendar) + 1);
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  for (int i = 0; out.size() < bytes; ++i) {
    int day = static_cast<int>(rng() % 1000), hour = 7 + static_cast<int>(rng() % 10);
    absl::CivilDay d = absl::CivilDay(2025, 1, 1) + day;
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:c{}-{}@bench\r\nSUMMARY:Meeting {} of calendar {}\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T{:02d}0000Z\r\nDTEND:{:04d}{:02d}{:02d}T{:02d}3000Z\r\n"
        "LOCATION:Room {}\r\nDESCRIPTION:Agenda item one\\, item two\\, item three\r\n{}"
        "END:VEVENT\r\n",
        calendar, i, i, calendar, d.year(), d.month(), d.day(), hour, d.year(), d.month(), d.day(),
        hour, rng() % 100, i % 20 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=10\r\n" : "");
  }
  return out + "END:VCALENDAR\r\n";
}

class Feeds {
 public:
  Feeds() {
    for (int c = 0; c < kCalendars; ++c) bodies_[c] = Feed(c, 5 << 20);
    svr_.Get(R"(/(\d))", [this](const httplib::Request& req, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      res.set_content(bodies_[std::stoi(req.matches[1])], "text/calendar");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = testing_util::Serve(svr_);
  }
  ~Feeds() {
    svr_.stop();
    thread_.join();
  }
  std::string Link(int c) const { return fmt::format("http://127.0.0.1:{}/{}", port_, c); }
  // Changes the body of the first `n` calendars (a new meeting at the end).
  void Change(int n) {
    absl::MutexLock lock(&mu_);
    for (int c = 0; c < n; ++c) {
      std::string& b = bodies_[c];
      b.insert(b.size() - std::string("END:VCALENDAR\r\n").size(),
               fmt::format("BEGIN:VEVENT\r\nUID:extra-{}@bench\r\nSUMMARY:Extra\r\n"
                           "DTSTART:20260302T100000Z\r\nEND:VEVENT\r\n",
                           ++round_));
    }
  }

 private:
  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  absl::Mutex mu_;
  std::string bodies_[kCalendars] ABSL_GUARDED_BY(mu_);
  int round_ ABSL_GUARDED_BY(mu_) = 0;
};

void BM_SyncToRedraw(benchmark::State& state) {
  static Feeds* feeds = new Feeds;
  testing_util::TempDir dir;
  auto store = cal::Store::Open(dir.Path());
  std::vector<cal::Calendar> cals;
  for (int c = 0; c < kCalendars; ++c) cals.push_back({fmt::format("Cal{}", c), feeds->Link(c)});
  (void)(*store)->SetCalendars(cals);
  (void)(*store)->Sync(base::Context());  // the first sync parses all five
  size_t meetings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    feeds->Change(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    (void)(*store)->Sync(base::Context());
    meetings = (*store)->Events().size();
  }
  state.counters["meetings"] = static_cast<double>(meetings);
}
BENCHMARK(BM_SyncToRedraw)->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
