// almara-tool lines FILE [--png OUT --device paperpro|move]
//
// Prints every stroke of a lines file as one JSON line (tool, colour, thickness, number of
// points, first point) and, with --png, draws the page's ink at the page's pixel size.
#include <cmath>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "commands.h"
#include "ink/ink.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"
#include "ui/png.h"

namespace almara_tool {
namespace {

// JSON has no NaN or infinity; a corrupt value prints as null.
std::string Num(double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }
std::string Num(float v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }

constexpr std::string_view kUsage =
    "usage: almara-tool lines FILE [--png OUT --device paperpro|move]\n";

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
  int page_w = 0, page_h = 0;
  if (device == "paperpro") {
    page_w = 1620, page_h = 2160;
  } else if (device == "move") {
    page_w = 954, page_h = 1696;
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

  // One toolkit pixel per page pixel: the page fills the canvas at zoom 1.
  ui::SetScreen(page_w, page_h);
  ui::Canvas c = ui::NewCanvas();
  ui::DrawInk(c, *strokes, {}, page_w, ui::Box{0, 0, double(page_w), double(page_h)},
              ui::Box{0, 0, ui::W(), ui::H()});
  if (auto st = ui::WritePNG(c.Img, png); !st) {
    err << "almara-tool lines: " << png << ": " << st.error().message() << "\n";
    return 1;
  }
  return 0;
}

int LinesCmd(const Args& args) { return RunLines(args, std::cout, std::cerr); }

}  // namespace almara_tool
