// The running app's speed: a tap's release to the partial update on the shim socket (home screen,
// 20 meetings on the day), and start-up of the real program to its first frame with 10,000
// cached feed meetings, with the program's peak memory.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "cal/store.h"
#include "cal/sync.h"
#include "cmd/almara/shim_display.h"
#include "cmd/fb_display.h"
#include "cmd/shim_connect.h"
#include "qtfb/client.h"
#include "shim-sim/simulator.h"
#include "testing/serve.h"
#include "testing/shim_rig.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// About `bytes` of feed: meetings spread over three years, one in twenty a weekly series.
std::string BigFeed(size_t bytes) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; out.size() < bytes; ++i) {
    absl::CivilDay d = absl::CivilDay(2025, 1, 1) + (i * 7919) % 1000;
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:big-{}@bench\r\nSUMMARY:Synced meeting {}\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T{:02d}0000Z\r\nDTEND:{:04d}{:02d}{:02d}T{:02d}3000Z\r\n"
        "LOCATION:Room {}\r\nDESCRIPTION:Agenda item one\\, item two\r\n{}END:VEVENT\r\n",
        i, i, d.year(), d.month(), d.day(), 7 + i % 10, d.year(), d.month(), d.day(), 7 + i % 10,
        i % 40, i % 20 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=10\r\n" : "");
  }
  return out + "END:VCALENDAR\r\n";
}

// Tapping between two days of the month grid, each with 20 meetings: every tap changes the list,
// the heading and the selection frame, so each release renders and sends one partial update.
void BM_TapToUpdate(benchmark::State& state) {
  testing_util::TempDir dir;
  std::string sock = dir / "qtfb.sock";
  auto rig = testing_util::StartShimRig(sock);
  if (!rig) return state.SkipWithError(rig.error().message().c_str());
  shimsim::Simulator& sim = *rig->sim;

  const ui::Screen screen(1620, 2160, 0.8);
  auto store = cal::Store::Open(dir / "data");
  if (!store) return state.SkipWithError(store.error().message().c_str());
  base::Time now = (*store)->Now();
  absl::CivilDay today = now.Day();
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < 20; ++i) {
      base::Time s = base::Time::FromCivil(
          absl::CivilSecond(absl::CivilDay(today.year(), today.month(), d == 0 ? 10 : 11)) +
              (8 * 3600 + i * 1500),
          (*store)->Loc);
      (void)(*store)->SaveLocal({.Title = fmt::format("Meeting number {} of a busy day", i),
                                 .Start = s,
                                 .End = s + absl::Minutes(25),
                                 .Location = "Room"});
    }
  }
  app::Config cfg;
  cfg.Store = store->get();
  cfg.Device = pdfgen::PaperPro();
  cfg.screen = screen;
  cfg.LibDir = dir / "library";
  auto a = app::App::New(std::move(cfg), rig->display.get());
  a->Start();
  if (!sim.WaitForUpdates(1, 5000ms)) return state.SkipWithError("no first frame");

  // Cells of the 10th and 11th in the middle month (layout units -> pixels).
  const double wd = screen.W(), o = (wd - 232) / 3, x0 = 60 + o + 56, c = o / 7;
  absl::CivilDay first(today.year(), today.month(), 1);
  int lead = static_cast<int>(absl::GetWeekday(first));  // Monday first
  auto cell = [&](int day) {
    int q = lead + day - 1;
    return std::make_pair(screen.Px(x0 + c * (q % 7) + c / 2), screen.Px(248 + 68 * (q / 7) + 34));
  };
  auto days = std::array{cell(10), cell(11)};

  // With argument 1, syncs run back to back meanwhile: five linked calendars of 5 MB each whose
  // bodies change every time, so every sync fetches and parses 25 MB.
  httplib::Server feeds;
  std::thread server;
  std::atomic<bool> stop{false};
  std::atomic<int> syncs{0};
  std::thread syncing;
  if (state.range(0) == 1) {
    std::string big = BigFeed(5 << 20);
    std::atomic<int> served{0};
    feeds.Get(R"(/(\d))", [big, &served](const httplib::Request&, httplib::Response& res) {
      std::string body = big;
      body.insert(body.size() - 15, fmt::format("X-SERVED:{}\r\n", ++served));
      res.set_content(body, "text/calendar");
    });
    int port = feeds.bind_to_any_port("127.0.0.1");
    server = testing_util::Serve(feeds);
    std::vector<cal::Calendar> cals;
    for (int k = 0; k < 5; ++k) {
      cals.push_back({fmt::format("Cal{}", k), fmt::format("http://127.0.0.1:{}/{}", port, k)});
    }
    (void)(*store)->SetCalendars(cals);
    syncing = std::thread([&] {
      while (!stop) {
        (void)(*store)->Sync(base::Context());
        ++syncs;
      }
    });
  }

  size_t seen = sim.UpdateCount();
  int i = 0;
  for (auto _ : state) {
    auto [x, y] = days[i++ % 2];
    a->Touch(x, y);
    if (!sim.WaitForUpdates(++seen, 5000ms)) {
      state.SkipWithError("no update");
      break;
    }
  }
  stop = true;
  if (syncing.joinable()) syncing.join();
  if (server.joinable()) {
    feeds.stop();
    server.join();
  }
  state.counters["syncs"] = syncs.load();
  cmd::CloseShim(*rig->presenter, *rig->client);
}
BENCHMARK(BM_TapToUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string FeedOf(int n) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  absl::CivilDay today = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone());
  for (int i = 0; i < n; ++i) {
    absl::CivilDay d = today + (i % 700) - 350;
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:bench-{}\r\nSUMMARY:Cached meeting {}\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T{:02d}0000Z\r\nDTEND:{:04d}{:02d}{:02d}T{:02d}3000Z\r\n"
        "LOCATION:Room {}\r\nEND:VEVENT\r\n",
        i, i, d.year(), d.month(), d.day(), 7 + i % 10, d.year(), d.month(), d.day(), 7 + i % 10,
        i % 40);
  }
  return out + "END:VCALENDAR\r\n";
}

