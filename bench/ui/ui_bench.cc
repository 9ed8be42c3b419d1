// Screen toolkit and ink: a full frame of text and buttons, parsing a large lines file, and
// drawing a dense page of ink. Inputs are generated here, deterministically.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "ink/ink.h"
#include "ink/test_encoder.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"

namespace {

// A small deterministic generator (no std::random distributions: their output varies by
// library).
struct Lcg {
  uint64_t s = 42;
  double Next() {  // [0, 1)
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// About 60 lines of text at mixed sizes and weights plus 20 buttons, like a busy home screen.
void DrawFrame(ui::Canvas& c) {
  static const char* kTexts[] = {
      "09:30 – 10:00  Weekly planning with the product team",
      "Quarterly review · Room 4.12",
      "Tuesday 15 December",
      "All day  Company offsite (Lisbon)",
      "Lunch with Ana — confirm the place",
      "1:1 Maxime / roadmap for the notebook export",
  };
  const double sizes[] = {30, 36, 40, 46, 60};
  double y = 60;
  for (int i = 0; i < 60; ++i) {
    const double size = sizes[i % 5];
    const bool bold = i % 3 == 0;
    const char align = "LCR"[i % 3];
    const double x = align == 'L' ? 40 : align == 'C' ? 810 : 1580;
    c.Text(kTexts[i % 6], bold, i % 4 == 0 ? ui::Navy : ui::Black, align, x, y, size);
    y += 34;
  }
  for (int b = 0; b < 20; ++b) {
    const double x = 40 + (b % 4) * 390, by = 1400 + (b / 4) * 140;
    c.Button(b % 2 ? "Sync" : "Notebook settings", b % 4, "act", b, x, by, 360, 110);
  }
}

void BM_FullFrame(benchmark::State& state) {
  const ui::Screen screen;  // 1620 x 2160, one unit a pixel
  {
    ui::Canvas warm = ui::NewCanvas(screen);  // faces and glyphs cached before timing
    DrawFrame(warm);
  }
  for (auto _ : state) {
    ui::Canvas c = ui::NewCanvas(screen);
    DrawFrame(c);
    benchmark::DoNotOptimize(c.Img.pix.data());
  }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

// Strokes of 60 points each, in version 2 blocks, interleaved with other blocks, up to 1 MB.
std::string LinesFile(size_t target) {
  using namespace ink::testenc;
  Lcg rnd;
  std::string out = Header();
  while (out.size() < target) {
    std::vector<Pt> pts;
    double x = rnd.Next() * 1400 - 700, y = rnd.Next() * 2000;
    for (int i = 0; i < 60; ++i) {
      x += rnd.Next() * 6 - 3, y += rnd.Next() * 6 - 3;
      pts.push_back({static_cast<float>(x), static_cast<float>(y), 2.5f, 0.5f});
    }
    out += Line(15, 0, pts);
    if (rnd.Next() < 0.1) out += Block(4, 1, std::string(40, 'g'));
  }
  return out;
}

void BM_ParseLines1MB(benchmark::State& state) {
  const std::string data = LinesFile(1 << 20);
  size_t strokes = 0;
  for (auto _ : state) {
    auto r = ink::Parse(data);
    strokes = r->size();
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["strokes"] = static_cast<double>(strokes);
}
BENCHMARK(BM_ParseLines1MB)->Unit(benchmark::kMillisecond);

// 50,000 points of handwriting over a Paper Pro page: 1,000 words' worth of short strokes
// with small steps, as a pen samples them, pen widths of 2 to 4 page pixels, a few highlighter
// strokes.
std::vector<ink::Stroke> DensePage() {
  Lcg rnd;
  std::vector<ink::Stroke> strokes;
  size_t total = 0;
  while (total < 50000) {
    ink::Stroke s;
    s.Tool = rnd.Next() < 0.05 ? 18 : 15;
    s.Color = 0;
    double x = rnd.Next() * 1500 - 750, y = rnd.Next() * 2100;
    const float w = static_cast<float>(2 + rnd.Next() * 2);
    for (int i = 0; i < 50; ++i) {
      x += rnd.Next() * 4 - 1.5, y += rnd.Next() * 4 - 2;
      s.Points.push_back({static_cast<float>(x), static_cast<float>(y), w, 0.5f});
    }
    total += s.Points.size();
    strokes.push_back(std::move(s));
  }
  return strokes;
}

void BM_DrawInkDensePage(benchmark::State& state) {
  const ui::Screen screen;  // 1620 x 2160, one unit a pixel
  const auto strokes = DensePage();
  std::vector<ui::Box> boxes = {{100, 300, 1400, 400}, {100, 800, 1400, 400}};
  ui::Canvas c = ui::NewCanvas(screen);
  for (auto _ : state) {
    // A page of 1620 x 2160 page pixels into a 1500 x 2000 unit window: zoom about 0.93.
    ui::DrawInk(c, strokes, boxes, 1620, {0, 0, 1620, 2160}, {60, 80, 1500, 2000});
    benchmark::DoNotOptimize(c.Img.pix.data());
  }
  state.counters["points"] = 50000;
}
BENCHMARK(BM_DrawInkDensePage)->Unit(benchmark::kMillisecond);

// A corrupt page: a line of writing (10 strokes of 50 points) whose every point is 14,530 page
// pixels wide, so every disc is at the radius cap and covers most of the screen.
void BM_DrawInkWidePage(benchmark::State& state) {
  const ui::Screen screen;  // 1620 x 2160, one unit a pixel
  auto strokes = DensePage();
  strokes.resize(10);
  for (ink::Stroke& s : strokes) {
    for (ink::Point& p : s.Points) p.Width = 14530;
  }
  ui::Canvas c = ui::NewCanvas(screen);
  for (auto _ : state) {
    ui::DrawInk(c, strokes, {}, 1620, {0, 0, 1620, 2160}, {60, 80, 1500, 2000});
    benchmark::DoNotOptimize(c.Img.pix.data());
  }
  state.counters["points"] = 500;
}
BENCHMARK(BM_DrawInkWidePage)->Unit(benchmark::kMillisecond);

// The same dense page from a kept picture (ui::InkPictures), as a redraw of a screen showing an
// unchanged page does it (argument 1), and the second drawing of the page, which takes the
// picture (argument 0: DrawInk and the cost of taking it).
void BM_InkPictureDensePage(benchmark::State& state) {
  const ui::Screen screen;
  const auto strokes = std::make_shared<const std::vector<ink::Stroke>>(DensePage());
  std::vector<ui::Box> boxes = {{100, 300, 1400, 400}, {100, 800, 1400, 400}};
  ui::Canvas c = ui::NewCanvas(screen);
  ui::InkPictures pictures;
  const bool replay = state.range(0) == 1;
  auto draw = [&] {
    pictures.Draw(c, strokes, boxes, 1620, {0, 0, 1620, 2160}, {60, 80, 1500, 2000});
  };
  auto blank = [&] { std::fill(c.Img.pix.begin(), c.Img.pix.end(), uint8_t{0xFF}); };
  // Every drawing lands on a blank panel, as a frame's does.
  if (replay) {
    draw();
    blank();
    draw();
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (!replay) {
      pictures = ui::InkPictures();
      blank();
      draw();
    }
    blank();
    state.ResumeTiming();
    draw();
    benchmark::DoNotOptimize(c.Img.pix.data());
  }
  state.counters["picture_MB"] = static_cast<double>(pictures.Bytes()) / (1 << 20);
}
BENCHMARK(BM_InkPictureDensePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
