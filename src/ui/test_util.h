// Helpers for the toolkit's tests.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/screen.h"

namespace ui::testing_ui {

// Tests draw on the 1620 x 2160 panel at density 1 (Scale 1) unless they choose another screen.
class UiTest : public ::testing::Test {
 protected:
  Screen screen;
};

// A small canvas of w x h pixels in `bg` at Scale 1, for tests that look at a few pixels.
inline Canvas Small(int w, int h, Color bg = White) { return CanvasOn(Screen(), Image(w, h, bg)); }

inline int Count(const Image& img, Color c) {
  int n = 0;
  for (int y = 0; y < img.H; ++y)
    for (int x = 0; x < img.W; ++x) n += img.Get(x, y) == c;
  return n;
}

// The pixels set to c, as a bounding box (X1/Y1 exclusive); nullopt when there are none.
inline std::optional<PixelRect> BoundsOf(const Image& img, Color c) {
  std::optional<PixelRect> r;
  for (int y = 0; y < img.H; ++y)
    for (int x = 0; x < img.W; ++x) {
      if (!(img.Get(x, y) == c)) continue;
      if (!r) r = PixelRect{x, y, x + 1, y + 1};
      r->x0 = std::min(r->x0, x), r->y0 = std::min(r->y0, y);
      r->x1 = std::max(r->x1, x + 1), r->y1 = std::max(r->y1, y + 1);
    }
  return r;
}

// The bounding box of the pixels that differ between two images of one size.
inline std::optional<PixelRect> DiffOf(const Image& a, const Image& b) {
  std::optional<PixelRect> r;
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x) {
      if (a.Get(x, y) == b.Get(x, y)) continue;
      if (!r) r = PixelRect{x, y, x + 1, y + 1};
      r->x0 = std::min(r->x0, x), r->y0 = std::min(r->y0, y);
      r->x1 = std::max(r->x1, x + 1), r->y1 = std::max(r->y1, y + 1);
    }
  return r;
}

}  // namespace ui::testing_ui