// A hostile cached feed: `n` never-ending rules, each every second of every minute
// (FREQ=MINUTELY;BYSECOND=0,...,59), starting two years ago, before the store's window.
std::string RulesFeed(int n) {
  std::string seconds;
  for (int s = 0; s < 60; ++s) seconds += fmt::format("{}{}", s ? "," : "", s);
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  absl::CivilDay start = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()) - 730;
  for (int i = 0; i < n; ++i) {
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:rule-{}\r\nSUMMARY:Every second {}\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T{:02d}{:02d}00Z\r\nDURATION:PT1S\r\n"
        "RRULE:FREQ=MINUTELY;BYSECOND={}\r\nEND:VEVENT\r\n",
        i, i, start.year(), start.month(), start.day(), 8 + i / 60 % 10, i % 60, seconds);
  }
  return out + "END:VCALENDAR\r\n";
}

// The real program: spawned until its first frame reaches the shim,
// then tapped a few times and asked to exit. Reports peak memory (VmHWM) as a counter.
void BM_StartupToFirstFrame(benchmark::State& state) {
  testing_util::TempDir dir;
  std::string data = dir / "data";
  std::filesystem::create_directories(data);
  const std::string url = "http://127.0.0.1:1/bench.ics";
  std::ofstream(data + "/config.json")
      << R"({"timezone": "UTC", "calendars": [{"name": "Bench", "url": ")" << url << R"("}]})";
  std::ofstream(data + "/state.json")
      << R"({"lastSync": ")" << base::FormatRFC3339(base::Time(absl::Now(), absl::UTCTimeZone()))
      << R"(", "sources": null, "notebooks": {}})";
  // Arg 0: 10,000 cached meetings; arg 1: the 200-rule hostile feed.
  std::ofstream(cal::cacheFile(data, url))
      << (state.range(0) == 0 ? FeedOf(10000) : RulesFeed(200));

  double peakKB = 0;
  for (auto _ : state) {
    // A socket of its own (ALMARA_QTFB_SOCKET), so another checkout's tests can run meanwhile.
    const std::string sock = dir / "qtfb.sock";
    auto sim = shimsim::Simulator::Start({.socketPath = sock});
    if (!sim) return state.SkipWithError(sim.error().message().c_str());
    std::vector<std::string> env = {"ALMARA_QTFB_SOCKET=" + sock};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(env[0].data());
    envp.push_back(nullptr);
    std::string bin = ALMARA_BIN;
    std::vector<char*> argv = {bin.data(), const_cast<char*>("-data"), data.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      return state.SkipWithError("cannot start almara");
    }
    bool shown = sim.value()->WaitForUpdates(1, 10000ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    // A few taps on the month grid's next/previous months, then read the peak memory.
    for (int i = 0; i < 4; ++i) {
      (void)sim.value()->Tap(i % 2 ? 100 : 1560, 1000);
      std::this_thread::sleep_for(50ms);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) peakKB = std::max(peakKB, std::stod(line.substr(6)));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!shown) return state.SkipWithError("no first frame");
  }
  state.counters["peak_MB"] = peakKB / 1024;
}
BENCHMARK(BM_StartupToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
