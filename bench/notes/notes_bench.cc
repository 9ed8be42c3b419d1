// Notes off the tablet: a meeting's picture and PDF for a block holding 5,000 ink points, and
// the list of 14 days with ink on every day's pages. The library is made in a temporary folder.
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cal/store.h"
#include "ink/test_encoder.h"
#include "notes/notes.h"
#include "pdfgen/pdfgen.h"

namespace {

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
// The store is opened with this as its clock, so "now" is 16 March 2026 at noon. That is the last
// of the 14 meeting days (3 to 16 March), and the list below is taken from this same moment.
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 16, 12, 0, 0), absl::UTCTimeZone());

// A data folder with four meetings a day for 14 days and a library whose notebook has 5,000
// points of handwriting (50 strokes of 100 points) in every meeting's block and on every notes
// page.
struct Rig {
  std::filesystem::path dir;
  std::unique_ptr<cal::Store> store;
  notes::Source src;
  std::string firstMeeting;

  Rig() {
    // The folder is named after the process id and removed first, so files left by an earlier run
    // with the same id cannot mix into this library.
    dir = std::filesystem::temp_directory_path() / fmt::format("notes-bench-{}", ::getpid());
    std::filesystem::remove_all(dir);
    const std::filesystem::path lib = dir / "library";
    std::filesystem::create_directories(lib / kUUID);
    store = std::move(*cal::Store::Open((dir / "data").string(), {.now = [] { return kNow; }}));
    const pdfgen::Device d = pdfgen::PaperPro();
    const double k = d.PxPerPt();
    std::string pages;
    // One page name per page of the 2026 notebook ("p0","p1",...), with a comma before each name
    // except the first.
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(lib / (std::string(kUUID) + ".content")) << "{\"pages\": [" << pages << "]}";
    std::ofstream(lib / (std::string(kUUID) + ".metadata")) << "{}";
    std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF";
    (void)store->SetNotebook(2026, {.UUID = kUUID, .Device = "paperpro"});
    // Draws 50 strokes of 100 points each (5,000 points) inside `r`. Along a stroke, x runs from
    // 5% to about 94% of the width in 0.9% steps. Each stroke sits 1.6% of the height lower, from
    // 10% to about 88%. Points are scaled to pixels by `k`, x is taken from the page's centre, and
    // y wobbles by up to 6 pixels.
    auto scribble = [&](const pdfgen::Rect& r) {
      std::string out;
      for (int s = 0; s < 50; ++s) {
        std::vector<ink::testenc::Pt> pts;
        for (int i = 0; i < 100; ++i) {
          const double x = r.X + r.W * (0.05 + 0.009 * i), y = r.Y + r.H * (0.1 + 0.016 * s);
          pts.push_back({float(k * x - d.WPx / 2.0), float(k * y + (i % 7)), 2.5f, 0.5f});
        }
        out += ink::testenc::Line(2, 0, pts);
      }
      return out;
    };
    const pdfgen::MeetingPlaces places = pdfgen::Places(d);
    std::string meet = ink::testenc::Header();
    // The meetings page gets ink in every block, so whichever block the first meeting maps to
    // holds exactly one scribble.
    for (const pdfgen::Rect& b : places.Blocks) meet += scribble(b);
    const std::string notesPage = ink::testenc::Header() + scribble(pdfgen::Layout(d).first.Notes);
    for (int day = 3; day <= 16; ++day) {
      for (int h : {9, 11, 14, 16}) {
        cal::Event e{.Title = fmt::format("Meeting {} at {}", day, h)};
        e.Start = base::Time::FromCivil(absl::CivilSecond(2026, 3, day, h, 0, 0), store->Loc);
        e.End = e.Start + absl::Hours(1);
        (void)store->SaveLocal(e);
      }
      // Zero-based day of the year: 3 March 2026 is day 62, so i = 61. It picks that day's
      // meetings page and notes page.
      const int i = absl::GetYearDay(absl::CivilDay(2026, 3, day)) - 1;
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", pdfgen::MeetingsPageIndex(i)),
                    std::ios::binary)
          << meet;
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", pdfgen::DayPageIndex(i)), std::ios::binary)
          << notesPage;
    }
    src = {.store = store.get(), .libDir = lib.string(), .device = d};
    // The meeting the two per-meeting benchmarks read is the first event the store lists.
    firstMeeting = store->Events().front().ID;
  }
  ~Rig() { std::filesystem::remove_all(dir); }
};

Rig& TheRig() {
  // Built once on first use and shared by all three benchmarks, so the data folder and ink files
  // are written outside every timed loop.
  static Rig* r = new Rig();
  return *r;
}

// Reading the page and finding the meeting's block is part of every request.
void BM_MeetingPicture(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    auto n = notes::MeetingNotes(r.src, r.firstMeeting);
    // Fifty strokes is one block's scribble. Any other count means the block lookup found the
    // wrong ink or none.
    if (!n || n->strokes.size() != 50) state.SkipWithError("no notes");
    auto png = notes::Picture(*n);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_MeetingPicture)->Unit(benchmark::kMillisecond);

void BM_MeetingPdf(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    auto n = notes::MeetingNotes(r.src, r.firstMeeting);
    if (!n) state.SkipWithError("no notes");
    auto pdf = notes::Pdf(*n);
    benchmark::DoNotOptimize(pdf);
  }
}
BENCHMARK(BM_MeetingPdf)->Unit(benchmark::kMillisecond);

void BM_List14Days(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    auto list = notes::List(r.src, base::Time(kNow, r.store->Loc));
    // 14 days with 5 entries each is expected. A mismatch marks the run as an error, but the loop
    // keeps timing.
    if (list.size() != 14 * 5) state.SkipWithError("wrong list");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_List14Days)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
