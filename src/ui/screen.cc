/*
 * Derives a screen's pixels-per-unit scale and converts unit coordinates into clamped whole pixels
 * and pixel rectangles.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

Screen::Screen(int width, int height, double density) {
  if (width > 0 && height > 0) width_ = width, height_ = height;
  if (DensityAllowed(density)) density_ = density;
  // This runs after the fallbacks, so an 810 x 2160 panel at density 1 gets min(0.5, 1) = 0.5.
  scale_ = std::min(width_ / 1620.0, height_ / 2160.0) * density_;
}

bool Screen::DensityAllowed(double value) { return value > 0.4 && value < 2; }

int Screen::Px(double units) const {
  // Clamped so that absurd values cannot overflow; drawing clips them anyway.
  double v = std::round(units * scale_);
  // NaN fails every comparison and maps to 0.
  if (!(v > -1e9)) return v != v ? 0 : -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

PixelRect Screen::rect(double x, double y, double w, double h) const {
  int x0 = Px(x), x1 = Px(x + w), y0 = Px(y), y1 = Px(y + h);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace ui
