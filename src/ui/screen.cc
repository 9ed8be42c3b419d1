#include "ui/screen.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "ui/font_internal.h"

namespace ui {
namespace {

// Written at start-up, read while drawing; atomics keep concurrent readers well-defined.
std::atomic<int> panel_w{1620};
std::atomic<int> panel_h{2160};
std::atomic<double> scale{1.0};
std::atomic<double> density{1.0};

}  // namespace

int PanelW() { return panel_w.load(std::memory_order_relaxed); }
int PanelH() { return panel_h.load(std::memory_order_relaxed); }
double Scale() { return scale.load(std::memory_order_relaxed); }
double Density() { return density.load(std::memory_order_relaxed); }

void SetScreen(int width, int height) {
  if (width <= 0 || height <= 0) return;
  panel_w.store(width);
  panel_h.store(height);
  scale.store(std::min(width / 1620.0, height / 2160.0) * Density());
  detail::ResetFaceCache();
}

void SetDensity(double value) {
  if (value > 0.4 && value < 2) density.store(value);
}

double W() { return PanelW() / Scale(); }
double H() { return PanelH() / Scale(); }

int Px(double units) {
  // Clamped so that absurd values cannot overflow; drawing clips them anyway.
  double v = std::round(units * Scale());
  if (!(v > -1e9)) return v != v ? 0 : -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

PixelRect rect(double x, double y, double w, double h) {
  int x0 = Px(x), x1 = Px(x + w), y0 = Px(y), y1 = Px(y + h);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace ui
