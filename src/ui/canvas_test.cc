/*
 * Tests of Screen's conversion from units to panel pixels and of Canvas's shape drawing, run on
 * the fixture's screen at scale 1 or on small canvases from test_util. Pixel results are checked
 * with Count and BoundsOf against numbers worked out by hand. BoundsOf's rectangles end one past
 * the last pixel.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using testing_ui::BoundsOf;
using testing_ui::Count;
using testing_ui::Small;
using ScreenTest = testing_ui::UiTest;
using ShapesTest = testing_ui::UiTest;

// Scale is panel width / 1620 × density, and W is the panel width in units, PanelW / Scale: 954 /
// (954 / 1620 × 0.95) = 1620 / 0.95 ≈ 1705.3.
TEST_F(ScreenTest, ScaleFromPanelAndDensity) {
  EXPECT_EQ(screen.Scale(), 1.0);
  EXPECT_EQ(screen.W(), 1620.0);
  const Screen move(954, 1696, 0.95);
  EXPECT_NEAR(move.Scale(), 954.0 / 1620 * 0.95, 1e-12);
  EXPECT_NEAR(move.Scale(), 0.5594444, 1e-6);
  EXPECT_NEAR(move.W(), 1705.3, 0.1);
  EXPECT_EQ(move.PanelW(), 954);
  EXPECT_EQ(move.PanelH(), 1696);

  const Screen pro(1620, 2160, 0.8);
  EXPECT_DOUBLE_EQ(pro.Scale(), 0.8);
  EXPECT_EQ(FacePixelSize(*Face(pro, false, 46)), 37);  // 36.8 rounded
  // H is PanelH / Scale: 2160 / 0.8 = 2700.
  EXPECT_DOUBLE_EQ(pro.H(), 2700.0);
}

// A non-positive panel width or height falls back to 1620 x 2160 for both. A rejected density
// falls back to 1.0; 0.4, 2.0, zero, negative and NaN are rejected here, while 1.5 is kept.
TEST_F(ScreenTest, IgnoredSettings) {
  for (const Screen& s : {Screen(0, 100), Screen(100, -1)}) {
    EXPECT_EQ(s.PanelW(), 1620);
    EXPECT_EQ(s.PanelH(), 2160);
  }
  for (double d : {0.4, 2.0, 0.0, -1.0, std::nan("")}) {
    EXPECT_FALSE(Screen::DensityAllowed(d)) << d;
    EXPECT_EQ(Screen(1620, 2160, d).Density(), 1.0) << d;
    EXPECT_EQ(Screen(1620, 2160, d).Scale(), 1.0) << d;
  }
  EXPECT_EQ(Screen(1620, 2160, 1.5).Scale(), 1.5);
  // Equality compares the settled values, so the zero-sized panel equals the explicit 1620 x 2160
  // one.
  EXPECT_EQ(Screen(0, 0, 1.5), Screen(1620, 2160, 1.5));
}

// Px rounds half away from zero: 2.5 → 3, -2.5 → -3, -0.5 → -1. Panel 810 halves the scale, so 3 →
// 1.5 → 2 and 0.98 → 0.49 → 0.
TEST_F(ScreenTest, PxAndRectRounding) {
  struct Case {
    double scalePanelW;  // panel width giving the scale (height 2160)
    double units;
    int want;
  } cases[] = {{1620, 2.5, 3}, {1620, -2.5, -3}, {1620, 1.49, 1}, {1620, -0.5, -1},
               {810, 3, 2},    {810, 1, 1},      {810, -1, -1},   {810, 0.98, 0}};
  for (const Case& c : cases) {
    const Screen s(static_cast<int>(c.scalePanelW), 2160);
    EXPECT_EQ(s.Px(c.units), c.want) << c.units << " at panel " << c.scalePanelW;
  }
  // rect takes (x, y, w, h) and returns (x0, y0, x1, y1). A negative width or height counts back
  // from x or y, so (40, 60, -30, -40) spans 10..40 by 20..60.
  EXPECT_EQ(screen.rect(10, 20, 30, 40), (PixelRect{10, 20, 40, 60}));
  EXPECT_EQ(screen.rect(40, 60, -30, -40), (PixelRect{10, 20, 40, 60}));
  // Each edge is rounded on its own: x 0.5 → 1 and 1.5 → 2, y 0.4 → 0 and 1.4 → 1.
  EXPECT_EQ(screen.rect(0.5, 0.4, 1, 1), (PixelRect{1, 0, 2, 1}));
  // Huge values clamp to 1e9 and NaN gives 0, so later pixel arithmetic stays in int range.
  EXPECT_EQ(screen.Px(1e300), 1000000000);
  EXPECT_EQ(screen.Px(std::nan("")), 0);
}

TEST_F(ShapesTest, FillAndLine) {
  Canvas c = Small(600, 200);
  // A width of 2 fills from y = 99 with height 2, so 500 × 2 = 1000 pixels.
  c.Line(Black, 0, 100, 500, 100, 2);
  EXPECT_EQ(BoundsOf(c.Img, Black), (PixelRect{0, 99, 500, 101}));
  EXPECT_EQ(Count(c.Img, Black), 1000);
  c.Line(Red, 0, 0, 10, 10, 2);  // not axis-parallel
  EXPECT_EQ(Count(c.Img, Red), 0);
  // A width of 3 at x = 20 spans 18.5..21.5, which rounds to pixels 19..21.
  c.Line(Red, 20, 50, 20, 10, 3);  // upwards: same area as downwards
  EXPECT_EQ(BoundsOf(c.Img, Red), (PixelRect{19, 10, 22, 50}));
  // Fill replaces (no blending) and clips.
  c.Fill(Color{1, 2, 3, 4}, -50, -50, 60, 55);
  // The rectangle ends at (10, 5) and is clipped at 0. Its colour, alpha 4 included, is stored
  // unchanged.
  EXPECT_EQ(BoundsOf(c.Img, (Color{1, 2, 3, 4})), (PixelRect{0, 0, 10, 5}));
}

TEST_F(ShapesTest, CircleSmallRadii) {
  Canvas c = Small(20, 20);
  c.Circle(Black, 10, 10, 0.5);  // raised to one pixel: a plus of five pixels
  EXPECT_EQ(Count(c.Img, Black), 5);
  for (auto [x, y] : {std::pair{10, 9}, {9, 10}, {10, 10}, {11, 10}, {10, 11}}) {
    EXPECT_EQ(c.Img.Get(x, y), Black) << x << "," << y;
  }
  Canvas d = Small(20, 20);
  d.Circle(Navy, 10, 10, 2);  // rows: 1, 3, 5, 3, 1 -> t = 0, 1, 2, 1, 0
  EXPECT_EQ(Count(d.Img, Navy), 13);
  EXPECT_EQ(BoundsOf(d.Img, Navy), (PixelRect{8, 8, 13, 13}));
  // Alpha is written opaque whatever the colour says.
  Canvas e = Small(4, 4);
  // A radius of 0 is raised to one pixel too, giving the same five-pixel plus.
  e.Circle(Color{9, 9, 9, 0}, 1, 1, 0);
  EXPECT_EQ(Count(e.Img, (Color{9, 9, 9, 255})), 5);
  // Far off the image: nothing, and no trouble.
  e.Circle(Black, -1e12, 5, 3);
  e.Circle(Black, 2, 2, 1e300);
  // 16 is the whole 4 x 4 image: the huge radius covers every pixel, while the far-off circle drew
  // none.
  EXPECT_EQ(Count(e.Img, Black), 16);
}

TEST_F(ShapesTest, RoundRectStadium) {
  Canvas c = Small(120, 40);
  // The shorter side is 20, so the cap is 10.
  c.RoundRect(Black, 10, 10, 100, 20, 50);  // radius capped at 10: a stadium
  EXPECT_EQ(c.Img.Get(10, 20), Black);      // left tip of the round end
  EXPECT_EQ(c.Img.Get(109, 20), Black);
  EXPECT_EQ(c.Img.Get(20, 10), Black);  // top of the left disc
  EXPECT_EQ(c.Img.Get(20, 30), Black);  // its bottom row reaches one pixel further
  EXPECT_EQ(c.Img.Get(60, 29), Black);
  EXPECT_EQ(c.Img.Get(60, 30), White);
  for (auto [x, y] : {std::pair{10, 10}, {11, 11}, {109, 10}, {10, 29}, {109, 29}}) {
    EXPECT_EQ(c.Img.Get(x, y), White) << x << "," << y;  // corners cut
  }
  // Like the bottom row at y = 30, the right end reaches x = 110, one pixel past x + w.
  EXPECT_EQ(BoundsOf(c.Img, Black), (PixelRect{10, 10, 111, 31}));
}

TEST_F(ShapesTest, OutlineFrame) {
  Canvas c = Small(200, 100, LightGrey);
  // t = 4 gives border columns 20..23 and 116..119 and border rows 20..23 and 66..69, with white
  // between them.
  c.Outline(Black, White, 20, 20, 100, 50, 10, 4);
  // Border of four pixels on every side, white inside, background around.
  EXPECT_EQ(c.Img.Get(19, 45), LightGrey);
  for (int x = 20; x < 24; ++x) EXPECT_EQ(c.Img.Get(x, 45), Black) << x;
  EXPECT_EQ(c.Img.Get(24, 45), White);
  EXPECT_EQ(c.Img.Get(115, 45), White);
  for (int x = 116; x < 120; ++x) EXPECT_EQ(c.Img.Get(x, 45), Black) << x;
  EXPECT_EQ(c.Img.Get(120, 45), LightGrey);
  for (int y = 20; y < 24; ++y) EXPECT_EQ(c.Img.Get(70, y), Black) << y;
  EXPECT_EQ(c.Img.Get(70, 24), White);
  EXPECT_EQ(c.Img.Get(70, 65), White);
  for (int y = 66; y < 70; ++y) EXPECT_EQ(c.Img.Get(70, y), Black) << y;
  EXPECT_EQ(c.Img.Get(20, 20), LightGrey);  // rounded corner
}

TEST_F(ShapesTest, NewCanvasAndCanvasOn) {
  const Screen move(954, 1696);
  Canvas c = NewCanvas(move);
  EXPECT_EQ(c.Img.W, 954);
  EXPECT_EQ(c.Img.H, 1696);
  EXPECT_EQ(c.Img.pix.size(), 954u * 1696 * 4);
  EXPECT_EQ(c.Img.Stride(), 954 * 4);
  EXPECT_EQ(Count(c.Img, White), 954 * 1696);
  c.Tap("x", 1, 0, 0, 10, 10);
  c.SetPixel(3, 2, Red);
  // The first byte of the pixel at offset (y × W + x) × 4 is its R.
  EXPECT_EQ(c.Img.pix[(2 * 954 + 3) * 4], 190);
  // Only the image moves across: the Tap registered on c is not carried over.
  Canvas again = CanvasOn(move, std::move(c.Img));
  EXPECT_TRUE(again.Hits.empty());
  EXPECT_EQ(again.screen, move);
  EXPECT_EQ(again.Img.Get(3, 2), Red);
}

}  // namespace
}  // namespace ui
