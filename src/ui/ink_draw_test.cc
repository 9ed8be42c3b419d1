#include "ui/ink_draw.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "ink/test_encoder.h"
#include "testing/testdata.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using testing_ui::BoundsOf;
using testing_ui::Count;
using testing_ui::Small;
using InkDrawTest = testing_ui::UiTest;

constexpr double kPageW = 100;  // stroke X = screen x - 50 at zoom 1 with no offset

ink::Stroke S(uint32_t tool, uint32_t color, std::vector<ink::Point> pts) {
  return ink::Stroke{tool, color, 1.0, std::move(pts)};
}
ink::Point P(double x, double y, float width = 0) {
  return {static_cast<float>(x - kPageW / 2), static_cast<float>(y), width, 1};
}

// Zoom 1 with the page's origin on screen pixel (0, 0).
InkView Identity(Canvas& c, std::span<const ink::Stroke> strokes, std::span<const Box> boxes = {}) {
  return DrawInk(c, strokes, boxes, kPageW, {0, 0, 100, 100}, {0, 0, 100, 100});
}

TEST_F(InkDrawTest, ViewFitsSource) {
  Canvas c = Small(200, 200);
  // Twice as wide as tall into a square: zoom from the width, drawn from the top.
  InkView v = DrawInk(c, {}, {}, kPageW, {0, 0, 200, 100}, {0, 0, 100, 100});
  EXPECT_EQ(v.Zoom, 0.5);
  EXPECT_EQ(v.Left, 0);
  EXPECT_EQ(v.Top, 0);
  EXPECT_EQ(v.Right, 100);
  EXPECT_EQ(v.Bottom, 50);
  // Taller than the destination: zoom from the height, centred horizontally.
  v = DrawInk(c, {}, {}, kPageW, {10, 20, 100, 200}, {20, 30, 100, 100});
  EXPECT_EQ(v.Zoom, 0.5);
  EXPECT_EQ(v.Left, 45);
  EXPECT_EQ(v.Right, 95);
  EXPECT_EQ(v.Top, 30);
  EXPECT_EQ(v.Bottom, 130);
  EXPECT_EQ(v.SrcX, 10);
  EXPECT_EQ(v.SrcY, 20);
  EXPECT_EQ(Count(c.Img, White), 200 * 200);  // nothing to draw

  // Mapping back to units at Scale 0.5.
  c.screen = Screen(810, 1080);
  v = DrawInk(c, {}, {}, kPageW, {0, 100, 100, 100}, {20, 40, 200, 200});
  EXPECT_EQ(v.Zoom, 1);
  EXPECT_EQ(v.Left, 10);
  EXPECT_EQ(v.Top, 20);
  EXPECT_EQ(v.RefScale(), 2);
  EXPECT_EQ(v.Ref(10, 150).X, 40);
  EXPECT_EQ(v.Ref(10, 150).Y, 140);
  EXPECT_TRUE(v.Visible(100));
  EXPECT_TRUE(v.Visible(200));
  EXPECT_FALSE(v.Visible(99.5));
  EXPECT_FALSE(v.Visible(200.5));
}

TEST_F(InkDrawTest, DiscRadii) {
  {  // A pen point of width 0: radius 1.4 -> a plus of five pixels.
    Canvas c = Small(100, 100);
    std::vector<ink::Stroke> s = {S(2, 0, {P(10, 10)})};
    Identity(c, s);
    EXPECT_EQ(Count(c.Img, Black), 5);
    EXPECT_EQ(BoundsOf(c.Img, Black), (PixelRect{9, 9, 12, 12}));
  }
  {  // Width 10 at zoom 1: radius 6.
    Canvas c = Small(100, 100);
    std::vector<ink::Stroke> s = {S(2, 4, {P(30, 30, 10)})};
    Identity(c, s);
    EXPECT_EQ(BoundsOf(c.Img, InkColor(4)), (PixelRect{24, 24, 37, 37}));
    EXPECT_EQ(Count(c.Img, InkColor(4)), 113);  // lattice points within radius 6
  }
  {  // A highlighter point of width 0 at zoom 0.5: radius 3.
    Canvas c = Small(100, 100);
    std::vector<ink::Stroke> s = {S(18, 0, {P(40, 40)})};
    DrawInk(c, s, {}, kPageW, {0, 0, 200, 200}, {0, 0, 100, 100});
    EXPECT_EQ(Count(c.Img, kHighlighterYellow), 29);
    EXPECT_EQ(BoundsOf(c.Img, kHighlighterYellow), (PixelRect{17, 17, 24, 24}));
  }
}

