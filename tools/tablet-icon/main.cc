// tablet-icon: draws the icon the tablet's app loader shows for Almara, with the same toolkit
// that draws the app's screens, so the icon is plain black and white shapes and DejaVu text that
// stay crisp on e-ink (no greys to dither, no thin lines that vanish at launcher size).
//
//   tablet-icon OUT.png [SIZE]     (SIZE in pixels, square, default 256)
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "pngenc/encode.h"
#include "ui/canvas.h"
#include "ui/screen.h"

namespace {

// A calendar sheet: a bold frame, a black header band with two binder rings, and a grid of
// days with one day filled, the way the app marks a busy day.
ui::Image DrawIcon(int size) {
  const ui::Screen screen(size, size);
  // Lay the icon out on a 100 x 100 grid, whatever the pixel size.
  const double g = size / screen.Scale() / 100.0;
  ui::Canvas c = ui::NewCanvas(screen);
  const double x0 = 8 * g, y0 = 14 * g, w = 84 * g, h = 78 * g, r = 9 * g;
  c.Outline(ui::Black, ui::White, x0, y0, w, h, r, 6 * g);
  c.RoundRect(ui::Black, x0, y0, w, 24 * g, r);
  c.Fill(ui::Black, x0, y0 + 14 * g, w, 10 * g);
  for (double cx : {30.0, 70.0}) {
    c.RoundRect(ui::White, (cx - 5) * g, 6 * g, 10 * g, 18 * g, 5 * g);
    c.RoundRect(ui::Black, (cx - 2.5) * g, 8.5 * g, 5 * g, 13 * g, 2.5 * g);
  }
  c.Text("A", true, ui::White, ui::kAlignCenter, 50 * g, y0 + 20 * g, 19 * g);
  // Four columns by three rows of days below the band.
  const double gx = x0 + 10 * g, gy = y0 + 32 * g, cw = 16 * g, ch = 12.5 * g;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      const double x = gx + col * cw, y = gy + row * ch;
      if (row == 1 && col == 2) {
        c.RoundRect(ui::Black, x, y, cw - 4 * g, ch - 4 * g, 2 * g);
      } else {
        c.Outline(ui::Black, ui::White, x, y, cw - 4 * g, ch - 4 * g, 2 * g, 1.8 * g);
      }
    }
  }
  return std::move(c.Img);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: tablet-icon OUT.png [SIZE]\n", stderr);
    return 2;
  }
  int size = 256;
  if (argc == 3) {
    std::string_view s = argv[2];
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), size);
    if (ec != std::errc() || end != s.data() + s.size() || size < 32 || size > 2048) {
      std::fputs("tablet-icon: SIZE must be 32 to 2048\n", stderr);
      return 2;
    }
  }
  base::Status st = pngenc::WritePNG(DrawIcon(size), argv[1]);
  if (!st) {
    std::fprintf(stderr, "tablet-icon: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
