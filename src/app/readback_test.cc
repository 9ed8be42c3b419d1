#include "app/readback.h"

#include <limits>
#include <tuple>

#include <gtest/gtest.h>

namespace app {
namespace {

// A stroke through the given (page-left-based x, y) points on a page 1000 pixels wide.
ink::Stroke stroke(std::initializer_list<std::pair<float, float>> pts) {
  ink::Stroke s;
  for (auto [x, y] : pts) s.Points.push_back({x - 500, y, 2, 0.5f});
  return s;
}

TEST(Readback, StrokeInsideAtHalfItsPoints) {
  const ui::Box b{100, 100, 200, 50};  // x 100..300, y 100..150
  struct Case {
    const char* name;
    ink::Stroke s;
    bool want;
  } cases[] = {
      {"all in", stroke({{150, 120}, {250, 130}}), true},
      {"edges count", stroke({{100, 100}, {300, 150}}), true},
      {"half in", stroke({{150, 120}, {250, 130}, {400, 130}, {500, 130}}), true},
      {"one of three in", stroke({{150, 120}, {400, 130}, {500, 130}}), false},
      {"crossing the region lightly", stroke({{50, 125}, {150, 125}, {350, 125}}), false},
      {"just outside", stroke({{99.5f, 120}, {200, 150.5f}}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(inside(c.s, 1000, b), c.want) << c.name;

  // A region holds ink when one stroke is inside; a stroke belongs where most of it lies.
  std::vector<ink::Stroke> page = {stroke({{150, 120}, {160, 125}}),
                                   stroke({{150, 160}, {150, 190}, {150, 260}})};
  std::vector<ui::Box> rows = {{100, 100, 200, 50}, {100, 150, 200, 50}, {100, 200, 200, 50}};
  EXPECT_EQ(InkedBoxes(page, 1000, rows), (std::vector<bool>{true, true, false}));
}

TEST(Readback, PixelsOfPoints) {
  ui::Box b = PagePixels(pdfgen::Rect{10, 20, 30, 40}, 2.5);
  EXPECT_EQ(b.X, 25);
  EXPECT_EQ(b.Y, 50);
  EXPECT_EQ(b.W, 75);
  EXPECT_EQ(b.H, 100);
}

// The shown region reaches up to the page's top only for ink above it; ink that is no number
// does not count.
TEST(Readback, UpToPageTopOnlyForInkAbove) {
  const ui::Box body{40, 400, 900, 2000};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ink::Stroke> ink;
    ui::Box src;
    ui::Box want;
  } cases[] = {
      {"no ink", {}, body, body},
      {"ink in the body only", {stroke({{100, 400}, {200, 1500}})}, body, body},
      {"one point in the header band",
       {stroke({{100, 900}}), stroke({{100, 1500}, {300, 399}})},
       body,
       {40, 0, 900, 2400}},
      {"ink above the page", {stroke({{100, -50}})}, body, {40, 0, 900, 2400}},
      {"a point that is no number", {stroke({{100, nan}, {100, 900}})}, body, body},
      {"a source at the top already",
       {stroke({{100, 10}})},
       {40, 0, 900, 2000},
       {40, 0, 900, 2000}},
  };
  for (const Case& c : cases) {
    const ui::Box got = UpToPageTop(c.ink, c.src);
    EXPECT_EQ(std::tie(got.X, got.Y, got.W, got.H),
              std::tie(c.want.X, c.want.Y, c.want.W, c.want.H))
        << c.name;
  }
}

// A source of 1000 x 3000 page pixels starting at y 100, shown in a 500 x 500 pixel panel: the
// window is 1000 page pixels high and may start anywhere from 100 to 2100.
TEST(Readback, WindowPlacement) {
  const ui::Box src{0, 100, 1000, 3000};
  struct Case {
    const char* name;
    std::vector<ink::Stroke> ink;
    double requested;
    double wantTop;
  } cases[] = {
      {"no ink: the top", {}, -1, 100},
      {"small ink is centred", {stroke({{10, 1500}, {10, 1700}})}, -1, 1100},
      {"ink near the bottom stops at the bottom", {stroke({{10, 3000}, {10, 3050}})}, -1, 2100},
      {"ink near the top stops at the top", {stroke({{10, 120}, {10, 200}})}, -1, 100},
      {"ink taller than the window less 80 starts 40 above it",
       {stroke({{10, 1200}}), stroke({{10, 2500}})},
       -1,
       1160},
      {"a requested top is taken", {stroke({{10, 1500}})}, 700, 700},
      {"a request past the end shows the last window", {}, 99999, 2100},
      {"a request of 0 is the region's top", {stroke({{10, 1500}})}, 0, 100},
  };
  for (const Case& c : cases) {
    Window w = PlaceWindow(c.ink, 500, 500, src, c.requested);
    ASSERT_TRUE(w.needed) << c.name;
    EXPECT_DOUBLE_EQ(w.Height, 1000) << c.name;
    EXPECT_DOUBLE_EQ(w.Top, c.wantTop) << c.name;
  }
  ui::Box placed = widthWindow(cases[1].ink, 500, 500, src);
  EXPECT_EQ(placed.X, 0);
  EXPECT_EQ(placed.Y, 1100);
  EXPECT_EQ(placed.W, 1000);
  EXPECT_EQ(placed.H, 1000);
}

TEST(Readback, NoWindowWhenTheSourceFits) {
  const ui::Box src{0, 100, 1000, 1000};
  for (double panelH : {500.0, 800.0}) {
    Window w = PlaceWindow({}, 500, panelH, src, 300);
    EXPECT_FALSE(w.needed) << panelH;
    ui::Box same = widthWindow({}, 500, panelH, src);
    EXPECT_EQ(same.Y, 100);
    EXPECT_EQ(same.H, 1000);
  }
}

}  // namespace
}  // namespace app