TEST_F(InkDrawTest, PaletteAndPasses) {
  struct Case {
    uint32_t code;
    Color want;
  } cases[] = {{0, {0, 0, 0, 255}},
               {1, {120, 120, 120, 255}},
               {2, {255, 255, 255, 255}},
               {3, {230, 190, 0, 255}},
               {4, {30, 140, 60, 255}},
               {5, {220, 60, 140, 255}},
               {6, {0, 40, 155, 255}},
               {7, {190, 30, 30, 255}},
               {8, {120, 120, 120, 255}},
               {9, {0, 0, 0, 255}},
               {1000, {0, 0, 0, 255}},
               // The Paper Pro's further pen colours: green, cyan, magenta, yellow.
               {10, {0, 160, 80, 255}},
               {11, {0, 165, 215, 255}},
               {12, {205, 30, 165, 255}},
               {13, {245, 205, 0, 255}}};
  for (const Case& c : cases) EXPECT_EQ(InkColor(c.code), c.want) << c.code;

  // A highlighter listed after a pen stroke is still drawn under it, in yellow whatever its
  // colour code; code 9 draws black.
  Canvas c = Small(100, 100);
  std::vector<ink::Stroke> s = {S(2, 9, {P(50, 50, 0)}), S(5, 7, {P(50, 50, 0), P(52, 50, 0)})};
  Identity(c, s);
  EXPECT_EQ(c.Img.Get(50, 50), Black);
  EXPECT_EQ(c.Img.Get(50, 49), Black);
  EXPECT_EQ(c.Img.Get(52, 50), kHighlighterYellow);
  EXPECT_EQ(c.Img.Get(50, 44), kHighlighterYellow);
  EXPECT_EQ(Count(c.Img, Red), 0);
}

ink::Stroke WithARGB(ink::Stroke s, uint32_t argb) {
  s.argb = argb;
  return s;
}

// What one pass of a translucent colour leaves on a pixel.
Color Blend(Color under, Color ink, unsigned a) {
  auto ch = [&](uint8_t o, uint8_t c) {
    return static_cast<uint8_t>(((255 - a) * o + a * c) / 255);
  };
  return {ch(under.r, ink.r), ch(under.g, ink.g), ch(under.b, ink.b), 255};
}

TEST_F(InkDrawTest, NewerColoursShadersAndStoredValues) {
  // The Paper Pro stores highlighter and shader colours with the line (ARGB); the stored
  // colour wins over the code, the shader is a translucent wash, and both lie under pen ink.
  struct Case {
    const char* name;
    ink::Stroke stroke;
    Color ink;
    uint8_t alpha;
    bool under;
  } cases[] = {
      {"pen, cyan code", S(15, 11, {}), {0, 165, 215, 255}, 255, false},
      {"pen, stored green", WithARGB(S(15, 9, {}), 0xFF00FF00u), {0, 255, 0, 255}, 255, false},
      {"highlighter, stored", WithARGB(S(18, 9, {}), 0xFFFFED75u), {255, 237, 117, 255}, 255, true},
      {"highlighter, none stored", S(5, 3, {}), kHighlighterYellow, 255, true},
      {"shader, stored", WithARGB(S(23, 9, {}), 0x40211E1Cu), {33, 30, 28, 255}, 0x40, true},
      {"shader, none stored", S(23, 9, {}), kShaderGrey, kShaderAlpha, true},
      {"alpha 0 is no colour",
       WithARGB(S(15, 12, {}), 0x00FF0000u),
       {205, 30, 165, 255},
       255,
       false},
  };
  for (const Case& k : cases) {
    const StrokeInk got = InkOf(k.stroke);
    EXPECT_EQ(got.ink, k.ink) << k.name;
    EXPECT_EQ(got.alpha, k.alpha) << k.name;
    EXPECT_EQ(got.under, k.under) << k.name;
  }

  // A shader scribble going back and forth over itself blends each pixel once: a uniform
  // wash, not black where it overlaps. A pen line listed before it still lies on top.
  Canvas c = Small(100, 100);
  const Color shade{33, 30, 28, 255};
  std::vector<ink::Stroke> s = {
      S(15, 0, {P(50, 20, 0), P(50, 80, 0)}),
      WithARGB(S(23, 9, {P(20, 50, 4), P(80, 50, 4), P(20, 52, 4), P(80, 48, 4)}), 0x40211E1Cu),
  };
  Identity(c, s);
  const Color wash = Blend(White, shade, 0x40);
  EXPECT_EQ(c.Img.Get(30, 50), wash);
  EXPECT_EQ(c.Img.Get(70, 49), wash);
  EXPECT_EQ(c.Img.Get(50, 50), Black);  // the pen crossing
  EXPECT_GT(Count(c.Img, wash), 300);
  EXPECT_EQ(Count(c.Img, wash) + Count(c.Img, White) + Count(c.Img, Black), 100 * 100);

  // Over a highlighter, the wash blends with the yellow; ink outside the clip is not drawn.
  Canvas d = Small(100, 100);
  std::vector<ink::Stroke> t = {S(5, 3, {P(10, 50, 0), P(90, 50, 0)}),
                                WithARGB(S(23, 9, {P(50, 10, 4), P(50, 99, 4)}), 0x40211E1Cu)};
  DrawInk(d, t, {}, kPageW, {0, 0, 100, 60}, {0, 0, 100, 60});
  EXPECT_EQ(d.Img.Get(50, 50), Blend(kHighlighterYellow, shade, 0x40));
  EXPECT_EQ(d.Img.Get(50, 30), wash);
  EXPECT_EQ(d.Img.Get(50, 70), White);
}

