// A tap on a day of the month grid, from the release to the partial update on the shim socket,
// with 5,000 meetings over the year: without a notebook, with the notebook installed and ink on
// 30 days of its pages (both pages of each, the tapped days among them), and with that notebook's
// content record padded with spaces to just under the 64 MiB read limit. Reports the median and
// the 90th percentile of the taps as counters (also of the app's own part, up to the update
// request), and the process's peak memory.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.h"
#include "cal/store.h"
#include "cmd/almara/shim_display.h"
#include "cmd/fb_display.h"
#include "cmd/shim_connect.h"
#include "ink/test_encoder.h"
#include "library/library.h"
#include "pdfgen/pdfgen.h"
#include "qtfb/client.h"
#include "shim-sim/simulator.h"
#include "testing/shim_rig.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace {

using namespace std::chrono_literals;
using namespace ink::testenc;
using Clock = std::chrono::steady_clock;

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
constexpr int kYear = 2026;
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(kYear, 3, 2, 19, 20, 0), absl::UTCTimeZone());
const ui::Screen kScreen(1620, 2160, 0.8);

// 5,000 meetings over the year, 9:00 onwards, about 14 a day.
void WriteEvents(const std::filesystem::path& dir) {
  std::ofstream out(dir / "events.json");
  out << "[";
  for (int i = 0; i < 5000; ++i) {
    absl::CivilDay d = absl::CivilDay(kYear, 1, 1) + i % 365;
    absl::CivilSecond s = absl::CivilSecond(d) + 9 * 3600 + (i / 365) * 1800;
    out << fmt::format(
        R"({}{{"id": "local-{:016x}", "title": "Meeting {} of the year", "start": "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:00Z", "end": "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:00Z", "allDay": false, "location": "", "source": "Local"}})",
        i ? "," : "", i, i, s.year(), s.month(), s.day(), s.hour(), s.minute(), s.year(), s.month(),
        s.day(), s.hour(), s.minute() + 25);
  }
  out << "]";
}

// The notebook's files: metadata, PDF, a content record listing every page as "p<index>"
// (padded to `contentBytes` when that is larger), and ink on both pages of 30 days of March.
void InstallNotebook(const std::filesystem::path& lib, cal::Store& store, size_t contentBytes) {
  const pdfgen::Device device = pdfgen::PaperPro();
  std::filesystem::create_directories(lib / kUUID);
  std::ofstream(lib / (std::string(kUUID) + ".metadata")) << R"({"deleted": false})";
  std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF-1.7";
  std::string pages;
  for (int i = 0; i < pdfgen::Pages(kYear); ++i) pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
  std::string content = "{\"fileType\": \"pdf\", \"pages\": [" + pages + "]";
  if (content.size() + 1 < contentBytes) content.append(contentBytes - content.size() - 1, ' ');
  content += "}";
  std::ofstream(lib / (std::string(kUUID) + ".content")) << content;
  (void)store.SetNotebook(kYear, {kUUID, device.Name, base::Time(kNow, absl::UTCTimeZone()), ""});

  auto [reg, blocks] = pdfgen::Layout(device);
  const double k = device.PxPerPt();
  for (int d = 1; d <= 30; ++d) {
    const int i = absl::GetYearDay(absl::CivilDay(kYear, 3, d)) - 1;
    for (bool meet : {false, true}) {
      const pdfgen::Rect r = meet ? blocks.front() : reg.Notes;
      std::string file = Header();
      for (int s = 0; s < 40; ++s) {
        std::vector<Pt> pts;
        for (int p = 0; p < 30; ++p) {
          const double x = r.X + r.W * (0.05 + 0.9 * p / 30);
          const double y = r.Y + r.H * (0.05 + 0.9 * s / 40) + (p % 2) * 4;
          pts.push_back(
              {static_cast<float>(k * x - device.WPx / 2.0), static_cast<float>(k * y), 3, 0.5f});
        }
        file += Line(2, 0, pts);
      }
      const int index = meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", index), std::ios::binary) << file;
    }
  }
}

double PeakMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Argument: 0 no notebook, 1 notebook with ink, 2 the same with a 64 MiB content record.
void BM_TapDay(benchmark::State& state) {
  testing_util::TempDir dir;
  const std::string sock = dir / "qtfb.sock";
  auto rig = testing_util::StartShimRig(sock);
  if (!rig) return state.SkipWithError(rig.error().message().c_str());
  shimsim::Simulator& sim = *rig->sim;

  const std::filesystem::path data = dir / "data", lib = dir / "library";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(lib);
  std::ofstream(data / "config.json") << R"({"timezone": "UTC", "weekStart": "monday"})";
  WriteEvents(data);
  auto store = cal::Store::Open(data, {.now = [] { return kNow; }});
  if (!store) return state.SkipWithError(store.error().message().c_str());
  if (state.range(0) > 0) {
    InstallNotebook(lib, **store, state.range(0) == 2 ? library::kMaxFileBytes - 1024 : 0);
  }
  app::Config cfg;
  cfg.Store = store->get();
  cfg.Device = pdfgen::PaperPro();
  cfg.screen = kScreen;
  cfg.LibDir = lib;
  auto a = app::App::New(std::move(cfg), rig->display.get());
  a->Start();
  if (!sim.WaitForUpdates(1, 30000ms)) return state.SkipWithError("no first frame");

  // The 10th and 11th of March in the middle month of the grid (layout units -> pixels).
  const double wd = kScreen.W(), o = (wd - 232) / 3, x0 = 60 + o + 56, c = o / 7;
  const int lead = static_cast<int>(absl::GetWeekday(absl::CivilDay(kYear, 3, 1)));  // Monday 0
  auto cell = [&](int day) {
    int q = lead + day - 1;
    return std::make_pair(kScreen.Px(x0 + c * (q % 7) + c / 2),
                          kScreen.Px(248 + 68 * (q / 7) + 34));
  };
  const auto days = std::array{cell(10), cell(11)};

  std::vector<double> ms, app;
  size_t seen = sim.UpdateCount();
  int i = 0;
  for (auto _ : state) {
    auto [x, y] = days[i++ % 2];
    auto t0 = Clock::now();
    a->Touch(x, y);
    app.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!sim.WaitForUpdates(++seen, 30000ms)) {
      state.SkipWithError("no update");
      break;
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ms.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    // The app's own part: Touch returns once the update request is sent (refresh, action,
    // drawing, conversion into the shared buffer), before the shim has applied it.
    std::sort(app.begin(), app.end());
    state.counters["app_p50_ms"] = app[app.size() / 2];
    state.counters["app_p90_ms"] = app[std::min(app.size() - 1, app.size() * 9 / 10)];
  }
  state.counters["peak_MB"] = PeakMB();
  a->WaitForBackground();
  cmd::CloseShim(*rig->presenter, *rig->client);
}
BENCHMARK(BM_TapDay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapDay)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
