// Serves the calendar page with shared notes on 127.0.0.1 for the browser tests: makes, in an
// empty folder, a data folder with sharing on and two of today's meetings, and a library whose
// notebook has handwriting in the first meeting's block and on today's notes page.
//   web_notes_fixture DIR
// prints "listening PORT CODE" once serving and stops when standard input closes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/web_fixture_serve.h"
#include "app/web_notes.h"
#include "app/web_page.h"
#include "base/time.h"
#include "cal/days.h"
#include "cal/store.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"

namespace {

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// Lines of handwriting-like loops across a rectangle given in page points.
std::string Writing(const pdfgen::Device& d, const pdfgen::Rect& r, int lines, uint32_t color) {
  const double k = d.PxPerPt();
  std::string out;
  for (int line = 0; line < lines; ++line) {
    const double y0 = k * (r.Y + r.H * (line + 0.6) / (lines + 0.4));
    const double len = 0.55 + 0.3 * std::sin(line * 1.7);
    std::vector<ink::testenc::Pt> pts;
    for (int i = 0; i < 240; ++i) {
      const double t = i / 239.0;
      const double x = k * (r.X + r.W * (0.06 + len * t)) + 9 * std::sin(t * 90);
      const double y = y0 + 14 * std::cos(t * 90) + 6 * std::sin(t * 23);
      pts.push_back({float(x - d.WPx / 2.0), float(y), 2.5f + float(std::sin(t * 40)), 0.6f});
    }
    out += ink::testenc::Line(2, color, pts);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_notes_fixture DIR\n");
    return 2;
  }
  base::InstallEmbeddedZoneDatabase();
  const std::filesystem::path dir = argv[1], lib = dir / "library";
  std::filesystem::create_directories(lib / kUUID);
  auto opened = cal::Store::Open((dir / "data").string());
  if (!opened) {
    std::fprintf(stderr, "web_notes_fixture: %s\n", opened.error().message().c_str());
    return 1;
  }
  cal::Store& store = **opened;
  const base::Time today = cal::DayStart(store.Now(), store.Loc);
  const int year = static_cast<int>(today.Civil().year());
  for (auto [title, hour] : {std::pair{"Budget review", 10}, std::pair{"Design sync", 14}}) {
    cal::Event e{.Title = title};
    e.Start = today + absl::Hours(hour);
    e.End = e.Start + absl::Hours(1);
    (void)store.SaveLocal(e);
  }
  std::string pages;
  for (int i = 0; i < pdfgen::Pages(year); ++i) pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
  std::ofstream(lib / (std::string(kUUID) + ".content")) << "{\"pages\": [" << pages << "]}";
  std::ofstream(lib / (std::string(kUUID) + ".metadata")) << "{}";
  std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF";
  (void)store.SetNotebook(year, {.UUID = kUUID, .Device = "paperpro"});
  (void)store.SetShareNotes(true);
  const pdfgen::Device d = pdfgen::PaperPro();
  const int i = absl::GetYearDay(today.Day()) - 1;
  std::ofstream(lib / kUUID / fmt::format("p{}.rm", pdfgen::MeetingsPageIndex(i)), std::ios::binary)
      << ink::testenc::Header() + Writing(d, pdfgen::Places(d).Blocks[0], 4, 0);
  std::ofstream(lib / kUUID / fmt::format("p{}.rm", pdfgen::DayPageIndex(i)), std::ios::binary)
      << ink::testenc::Header() + Writing(d, pdfgen::Layout(d).first.Notes, 6, 0);

  app::WebPage page({.store = &store});
  app::WebNotes notes({.source = {.store = &store, .libDir = lib.string()}, .page = &page});
  return app::ServeUntilInputCloses("web_notes_fixture", page, &notes);
}
