#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/keyboard.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using testing_ui::BoundsOf;
using testing_ui::DiffOf;
using testing_ui::Small;
using HitTest = testing_ui::UiTest;
using ButtonTest = testing_ui::UiTest;
using KeyboardTest = testing_ui::UiTest;

TEST_F(HitTest, LaterRegistrationWinsAndTolerance) {
  Canvas c = Small(10, 10);
  c.Tap("back", 0, 100, 100, 200, 100);
  c.Tap("open", 7, 150, 120, 50, 50);
  auto h = HitAt(screen, c.Hits, 160, 130);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Action, "open");
  EXPECT_EQ(h->Arg, 7);
  EXPECT_EQ(h->R, (PixelRect{150, 120, 200, 170}));
  EXPECT_EQ(HitAt(screen, c.Hits, 110, 110)->Action, "back");

  struct Case {
    int x, y;
    std::optional<std::string> want;
  } cases[] = {
      {309, 150, "back"},  // 10 beyond the right edge (max 300 is exclusive)
      {313, 150, "back"},  // 14 beyond
      {314, 150, {}},      // 15 beyond
      {300, 150, "back"},  // exactly on the max edge: only the second pass takes it
      {200, 150, "back"},  // on "open"'s max edge; "back" contains it exactly
      {150, 86, "back"},   // 14 above: both grown regions miss "open"... "back" reaches it
      {99, 99, "back"},   {80, 80, {}},
  };
  for (const Case& k : cases) {
    auto got = HitAt(screen, c.Hits, k.x, k.y);
    EXPECT_EQ(got.has_value(), k.want.has_value()) << k.x << "," << k.y;
    if (got && k.want) {
      EXPECT_EQ(got->Action, *k.want) << k.x << "," << k.y;
    }
  }
  // In the tolerance pass the later region wins too.
  Canvas d = Small(10, 10);
  d.Tap("left", 1, 0, 0, 100, 50);
  d.Tap("right", 2, 110, 0, 100, 50);
  EXPECT_EQ(HitAt(screen, d.Hits, 105, 20)->Action, "right");
  EXPECT_EQ(HitAt(screen, d.Hits, 99, 20)->Action, "left");
  EXPECT_FALSE(HitAt(screen, {}, 0, 0));
}

TEST_F(HitTest, ToleranceScales) {
  screen = Screen(810, 1080);  // Scale 0.5: 14 units are 7 pixels
  Canvas c = CanvasOn(screen, Image(10, 10, White));
  c.Tap("a", 1, 100, 100, 100, 100);
  EXPECT_EQ(c.Hits[0].R, (PixelRect{50, 50, 100, 100}));
  EXPECT_TRUE(HitAt(screen, c.Hits, 106, 60));
  EXPECT_FALSE(HitAt(screen, c.Hits, 107, 60));
}

TEST_F(ButtonTest, StylesAndHits) {
  Canvas c = Small(800, 200);
  c.Button("Sync", Plain, "sync", 0, 10, 10, 200, 80);
  c.Button("Save", Primary, "save", 3, 220, 10, 200, 80);
  c.Button("Delete", Danger, "del", 4, 430, 10, 200, 80);
  ASSERT_EQ(c.Hits.size(), 3u);
  EXPECT_EQ(c.Hits[0], (Hit{{10, 10, 210, 90}, "sync", 0}));
  EXPECT_EQ(c.Hits[1], (Hit{{220, 10, 420, 90}, "save", 3}));
  EXPECT_EQ(c.Hits[2].Action, "del");
  // Plain: a four-pixel black border, white inside.
  EXPECT_EQ(c.Img.Get(10, 50), Black);
  EXPECT_EQ(c.Img.Get(13, 50), Black);
  EXPECT_EQ(c.Img.Get(14, 50), White);
  // Primary and Danger are filled; their labels are white.
  EXPECT_EQ(c.Img.Get(225, 50), Black);
  EXPECT_EQ(c.Img.Get(435, 50), Red);
  auto label = BoundsOf(c.Img, White);
  EXPECT_TRUE(label);
  EXPECT_EQ(c.Img.Get(220, 10), White);  // rounded corner left alone

  // Disabled: drawn, but a tap falls through to what lies underneath.
  c.Tap("under", 9, 600, 100, 100, 100);
  c.Button("Build", Disabled, "build", 1, 600, 100, 100, 100);
  ASSERT_EQ(c.Hits.size(), 4u);
  EXPECT_EQ(HitAt(screen, c.Hits, 650, 150)->Action, "under");
  EXPECT_EQ(c.Img.Get(600, 150), LightGrey);
  EXPECT_EQ(c.Img.Get(603, 150), White);
}