TEST_F(InkDrawTest, RealFilesWithTheNewerColours) {
  // Files written by Paper Pro software 3.14 and 3.15: shaders, highlighters with stored
  // colours, and the green, cyan, magenta and yellow pens. Their strokes do not cross, so each
  // stroke's middle point shows its own colour, a shader's as one blend over the paper.
  ALMARA_SHARED_TESTDATA(root, "drawing real tablets' newer colours");
  for (const char* name : {"rmscene__More_color_highlight_shader_v3.15.4.2.rm",
                           "rmscene__Color_and_tool_v3.14.4.rm"}) {
    SCOPED_TRACE(name);
    auto strokes = ink::ReadFile(root + "/rm/" + name);
    ASSERT_TRUE(strokes.has_value()) << strokes.error().message();
    Canvas c = NewCanvas(Screen());
    Box page{0, 0, 1620, 2160};
    InkView v = DrawInk(c, *strokes, {}, 1620, page, page);
    ASSERT_EQ(v.Zoom, 1);
    int shaders = 0, newer = 0, checked = 0;
    for (const ink::Stroke& s : *strokes) {
      const StrokeInk k = InkOf(s);
      shaders += s.Shader();
      newer += s.Color >= 10 && s.Color <= 13;
      if (std::string(name).find("More_color") == std::string::npos) continue;
      const ink::Point& m = s.Points[s.Points.size() / 2];
      const Color got = c.Img.Get(static_cast<int>(m.X + 810), static_cast<int>(m.Y));
      EXPECT_EQ(got, k.alpha == 255 ? k.ink : Blend(White, k.ink, k.alpha))
          << "tool " << s.Tool << " colour " << s.Color << std::hex << " argb " << s.argb;
      ++checked;
    }
    EXPECT_GT(shaders, 0);
    EXPECT_GT(newer, 0);
    // The dark grey shader of the 3.14 file is a light wash, not black blobs: no black at all
    // (it has no black pen).
    if (checked == 0) {
      EXPECT_EQ(Count(c.Img, Black), 0);
    }
  }
}

TEST_F(InkDrawTest, SegmentsAreContinuous) {
  Canvas c = Small(100, 100);
  std::vector<ink::Stroke> s = {S(2, 0, {P(10, 10), P(30, 10), P(30, 40)})};
  Identity(c, s);
  for (int x = 9; x <= 31; ++x) EXPECT_EQ(c.Img.Get(x, 10), Black) << x;
  for (int y = 9; y <= 41; ++y) EXPECT_EQ(c.Img.Get(30, y), Black) << y;
  EXPECT_EQ(c.Img.Get(8, 10), White);
  EXPECT_EQ(c.Img.Get(20, 8), White);
  EXPECT_EQ(c.Img.Get(20, 12), White);
  EXPECT_EQ(c.Img.Get(30, 42), White);
}

