// The notebook loop's speed: the build flow for a full year (2,000 meetings, ink on 100 days whose
// meetings changed, so the slot callbacks read real page files) while taps are answered; the day
// page screen with 20,000 ink points; and a month grid redraw with every day inked.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "cal/days.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace {

using namespace ink::testenc;
using Clock = std::chrono::steady_clock;

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
constexpr int kYear = 2026;
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone());
// The Paper Pro's panel at its default density.
const ui::Screen kScreen(1620, 2160, 0.8);

// Frames go nowhere: the figures are the app's own work.
class NullDisplay : public app::Display {
 public:
  void Present(const ui::Image&) override {}
};

// A data folder, a library holding the year's notebook, and the app over them.
struct World {
  testing_util::TempDir dir;
  std::unique_ptr<cal::Store> store;
  NullDisplay display;
  std::unique_ptr<app::App> app;
  std::unique_ptr<app::AppPeer> peer;
  pdfgen::Device device = pdfgen::PaperPro();

  std::filesystem::path Lib() const { return dir / "library"; }
  static int DayIndex(absl::CivilDay d) { return absl::GetYearDay(d) - 1; }

  // `meetings` spread over the year's days, 9:00 to 17:00.
  void WriteEvents(int meetings, int skipOnInkedDays = 0) {
    std::ofstream out(dir / "events.json");
    out << "[";
    bool first = true;
    for (int i = 0; i < meetings; ++i) {
      const int day = i % 365, slot = i / 365;
      absl::CivilDay d = absl::CivilDay(kYear, 1, 1) + day;
      if (skipOnInkedDays && day % 3 == 0 && day / 3 < 100 && slot == 0) continue;
      absl::CivilSecond s = absl::CivilSecond(d) + (9 + slot) * 3600;
      out << fmt::format(
          R"({}{{"id": "local-{:016x}", "title": "Meeting {} of the year", "start": "{:04d}-{:02d}-{:02d}T{:02d}:00:00Z", "end": "{:04d}-{:02d}-{:02d}T{:02d}:45:00Z", "allDay": false, "location": "", "source": "Local"}})",
          first ? "" : ",", i, i, s.year(), s.month(), s.day(), s.hour(), s.year(), s.month(),
          s.day(), s.hour());
      first = false;
    }
    out << "]";
  }

  void Open() {
    if (!std::filesystem::exists(dir / "config.json")) {
      std::ofstream(dir / "config.json") << R"({"timezone": "UTC", "weekStart": "monday"})";
    }
    auto s = cal::Store::Open(dir.Path(), {.now = [] { return kNow; }});
    if (!s) std::abort();
    store = std::move(*s);
    app::Config cfg;
    cfg.Store = store.get();
    cfg.Device = device;
    cfg.screen = kScreen;
    cfg.LibDir = Lib();
    app = app::App::New(std::move(cfg), &display);
    peer = std::make_unique<app::AppPeer>(*app);
  }

  // The installed notebook's content record, every page listed as "p<index>".
  void Install() {
    std::filesystem::create_directories(Lib() / kUUID);
    std::ofstream(Lib() / (std::string(kUUID) + ".metadata")) << "{}";
    std::ofstream(Lib() / (std::string(kUUID) + ".pdf")) << "%PDF-1.7";
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(kYear); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(Lib() / (std::string(kUUID) + ".content"))
        << "{\"fileType\": \"pdf\", \"pages\": [" << pages << "]}";
    (void)store->SetNotebook(kYear,
                             {kUUID, device.Name, base::Time(kNow, absl::UTCTimeZone()), ""});
  }