TEST_F(ButtonTest, FitLabelCondensesThenShrinksThenCuts) {
  // A label too wide for its room is set condensed, then smaller; it is cut short only when
  // even half the size does not fit.
  const double s = 32;
  const double normal = TextWidth(screen, "Notebook settings", true, s);
  const double condensed = TextWidth(screen, "Notebook settings", true, s, true);
  ASSERT_LT(condensed, normal);
  struct Case {
    const char* name;
    double room;
    bool condensed, smaller, cut;
  } cases[] = {
      {"fits", normal, false, false, false},
      {"condensed fits", (normal + condensed) / 2, true, false, false},
      {"shrunk", condensed * 0.8, true, true, false},
      {"cut at half size", condensed * 0.3, true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const LabelFit f = FitLabel(screen, "Notebook settings", true, s, k.room);
    EXPECT_EQ(f.condensed, k.condensed);
    EXPECT_EQ(f.size < s, k.smaller);
    EXPECT_EQ(f.fits, !k.cut);
    if (f.fits) {
      EXPECT_LE(TextWidth(screen, "Notebook settings", true, f.size, f.condensed), k.room);
    } else {
      EXPECT_DOUBLE_EQ(f.size, s / 2);
    }
  }
}

TEST_F(ButtonTest, WideLabelStaysInsideEveryButton) {
  // The label's ink is what differs from the same button with no label. However narrow the
  // button, that ink stays within the border, centred; it narrows with the button and is drawn
  // as in a roomy button whenever it has the room.
  const std::string label = "Notebook settings";
  auto labelInk = [&](double w) {
    Canvas with = Small(static_cast<int>(w) + 40, 120), without = with;
    with.Button(label, Plain, "x", 0, 20, 20, w, 80);
    without.Button("", Plain, "x", 0, 20, 20, w, 80);
    return DiffOf(with.Img, without.Img);
  };
  const auto natural = labelInk(1000);
  ASSERT_TRUE(natural);
  const int n = natural->x1 - natural->x0;
  int last = n + 1;
  for (double w : {n + 100.0, n * 0.95, n * 0.7, n * 0.45, n * 0.2}) {
    SCOPED_TRACE(w);
    const auto ink = labelInk(w);
    ASSERT_TRUE(ink);
    const int border = 4;
    EXPECT_GE(ink->x0, 20 + border);
    EXPECT_LE(ink->x1, 20 + w - border);
    EXPECT_GE(ink->y0, 20 + border);
    EXPECT_LE(ink->y1, 20 + 80 - border);
    EXPECT_NEAR((ink->x0 + ink->x1) / 2.0, 20 + w / 2, 2);
    const int width = ink->x1 - ink->x0;
    if (w > n) {
      EXPECT_EQ(width, n);
      EXPECT_EQ(ink->y1 - ink->y0, natural->y1 - natural->y0);
    }
    EXPECT_LE(width, last);
    last = width;
  }
}

TEST(KeyboardLayout, Indexes) {
  const auto& labels = KeyLabels();
  ASSERT_EQ(labels.size(), 45u);
  EXPECT_EQ(labels[0], "1");
  EXPECT_EQ(labels[9], "0");
  EXPECT_EQ(labels[10], "q");
  EXPECT_EQ(labels[29], "'");
  EXPECT_EQ(labels[30], "Shift");
  EXPECT_EQ(labels[31], "z");
  EXPECT_EQ(labels[37], "m");
  EXPECT_EQ(labels[38], "Delete");
  EXPECT_EQ(labels[39], ",");
  EXPECT_EQ(labels[40], "-");
  EXPECT_EQ(labels[41], "space");
  EXPECT_EQ(labels[43], ":");
  EXPECT_EQ(labels[44], "Done");
  ASSERT_EQ(KeyRows().size(), 5u);
  for (const auto& row : KeyRows()) {
    double units = 0;
    for (const key& k : row) units += k.units;
    EXPECT_EQ(units, 10);
  }
  EXPECT_EQ(KeyboardHeight(), 806);
}

class KeyboardDraw : public testing_ui::UiTest {
 protected:
  void SetUp() override {
    screen = Screen(954, 1696);  // the smaller panel keeps the test quick
    left = 40, right_ = screen.W() - 40, top_ = screen.H() - 50 - KeyboardHeight();
  }
  double left = 0, right_ = 0, top_ = 0;
};

TEST_F(KeyboardDraw, FullDrawRegistersEveryKey) {
  Canvas c = NewCanvas(screen);
  c.Fill(Red, 0, 0, screen.W(), screen.H());
  c.Keyboard(false, left, right_, top_);
  ASSERT_EQ(c.Hits.size(), 45u);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(c.Hits[i].Action, "key");
    EXPECT_EQ(c.Hits[i].Arg, i);
  }
  // Rows end at the right edge; the last row ends 50 units above the bottom.
  EXPECT_EQ(c.Hits[9].R.x1, screen.Px(right_));
  EXPECT_EQ(c.Hits[44].R.x1, screen.Px(right_));
  EXPECT_EQ(c.Hits[44].R.y1, screen.Px(screen.H() - 50));
  EXPECT_EQ(c.Hits[0].R.x0, screen.Px(left));
  // Everything from 24 units above the top down is cleared; above stays.
  // The rule: a line of width 2 centred on top - 24.
  EXPECT_EQ(c.Img.Get(5, screen.Px(top_ - 25) - 1), Red);
  EXPECT_EQ(c.Img.Get(5, screen.Px(top_ - 25)), Black);
  EXPECT_EQ(c.Img.Get(5, screen.Px(top_ - 23)), White);
  EXPECT_EQ(c.Img.Get(5, screen.Px(top_)), White);
  EXPECT_EQ(c.Img.Get(5, c.Img.H - 1), White);
  // The hit of "q" resolves through its index to its label.
  auto h = HitAt(screen, c.Hits, (c.Hits[10].R.x0 + c.Hits[10].R.x1) / 2, c.Hits[10].R.y0 + 5);
  ASSERT_TRUE(h);
  EXPECT_EQ(KeyLabels()[h->Arg], "q");
}