TEST_F(InkDrawTest, ClipRowsExactColumnsOneWider) {
  Canvas c = Small(200, 200);
  // Vertical strokes along the clip's left and right edges, running past top and bottom.
  std::vector<ink::Stroke> s = {S(2, 0, {P(0, -30, 5), P(0, 250, 5)}),
                                S(2, 0, {P(100, -30, 5), P(100, 250, 5)})};
  InkView v = DrawInk(c, s, {}, kPageW, {0, 0, 100, 100}, {10, 10, 100, 100});
  EXPECT_EQ(v.Left, 10);
  EXPECT_EQ(v.Right, 110);
  auto b = BoundsOf(c.Img, Black);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (PixelRect{9, 10, 111, 110}));  // one column beyond each side, rows exact
  EXPECT_EQ(c.Img.Get(9, 50), Black);
  EXPECT_EQ(c.Img.Get(110, 50), Black);
  EXPECT_EQ(c.Img.Get(12, 50), Black);  // radius 3 around x 10
  EXPECT_EQ(c.Img.Get(14, 50), White);
}

TEST_F(InkDrawTest, OutlinesCutAtClip) {
  Canvas c = Small(200, 200);
  std::vector<Box> boxes = {
      {10, 10, 30, 20}, {-10, 50, 200, 20}, {0, -50, 50, 20}, {0, 150, 50, 20}, {150, 0, 20, 20}};
  Identity(c, {}, boxes);
  // The first box: a two-pixel frame X0 10, Y0 10, X1 40, Y1 30.
  for (int x = 10; x < 40; ++x) {
    for (int y : {10, 11, 29, 30}) EXPECT_EQ(c.Img.Get(x, y), MidGrey) << x << "," << y;
  }
  for (int y = 10; y < 30; ++y) {
    for (int x : {10, 11, 39, 40}) EXPECT_EQ(c.Img.Get(x, y), MidGrey) << x << "," << y;
  }
  EXPECT_EQ(c.Img.Get(12, 12), White);
  EXPECT_EQ(c.Img.Get(40, 30), White);
  // The second box is cut at both sides of the clip and framed along the cuts.
  EXPECT_EQ(c.Img.Get(0, 60), MidGrey);
  EXPECT_EQ(c.Img.Get(1, 60), MidGrey);
  EXPECT_EQ(c.Img.Get(99, 60), MidGrey);
  EXPECT_EQ(c.Img.Get(100, 60), MidGrey);
  EXPECT_EQ(c.Img.Get(50, 50), MidGrey);
  EXPECT_EQ(c.Img.Get(50, 69), MidGrey);
  EXPECT_EQ(c.Img.Get(50, 60), White);
  // Boxes wholly above, below or beside the clip draw nothing.
  // Frames: 4 rows x width + 4 columns x height, less the 3 x 3 pixels counted twice at the
  // corners, for the first two boxes only.
  EXPECT_EQ(Count(c.Img, MidGrey), (4 * 30 + 4 * 20 - 9) + (4 * 100 + 4 * 20 - 9));
  EXPECT_EQ(BoundsOf(c.Img, MidGrey), (PixelRect{0, 10, 101, 71}));
}

TEST_F(InkDrawTest, CorruptValuesStayInside) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Canvas c = Small(200, 200);
  std::vector<ink::Stroke> s = {
      S(2, 0, {P(50, 50), {1e30f, 1e30f, 0, 0}, P(60, 60)}),
      S(2, 0, {{nan, 10, 0, 0}, {inf, -inf, 0, 0}, P(20, 20, nan), P(25, 20, inf)}),
      S(18, 0, {{-1e30f, 50, 0, 0}, {1e30f, 51, 0, 0}}),
      S(2, 0, {P(70, 80, 1e30f)}),
  };
  Identity(c, s);
  auto b = BoundsOf(c.Img, Black);
  ASSERT_TRUE(b);
  EXPECT_GE(b->x0, -1);
  EXPECT_LE(b->x1, 101);
  EXPECT_LE(b->y1, 100);
  // No source area: nothing drawn.
  Canvas d = Small(50, 50);
  DrawInk(d, s, {}, kPageW, {0, 0, 0, 10}, {0, 0, 50, 50});
  std::vector<Box> boxes = {{std::nan(""), 0, 10, 10}};
  DrawInk(d, s, boxes, kPageW, {0, 0, 10, -1}, {0, 0, 50, 50});
  EXPECT_EQ(Count(d.Img, White), 2500);
}

