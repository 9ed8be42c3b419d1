/*
 * Page-pixel geometry for showing ink: point rectangles scaled to page pixels, boxes tested for
 * the strokes mostly inside them, a source widened to the page top when ink lies above it, and a
 * vertical window chosen for a panel. Stroke X is measured from the page centre, so tests against
 * boxes shift it by half the page width first.
 */
#include "app/readback.h"

#include <algorithm>
#include <cmath>

namespace app {

ui::Box PagePixels(const pdfgen::Rect& r, double k) { return {r.X * k, r.Y * k, r.W * k, r.H * k}; }

bool inside(const ink::Stroke& s, double pageW, const ui::Box& b) {
  size_t in = 0;
  const double half = pageW / 2;
  for (const ink::Point& p : s.Points) {
    // Adding half the page width turns the centre-based stroke X into the left-edge X the boxes
    // use.
    const double x = static_cast<double>(p.X) + half, y = static_cast<double>(p.Y);
    if (x >= b.X && x <= b.X + b.W && y >= b.Y && y <= b.Y + b.H) ++in;
  }
  // A majority test, rounding in the stroke's favour: 3 of 6 points is enough. A stroke with no
  // points passes (0 >= 0) for every box.
  return 2 * in >= s.Points.size();
}

std::vector<bool> InkedBoxes(std::span<const ink::Stroke> strokes, double pageW,
                             std::span<const ui::Box> boxes) {
  std::vector<bool> out(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i) {
    out[i] = std::any_of(strokes.begin(), strokes.end(),
                         [&](const ink::Stroke& s) { return inside(s, pageW, boxes[i]); });
  }
  return out;
}

ui::Box UpToPageTop(std::span<const ink::Stroke> strokes, const ui::Box& src) {
  // A source already at the top, or with a non-finite Y, has nothing above it to reach.
  if (!(src.Y > 0)) return src;
  for (const ink::Stroke& s : strokes) {
    for (const ink::Point& p : s.Points) {
      // Non-finite Y values are skipped. The first point above the source ends the search, and the
      // height grows by src.Y so the bottom stays where it was.
      if (static_cast<double>(p.Y) < src.Y && std::isfinite(p.Y)) {
        return {src.X, 0, src.W, src.Y + src.H};
      }
    }
  }
  return src;
}

Window PlaceWindow(std::span<const ink::Stroke> strokes, double panelW, double panelH,
                   const ui::Box& src, double requested) {
  Window w;
  if (src.W <= 0 || panelW <= 0) return w;
  // z is screen pixels per page pixel at full panel width, and g is how much source height the
  // panel can hold. For example, panel 1500 x 1200 over a source 1000 wide gives z 1.5 and g 800.
  const double z = panelW / src.W;
  const double g = panelH / z;
  if (g >= src.H) return w;
  w.needed = true;
  w.Height = g;
  double y = src.Y;
  if (requested >= 0) {
    y = requested;
  } else if (ink::YBounds b = ink::Bounds(strokes); b.any) {
    const double lo = static_cast<double>(b.min), hi = static_cast<double>(b.max);
    // For example, ink from 1000 to 1100 with g 800 has a span of 100 + 80 = 180, which is not
    // above 800, so it is centred: 1050 - 400 = 650.
    y = (hi - lo) + 80 > g ? lo - 40 : (lo + hi) / 2 - g / 2;
  }
  // Clamping to the bottom first and then the top is consistent, because g < src.H leaves src.Y +
  // src.H - g above src.Y.
  y = std::min(y, src.Y + src.H - g);
  w.Top = std::max(y, src.Y);
  return w;
}

ui::Box widthWindow(std::span<const ink::Stroke> strokes, double panelW, double panelH,
                    const ui::Box& src) {
  Window w = PlaceWindow(strokes, panelW, panelH, src);
  if (!w.needed) return src;
  return {src.X, w.Top, src.W, w.Height};
}

}  // namespace app