TEST_F(KeyboardDraw, RedrawOneKeyTouchesNothingElse) {
  Canvas c = NewCanvas(screen);
  c.Keyboard(false, left, right_, top_);
  const PixelRect shift = c.Hits[30].R;
  Canvas after = CanvasOn(screen, c.Img);
  after.KeyboardKey("Shift", true, left, right_, top_);
  ASSERT_EQ(after.Hits.size(), 1u);
  EXPECT_EQ(after.Hits[0], c.Hits[30]);
  auto diff = DiffOf(c.Img, after.Img);
  ASSERT_TRUE(diff);
  const int grow = screen.Px(2) + 1;
  EXPECT_GE(diff->x0, shift.x0 - grow);
  EXPECT_GE(diff->y0, shift.y0 - grow);
  EXPECT_LE(diff->x1, shift.x1 + grow);
  EXPECT_LE(diff->y1, shift.y1 + grow);
  // Back to the unshifted look: identical to the full draw.
  after.keyboard(false, 30, left, right_, top_);
  EXPECT_EQ(after.Img.pix, c.Img.pix);
}

TEST_F(KeyboardDraw, SingleCharacterLabelsShowUpperCase) {
  Canvas key = NewCanvas(screen);
  key.keyboard(false, 10, left, right_, top_);  // "q"
  ASSERT_EQ(key.Hits.size(), 1u);
  const PixelRect r = key.Hits[0].R;
  const double kw = (right_ - left - 14 * 9) / 10;
  Canvas want = NewCanvas(screen);
  want.Fill(White, left - 2, top_ + 164 - 2, kw + 4, 154);
  want.Outline(Black, White, left, top_ + 164, kw, 150, 16, 3);
  want.Text("Q", false, Black, 'C', left + kw / 2, top_ + 164 + 75 + 0.35 * 60, 60);
  EXPECT_EQ(key.Img.pix, want.Img.pix);
  EXPECT_EQ(r, screen.rect(left, top_ + 164, kw, 150));
}

}  // namespace
}  // namespace ui