  // A page of `strokes` strokes of `points` points each over the notes area.
  void ink(absl::CivilDay d, bool meet, int strokes, int points) {
    auto [reg, blocks] = pdfgen::Layout(device);
    const pdfgen::Rect r = meet ? blocks.front() : reg.Body;
    const double k = device.PxPerPt();
    std::string file = Header();
    for (int s = 0; s < strokes; ++s) {
      std::vector<Pt> pts;
      for (int p = 0; p < points; ++p) {
        const double x = r.X + r.W * (0.05 + 0.9 * p / points);
        const double y = r.Y + r.H * (0.05 + 0.9 * s / strokes) + (p % 2) * 4;
        pts.push_back(
            {static_cast<float>(k * x - device.WPx / 2.0), static_cast<float>(k * y), 3, 0.5f});
      }
      file += Line(2, 0, pts);
    }
    const int i = DayIndex(d);
    const int index = meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
    std::ofstream(Lib() / kUUID / fmt::format("p{}.rm", index), std::ios::binary) << file;
  }
};

// The build flow from "Continue" to the "Done" frame (the 1.5 s pause before the restart is not
// counted). Every iteration changes the meetings of the 100 inked days, so each of those days
// asks its slot callbacks, which read the day's two page files. Meanwhile a second thread taps
// the year buttons; tap_max_ms is the slowest answer.
void BM_BuildFlow(benchmark::State& state) {
  World w;
  w.WriteEvents(2000);
  w.Open();
  w.Install();
  for (int j = 0; j < 100; ++j) {
    absl::CivilDay d = absl::CivilDay(kYear, 1, 1) + 3 * j;
    w.ink(d, false, 20, 30);
    w.ink(d, true, 20, 30);
  }
  w.peer->handle("notebook");
  w.app->Redraw();
  // A first build settles every day's slots.
  w.peer->Build(kYear);
  w.peer->ResetBuild();

  bool fewer = true;
  double tapMax = 0;
  for (auto _ : state) {
    // Alternate between the full set and one with a meeting less on each inked day.
    w.WriteEvents(2000, fewer);
    fewer = !fewer;
    w.Open();
    w.peer->handle("notebook");
    w.app->Redraw();
    std::vector<ui::Hit> years;
    for (const ui::Hit& h : w.peer->hits()) {
      if (h.Action == "nbYear") years.push_back(h);
    }
    std::atomic<bool> done{false};
    std::thread tapper([&] {
      size_t k = 0;
      while (!done) {
        const ui::Hit& h = years[k++ % years.size()];
        auto t0 = Clock::now();
        w.app->Touch((h.R.x0 + h.R.x1) / 2, (h.R.y0 + h.R.y1) / 2);
        tapMax =
            std::max(tapMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto start = Clock::now();
    w.peer->Build(kYear);  // returns after the pause (no restart hook)
    done = true;
    tapper.join();
    auto end = Clock::now() - std::chrono::milliseconds(1500);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    w.peer->ResetBuild();
  }
  state.counters["tap_max_ms"] = tapMax;
}
BENCHMARK(BM_BuildFlow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The day page screen on a notes page with 20,000 ink points (200 strokes of 100), including
// reading the content record and the lines file.
void BM_DayPage20kPoints(benchmark::State& state) {
  World w;
  w.WriteEvents(2000);
  w.Open();
  w.Install();
  w.ink(absl::CivilDay(2026, 3, 2), false, 200, 100);
  w.peer->handle("page");
  for (auto _ : state) w.app->Redraw();
}
BENCHMARK(BM_DayPage20kPoints)->Unit(benchmark::kMillisecond);

// The month grid of a month whose every day has ink on both pages.
void BM_MonthGridAllInked(benchmark::State& state) {
  World w;
  w.WriteEvents(2000);
  w.Open();
  w.Install();
  for (int d = 1; d <= 31; ++d) {
    w.ink(absl::CivilDay(2026, 3, d), false, 2, 20);
    w.ink(absl::CivilDay(2026, 3, d), true, 2, 20);
  }
  ui::Canvas c = ui::NewCanvas(kScreen);
  for (auto _ : state) benchmark::DoNotOptimize(w.peer->monthGrid(c, 150));
}
BENCHMARK(BM_MonthGridAllInked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