// Distance from (x, y) to the segment from a to b.
double SegmentDistance(double x, double y, const ink::Point& a, const ink::Point& b) {
  const double ax = static_cast<double>(a.X) + kPageW / 2, ay = static_cast<double>(a.Y);
  const double bx = static_cast<double>(b.X) + kPageW / 2, by = static_cast<double>(b.Y);
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

TEST_F(InkDrawTest, WideStrokesCoverWhatTheirDiscsSweep) {
  // Strokes far wider than a pen at zoom 1: each must cover exactly the pixels within its
  // radius of its path, the later stroke on top, cut at the clip (rows exact, columns one
  // wider), however the segments bend back over themselves.
  Canvas c = Small(260, 260);
  std::vector<ink::Stroke> s = {
      S(2, 0, {P(40, 40, 70), P(150, 60, 70), P(60, 120, 70), P(62, 121, 70), P(230, 250, 70)}),
      S(2, 7, {P(100, 30, 50), P(100, 190, 50), P(98, 40, 50)}),
      S(2, 0, {P(-30, 150, 90), P(120, 140, 90)}),
      S(2, 4, {P(160, 160, 60)}),
  };
  DrawInk(c, s, {}, kPageW, {0, 0, 200, 200}, {20, 20, 200, 200});
  int checked = 0;
  for (int y = 0; y < 260; ++y) {
    for (int x = 0; x < 260; ++x) {
      // Page pixel (x - 20, y - 20); the last stroke reaching it wins, inside the clip.
      Color want = White;
      bool unsure = false;
      const bool clip = x >= 19 && x < 221 && y >= 20 && y < 220;
      for (const ink::Stroke& st : s) {
        const double r = 0.6 * static_cast<double>(st.Points[0].Width);
        double d = SegmentDistance(x - 20, y - 20, st.Points[0], st.Points[0]);
        for (size_t i = 1; i < st.Points.size(); ++i) {
          d = std::min(d, SegmentDistance(x - 20, y - 20, st.Points[i - 1], st.Points[i]));
        }
        if (std::abs(d - r) < 1e-6) unsure = true;
        if (d <= r && clip) want = InkColor(st.Color);
      }
      if (unsure) continue;
      ++checked;
      ASSERT_EQ(c.Img.Get(x, y), want) << x << "," << y;
    }
  }
  EXPECT_GT(checked, 260 * 250);
}

// A page of handwriting as a lines file: `strokes` strokes of `points` points each, pen widths
// of 2 to 4 page pixels, or all `width` when given.
std::string HandwritingFile(int strokes, int points, float width = 0) {
  uint64_t state = 42;
  auto next = [&state] {  // [0, 1), the same on every library
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::string file = ink::testenc::Header();
  for (int i = 0; i < strokes; ++i) {
    double x = next() * 1500 - 750, y = next() * 2100;
    const float w = width > 0 ? width : static_cast<float>(2 + next() * 2);
    std::vector<ink::testenc::Pt> pts;
    for (int k = 0; k < points; ++k) {
      x += next() * 4 - 1.5, y += next() * 4 - 2;
      pts.push_back({static_cast<float>(x), static_cast<float>(y), w, 0.5f});
    }
    file += ink::testenc::Line(15, 0, pts);
  }
  return file;
}

TEST_F(InkDrawTest, AbsurdWidthsCostThePixelsTheyCover) {
  // A corrupt file whose points are 14,530 page pixels wide (every disc at the radius cap,
  // most of the screen) must draw about as fast as an ordinary page of handwriting, not
  // radius-squared work for every pixel step. Timed against that page in the same run, each
  // the best of a few draws, so the machine's speed and load cancel out.
  auto normal = ink::Parse(HandwritingFile(1000, 50));  // 50,000 points: a full page
  auto wide = ink::Parse(HandwritingFile(10, 50, 14530));
  ASSERT_TRUE(normal.has_value() && wide.has_value());
  ASSERT_EQ(wide->front().Points.front().Width, 14530);
  Canvas c = NewCanvas(Screen());
  auto best = [&c](const std::vector<ink::Stroke>& strokes) {
    double bestMs = HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      DrawInk(c, strokes, {}, 1620, {0, 0, 1620, 2160}, {60, 80, 1500, 2000});
      const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
      bestMs = std::min(bestMs, ms.count());
    }
    return bestMs;
  };
  const double normalMs = best(*normal), wideMs = best(*wide);
  EXPECT_LT(wideMs, 5 * normalMs) << "normal page " << normalMs << " ms";
  // It still shows: the wide ink covers most of the window.
  EXPECT_GT(Count(c.Img, Black), 1500 * 1000);
}

// A kept picture is what a fresh drawing makes: drawn plainly the first time, taken on the
// second and replayed from the third, over the same background it leaves every pixel as DrawInk
// does and returns the same view. The cases cover translucent washes over coloured ground, ink and
// outlines cut at every edge of the clip, a fractional scale and strokes as wide as the panel.
TEST_F(InkDrawTest, PicturesReplayExactlyWhatWasDrawn) {
  auto shared = [](std::vector<ink::Stroke> s) {
    return std::make_shared<const std::vector<ink::Stroke>>(std::move(s));
  };
  // A background that is not plain under the clip: stripes, a block and a lone pixel.
  auto ground = [](Canvas& c) {
    c.FillPixels({0, 30, c.Img.W, 34}, LightGrey);
    c.FillPixels({40, 60, 90, 120}, Navy);
    c.SetPixel(75, 15, Red);
  };
  struct Case {
    const char* name;
    std::shared_ptr<const std::vector<ink::Stroke>> strokes;
    std::vector<Box> boxes;
    Box src, dst;
    Screen screen;
  } cases[] = {
      {"pens, highlighter and a shader over coloured ground",
       shared({S(15, 0, {P(10, 20, 2), P(90, 80, 2), P(20, 90, 2)}),
               S(5, 3, {P(10, 50), P(90, 52)}),
               WithARGB(S(23, 9, {P(20, 20, 6), P(80, 100, 6), P(25, 30, 6)}), 0x40211E1Cu),
               S(15, 7, {P(30, 10, 1), P(31, 95, 1)})}),
       {{5, 5, 60, 60}, {50, 40, 40, 50}},
       {0, 0, 100, 100},
       {10, 10, 150, 150},
       Screen()},
      {"ink and outlines beyond every edge of the clip",
       shared({S(15, 0, {P(-40, 50, 3), P(140, 55, 3)}), S(15, 4, {P(50, -30, 3), P(52, 130, 3)}),
               S(18, 0, {P(-10, -10), P(110, 110)})}),
       {{-20, -20, 60, 60}, {70, 70, 80, 80}, {0, 0, 100, 100}},
       {10, 10, 80, 80},
       {20, 5, 120, 120},
       Screen()},
      {"fractional scale",
       shared({S(15, 6, {P(15, 15, 2), P(85, 70, 4), P(40, 95, 2)})}),
       {{10, 10, 80, 40}},
       {0, 0, 100, 100},
       {21, 13, 171, 187},
       Screen(810, 1080)},
      {"strokes as wide as the panel",
       shared({S(15, 0, {P(30, 30, 200), P(70, 60, 200)}), S(15, 5, {P(50, 90, 90)})}),
       {},
       {0, 0, 100, 100},
       {0, 0, 200, 200},
       Screen()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto fresh = [&] {
      Canvas c = CanvasOn(k.screen, Image(220, 220, White));
      ground(c);
      return c;
    };
    Canvas want = fresh();
    const InkView wantView = DrawInk(want, *k.strokes, k.boxes, kPageW, k.src, k.dst);
    ASSERT_TRUE(testing_ui::DiffOf(want.Img, fresh().Img)) << "the case draws something";

    InkPictures pictures;
    for (int round = 0; round < 4; ++round) {
      Canvas got = fresh();
      const InkView v = pictures.Draw(got, k.strokes, k.boxes, kPageW, k.src, k.dst);
      EXPECT_EQ(pictures.Replays(), std::max(0, round - 1));
      EXPECT_EQ(testing_ui::DiffOf(got.Img, want.Img), std::nullopt) << "round " << round;
      EXPECT_EQ(std::tie(v.SrcX, v.SrcY, v.Zoom, v.Left, v.Top, v.Right, v.Bottom, v.Scale),
                std::tie(wantView.SrcX, wantView.SrcY, wantView.Zoom, wantView.Left, wantView.Top,
                         wantView.Right, wantView.Bottom, wantView.Scale));
    }
    EXPECT_EQ(pictures.Count(), 1u);
  }
}

// Pictures are found by the very list of strokes and the same placement; the least recently
// used go first, at most kMaxPictures of them, and a picture too large to keep is drawn afresh.
TEST_F(InkDrawTest, PicturesKeyedAndBounded) {
  auto page = [](int n) {
    return std::make_shared<const std::vector<ink::Stroke>>(
        std::vector<ink::Stroke>{S(15, 0, {P(10, 10 + n, 2), P(90, 10 + n, 2)})});
  };
  InkPictures pictures;
  Canvas c = Small(120, 120);
  const Box src{0, 0, 100, 100}, dst{0, 0, 100, 100};
  // Drawn three times: the third is a replay when, and only when, all three are the same.
  auto thrice = [&](auto&& draw) {
    const int64_t before = pictures.Replays();
    for (int i = 0; i < 3; ++i) draw(i);
    return pictures.Replays() - before;
  };
  auto a = page(1);
  EXPECT_EQ(thrice([&](int) { pictures.Draw(c, a, {}, kPageW, src, dst); }), 1);
  EXPECT_EQ(thrice([&](int) { pictures.Draw(c, page(1), {}, kPageW, src, dst); }), 0)
      << "equal strokes in another list are not the same page";
  EXPECT_EQ(thrice([&](int i) {
              pictures.Draw(c, a, {}, kPageW, src, {0, 0, 100, 90.0 + i});
            }),
            0)
      << "another placement";
  EXPECT_EQ(thrice([&](int i) {
              pictures.Draw(c, a, std::vector<Box>{{0, 0, 5.0 + i, 5}}, kPageW, src, dst);
            }),
            0)
      << "other outlines";
  EXPECT_LE(pictures.Count(), InkPictures::kMaxPictures);

  std::vector<std::shared_ptr<const std::vector<ink::Stroke>>> pages;
  for (size_t i = 0; i < InkPictures::kMaxPictures; ++i) {
    pages.push_back(page(static_cast<int>(i)));
    for (int k = 0; k < 2; ++k) pictures.Draw(c, pages.back(), {}, kPageW, src, dst);
  }
  EXPECT_EQ(pictures.Count(), InkPictures::kMaxPictures);
  EXPECT_EQ(thrice([&](int) { pictures.Draw(c, a, {}, kPageW, src, dst); }), 1)
      << "the oldest went first: taken anew";
  EXPECT_EQ(thrice([&](int) { pictures.Draw(c, pages.back(), {}, kPageW, src, dst); }), 3);
  EXPECT_LE(pictures.Bytes(), InkPictures::kMaxBytes);

  // A panel of vertical lines in alternating colours: over a million runs of pixels, more than
  // the bound. It is drawn right and not kept.
  std::vector<ink::Stroke> dense;
  for (int x = 0; x < 1620; x += 3) {
    // P is for a page 100 wide; this one is 1620.
    dense.push_back(S(15, x % 2 ? 0 : 7, {P(x - 760, 0), P(x - 760, 2160)}));
  }
  auto big = std::make_shared<const std::vector<ink::Stroke>>(dense);
  Canvas full = NewCanvas(Screen()), want = NewCanvas(Screen());
  const Box panel{0, 0, 1620, 2160};
  DrawInk(want, dense, {}, 1620, panel, panel);
  for (int i = 0; i < 3; ++i) {
    std::fill(full.Img.pix.begin(), full.Img.pix.end(), uint8_t{0xFF});
    const int64_t replays = pictures.Replays();
    pictures.Draw(full, big, {}, 1620, panel, panel);
    EXPECT_EQ(testing_ui::DiffOf(full.Img, want.Img), std::nullopt) << i;
    EXPECT_EQ(pictures.Replays(), replays) << "too large to keep";
    EXPECT_LE(pictures.Bytes(), InkPictures::kMaxBytes);
  }
}

}  // namespace
}  // namespace ui
