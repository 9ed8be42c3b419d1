// Frames and plain shapes: rectangles, lines, discs and rounded rectangles, without
// anti-aliasing, written with plain pixel stores.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/canvas.h"

namespace ui {
namespace {

// Writes `n` pixels of colour c starting at p.
void Span(uint8_t* p, int n, Color c) {
  const uint8_t px[4] = {c.r, c.g, c.b, c.a};
  for (int i = 0; i < n; ++i) std::memcpy(p + i * 4, px, 4);
}

}  // namespace

// Negative sizes clamp to 0, leaving an empty buffer. White fills with one memset; other colours
// fill row 0 and copy it into every later row.
Image::Image(int w, int h, Color fill) : W(std::max(0, w)), H(std::max(0, h)) {
  pix.resize(static_cast<size_t>(W) * H * 4);
  if (fill == White) {
    std::memset(pix.data(), 0xFF, pix.size());
  } else if (W > 0 && H > 0) {
    Span(pix.data(), W, fill);
    for (int y = 1; y < H; ++y) std::memcpy(At(0, y), pix.data(), static_cast<size_t>(W) * 4);
  }
}

Color Image::Get(int x, int y) const {
  const uint8_t* p = At(x, y);
  return {p[0], p[1], p[2], p[3]};
}

Canvas NewCanvas(const Screen& screen) {
  Canvas c;
  c.Img = Image(screen.PanelW(), screen.PanelH(), White);
  c.screen = screen;
  return c;
}

// Unlike NewCanvas, the image need not match the panel size, and drawing still converts units with
// `screen`.
Canvas CanvasOn(const Screen& screen, Image img) {
  Canvas c;
  c.Img = std::move(img);
  c.screen = screen;
  return c;
}

void Canvas::SetPixel(int x, int y, Color c) {
  // Pixels outside the image are ignored.
  if (x < 0 || y < 0 || x >= Img.W || y >= Img.H) return;
  uint8_t* p = Img.At(x, y);
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

void Canvas::FillPixels(PixelRect r, Color c) {
  // The rectangle is clipped to the image, and an empty or wholly outside one draws nothing.
  // Otherwise the first row is written and copied down.
  const int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, Img.W);
  const int y0 = std::max(r.y0, 0), y1 = std::min(r.y1, Img.H);
  if (x0 >= x1 || y0 >= y1) return;
  Span(Img.At(x0, y0), x1 - x0, c);
  for (int y = y0 + 1; y < y1; ++y) {
    std::memcpy(Img.At(x0, y), Img.At(x0, y0), static_cast<size_t>(x1 - x0) * 4);
  }
}

void Canvas::Fill(Color c, double x, double y, double w, double h) {
  FillPixels(screen.rect(x, y, w, h), c);
}

void Canvas::Line(Color c, double x1, double y1, double x2, double y2, double width) {
  // A horizontal or vertical line is a band `width` thick centred on it. rect orders the edges, so
  // either direction works.
  if (y1 == y2) {
    Fill(c, x1, y1 - width / 2, x2 - x1, width);
  } else if (x1 == x2) {
    Fill(c, x1 - width / 2, y1, width, y2 - y1);
  }
}

void Canvas::Circle(Color c, double cx, double cy, double r) {
  // Radius is in pixels, at least 1. With rp = 1 the rows get 1, 3 and 1 pixels, a five-pixel
  // plus.
  const double rp = std::max(1.0, r * screen.Scale());
  if (!std::isfinite(rp)) return;
  const int x = screen.Px(cx), y = screen.Px(cy);
  const Color opaque{c.r, c.g, c.b, 255};
  // Rows outside the image are skipped without visiting them.
  const double reach = std::ceil(rp);
  // Row offsets are bounded to the image. A centre at y = -100 with reach 10 gives i0 = 99 > i1 =
  // 10, so no rows are visited.
  const int i0 = static_cast<int>(std::max(-reach, static_cast<double>(-y) - 1));
  const int i1 = static_cast<int>(std::min(reach, static_cast<double>(Img.H - y)));
  for (int i = i0; i <= i1; ++i) {
    const int row = y + i;
    if (row < 0 || row >= Img.H) continue;
    // Half-width truncated to whole pixels; kept in double until clamped to the image.
    const double t = std::floor(std::sqrt(std::max(0.0, rp * rp - double(i) * double(i))));
    const int a = static_cast<int>(std::max(0.0, x - t));
    const int b = static_cast<int>(std::min(Img.W - 1.0, x + t));
    if (a <= b) Span(Img.At(a, row), b - a + 1, opaque);
  }
}

void Canvas::RoundRect(Color c, double x, double y, double w, double h, double r) {
  // Radius is capped at half the shorter side. 100 x 40 with r = 30 gives rr = 20: a 60 x 40
  // centre fill, an empty side fill and four corner discs of radius 20.
  const double rr = std::min(r, std::min(w, h) / 2);
  Fill(c, x + rr, y, w - 2 * rr, h);
  Fill(c, x, y + rr, w, h - 2 * rr);
  Circle(c, x + rr, y + rr, rr);
  Circle(c, x + w - rr, y + rr, rr);
  Circle(c, x + rr, y + h - rr, rr);
  Circle(c, x + w - rr, y + h - rr, rr);
}

void Canvas::Outline(Color border, Color fill, double x, double y, double w, double h, double r,
                     double t) {
  // The fill is inset by t with radius r - t, so a ring of border t wide shows around it.
  RoundRect(border, x, y, w, h, r);
  RoundRect(fill, x + t, y + t, w - 2 * t, h - 2 * t, std::max(0.0, r - t));
}

}  // namespace ui
