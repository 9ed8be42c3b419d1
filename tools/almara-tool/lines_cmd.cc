// almara-tool lines FILE [--png OUT --device paperpro|move]
//
// Prints every stroke of a lines file as one JSON line (tool, colour, thickness, number of
// points, first point) and, with --png, draws the page's ink one pixel per page pixel: the
// screen's size, grown downwards (and sideways, about the centre) to hold all of the ink, as
// the tablet shows a page the user extended.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "commands.h"
#include "ink/ink.h"
#include "pngenc/encode.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"

namespace almara_tool {
namespace {

// JSON has no NaN or infinity; a corrupt value prints as null.
std::string Num(double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }
std::string Num(float v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }

constexpr std::string_view kUsage =
    "usage: almara-tool lines FILE [--png OUT --device paperpro|move]\n";

// A page longer than this many screens is cut there: only a corrupt file reaches it, and the
// picture would need gigabytes.
constexpr int kMaxScreens = 8;

struct PageSize {
  int w, h;
  bool cut;  // ink lies beyond the largest picture drawn
};

// The picture that holds every stroke: at least the screen, then down to the lowest ink and out
// to the widest, keeping the page's centre in the middle, plus the ink's own half width.
PageSize InkPage(const std::vector<ink::Stroke>& strokes, int screenW, int screenH) {
  double bottom = 0, half = 0;
  for (const ink::Stroke& s : strokes) {
    for (const ink::Point& p : s.Points) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
      const double r = std::isfinite(p.Width) ? std::clamp(double(p.Width), 0.0, 500.0) : 0;
      bottom = std::max(bottom, double(p.Y) + r + 2);
      half = std::max(half, std::abs(double(p.X)) + r + 2);
    }
  }
  PageSize out{screenW, screenH, false};
  const double maxH = double(screenH) * kMaxScreens, maxW = double(screenW) * kMaxScreens;
  out.cut = bottom > maxH || 2 * half > maxW;
  out.h = std::max(screenH, static_cast<int>(std::ceil(std::min(bottom, maxH))));
  // Even growth on both sides keeps the centre where the strokes' X is measured from.
  out.w = std::max(screenW, 2 * static_cast<int>(std::ceil(std::min(half, maxW / 2))));
  if ((out.w - screenW) % 2 != 0) ++out.w;
  return out;
}

}  // namespace

int RunLines(const Args& args, std::ostream& out, std::ostream& err) {
  std::string file, png, device = "paperpro";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--png" || a == "-png") && i + 1 < args.size()) {
      png = args[++i];
    } else if ((a == "--device" || a == "-device") && i + 1 < args.size()) {
      device = args[++i];
    } else if (!a.starts_with("-") && file.empty()) {
      file = a;
    } else {
      err << kUsage;
      return 2;
    }
  }
  if (file.empty()) {
    err << kUsage;
    return 2;
  }
  int pageW = 0, pageH = 0;
  if (device == "paperpro") {
    pageW = 1620, pageH = 2160;
  } else if (device == "move") {
    pageW = 954, pageH = 1696;
  } else {
    err << "almara-tool lines: unknown device " << device << " (paperpro or move)\n";
    return 2;
  }

  auto strokes = ink::ReadFile(file);
  if (!strokes) {
    err << "almara-tool lines: " << file << ": " << strokes.error().message() << "\n";
    return 1;
  }
  for (const ink::Stroke& s : *strokes) {
    const ink::Point& p = s.Points.front();
    out << fmt::format(
        "{{\"tool\":{},\"color\":{},\"thickness\":{},\"points\":{},"
        "\"first\":{{\"x\":{},\"y\":{},\"width\":{},\"pressure\":{}}}}}\n",
        s.Tool, s.Color, Num(s.Thickness), s.Points.size(), Num(p.X), Num(p.Y), Num(p.Width),
        Num(p.Pressure));
  }
  if (png.empty()) return 0;

  // One toolkit pixel per page pixel: the picture fills the canvas at zoom 1.
  const PageSize size = InkPage(*strokes, pageW, pageH);
  if (size.cut) {
    err << fmt::format("almara-tool lines: {}: ink beyond {} screens is left out\n", file,
                       kMaxScreens);
  }
  const ui::Screen screen(size.w, size.h);
  ui::Canvas c = ui::NewCanvas(screen);
  const double left = (pageW - size.w) / 2.0;
  ui::DrawInk(c, *strokes, {}, pageW, ui::Box{left, 0, double(size.w), double(size.h)},
              ui::Box{0, 0, screen.W(), screen.H()});
  if (auto st = pngenc::WritePNG(c.Img, png); !st) {
    err << "almara-tool lines: " << png << ": " << st.error().message() << "\n";
    return 1;
  }
  return 0;
}

int LinesCmd(const Args& args) { return RunLines(args, std::cout, std::cerr); }

}  // namespace almara_tool
