#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/font_internal.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using testing_ui::BoundsOf;
using testing_ui::Small;
using TextTest = testing_ui::UiTest;

TEST(TextBlend, CoverageCurve) {
  struct Case {
    int coverage, strength;
  } cases[] = {{0, 0}, {64, 0}, {65, 2}, {124, 127}, {183, 252}, {184, 255}, {255, 255}};
  for (const Case& c : cases) EXPECT_EQ(detail::TextStrength(c.coverage), c.strength) << c.coverage;
  EXPECT_EQ(detail::BlendChannel(255, 127, 0), 128);    // (128 * 255) / 255
  EXPECT_EQ(detail::BlendChannel(200, 127, 100), 150);  // (128*200 + 127*100) / 255 = 150.2
  EXPECT_EQ(detail::BlendChannel(10, 255, 190), 190);
  EXPECT_EQ(detail::BlendChannel(10, 0, 190), 10);
}

TEST_F(TextTest, WidthIsWholePixels) {
  screen = Screen(1620, 2160, 0.8);
  for (const char* s : {"Almara", "Mon 14 – Sun 20", "W", "é…"}) {
    double w = TextWidth(screen, s, true, 46);
    EXPECT_GT(w, 0) << s;
    EXPECT_NEAR(w * 0.8, std::round(w * 0.8), 1e-9) << s;
  }
  EXPECT_EQ(TextWidth(screen, "", false, 46), 0);
  EXPECT_GT(TextWidth(screen, "Meeting", true, 46), TextWidth(screen, "Meeting", false, 46));
  EXPECT_GT(TextWidth(screen, "Meetings", false, 46), TextWidth(screen, "Meeting", false, 46));
}

TEST_F(TextTest, DrawPlacesBaselineAndAlignment) {
  const double w = TextWidth(screen, "Hello", false, 40);
  auto face = Face(screen, false, 40);
  for (char align : {'L', 'C', 'R', 'x'}) {
    Canvas c = Small(400, 120);
    c.Text("Hello", false, Black, align, 200, 80, 40);
    double left = align == 'C' ? 200 - w / 2 : align == 'R' ? 200 - w : 200;
    auto b = BoundsOf(c.Img, Black);
    ASSERT_TRUE(b) << align;
    // Fully dark pixels lie within the advance (a pixel of side bearing at most) and between
    // the ascent and the baseline ("Hello" has no descender).
    EXPECT_GE(b->x0, std::lround(left) - 1) << align;
    EXPECT_LE(b->x1, std::lround(left + w) + 1) << align;
    EXPECT_GE(b->y0, 80 - FaceAscent(*face)) << align;
    EXPECT_LE(b->y1, 81) << align;
    EXPECT_GE(b->y1, 78) << align;
  }
  // Coloured text on white keeps the colour at full strength, alpha opaque.
  Canvas c = Small(400, 120, Color{255, 255, 255, 0});
  c.Text("Hello", true, Red, 'L', 10, 80, 40);
  EXPECT_TRUE(BoundsOf(c.Img, Red));
  // Text partly or wholly off the image is clipped.
  c.Text("Hello", true, Black, 'L', -30, 10, 40);
  c.Text("Hello", true, Black, 'L', 390, 200, 40);
  c.Text("Hello", true, Black, 'L', -1e12, 1e12, 40);
}

TEST_F(TextTest, FitShortensWithEllipsis) {
  const std::string title = "Quarterly planning review";
  // Fits: unchanged, trailing spaces included.
  EXPECT_EQ(Fit(screen, "Standup  ", false, 40, 1000), "Standup  ");
  // Room for exactly nine characters and the ellipsis.
  const double nine = TextWidth(screen, title.substr(0, 9) + "…", false, 40);
  EXPECT_EQ(Fit(screen, title, false, 40, nine), "Quarterly…");
  // A cut that ends in a space drops it: ten characters "Quarterly " become "Quarterly…".
  const double ten = TextWidth(screen, title.substr(0, 10) + "…", false, 40);
  EXPECT_EQ(Fit(screen, title, false, 40, ten), "Quarterly…");
  EXPECT_EQ(Fit(screen, title, false, 40, ten + TextWidth(screen, "p", false, 40)), "Quarterly p…");
  EXPECT_EQ(Fit(screen, title, false, 40, 5), "…");
  EXPECT_EQ(Fit(screen, "Café crème brûlée", true, 40, TextWidth(screen, "Café…", true, 40)),
            "Café…");
  EXPECT_LE(TextWidth(screen, Fit(screen, title, true, 46, 300), true, 46), 300);
}

TEST_F(TextTest, WrapLines) {
  EXPECT_TRUE(Wrap(screen, "", false, 3, 40, 500).empty());
  EXPECT_TRUE(Wrap(screen, "  \t ", false, 3, 40, 500).empty());
  EXPECT_EQ(Wrap(screen, "  one   two  ", false, 3, 40, 1000),
            (std::vector<std::string>{"one two"}));

  // Five lines' worth of words into three lines: the third holds the start of the rest.
  const std::string word = "abcdefgh";
  const double width = TextWidth(screen, word + " " + word, false, 40) + 1;
  std::string text;
  for (int i = 0; i < 10; ++i) text += word.substr(0, 7) + char('0' + i) + " ";
  auto lines = Wrap(screen, text, false, 3, 40, width);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "abcdefg0 abcdefg1");
  EXPECT_EQ(lines[1], "abcdefg2 abcdefg3");
  EXPECT_TRUE(lines[2].starts_with("abcdefg4")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("…")) << lines[2];
  for (const auto& l : lines) EXPECT_LE(TextWidth(screen, l, false, 40), width) << l;

  // At most one line (or none) is kept to as well.
  lines = Wrap(screen, text, false, 1, 40, width);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("abcdefg0 ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("…")) << lines[0];
  EXPECT_LE(TextWidth(screen, lines[0], false, 40), width);
  EXPECT_EQ(Wrap(screen, "one two", false, 1, 40, 1000), (std::vector<std::string>{"one two"}));
  EXPECT_TRUE(Wrap(screen, text, false, 0, 40, width).empty());

  // A word wider than the line stays whole on an earlier line; only the last line is cut.
  const std::string longword(40, 'w');
  lines = Wrap(screen, "hi " + longword + " end " + longword, false, 3, 40, 200);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "hi");
  EXPECT_EQ(lines[1], longword);
  EXPECT_TRUE(lines[2].starts_with("end")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("…")) << lines[2];
}

// Dark pixels of each character's own advance, for a line drawn left-aligned at (x, y).
std::vector<int> InkPerCharacter(const Canvas& c, std::u32string_view text, bool bold, double size,
                                 int x, int y) {
  std::vector<int64_t> prefix;
  auto face = Face(c.screen, bold, size);
  face->PrefixAdvances(text, prefix);
  std::vector<int> ink;
  for (size_t i = 0; i < text.size(); ++i) {
    int n = 0;
    const int x0 = x + static_cast<int>(prefix[i] >> 6),
              x1 = x + static_cast<int>(prefix[i + 1] >> 6);
    for (int py = y - FaceAscent(*face); py < y + FaceDescent(*face); ++py)
      for (int px = x0; px < x1; ++px) n += c.Img.Get(px, py).r < 128;
    ink.push_back(n);
  }
  return ink;
}

TEST_F(TextTest, EveryScriptDrawsWhereItsTextIs) {
  // Each character is drawn by the first face that has it, measured by that face, and a
  // character no face has still shows as a box: never an empty gap.
  struct Case {
    const char* name;
    std::u32string text;
  } cases[] = {
      {"Chinese", U"项目会议"},
      {"Japanese", U"打ち合わせ"},
      {"Korean", U"주간 회의"},
      {"emoji", U"🎉🚀☕"},
      {"mixed", U"Q3 计划 review ✓"},
      {"no face has it", U"a􏿽󠄀b"},  // private use; a variation selector
  };
  const char32_t kNoFace = 0x10FFFD;
  for (bool bold : {false, true}) {
    Canvas box = Small(100, 120);
    box.Text(base::EncodeUTF8(std::u32string(1, kNoFace)), bold, Black, 'L', 10, 80, 40);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (bold ? " bold" : ""));
      const std::string utf8 = base::EncodeUTF8(k.text);
      Canvas c = Small(900, 120);
      c.Text(utf8, bold, Black, 'L', 10, 80, 40);
      const std::vector<int> ink = InkPerCharacter(c, k.text, bold, 40, 10, 80);
      for (size_t i = 0; i < k.text.size(); ++i) {
        const char32_t ch = k.text[i];
        if (ch == U' ' || ch == 0xE0100) continue;
        EXPECT_GT(ink[i], 20) << "character " << i;
        if (ch == kNoFace) continue;
        // Drawn with its own glyph, not the missing-glyph box.
        Canvas one = Small(100, 120);
        one.Text(base::EncodeUTF8(std::u32string(1, ch)), bold, Black, 'L', 10, 80, 40);
        EXPECT_NE(one.Img.pix, box.Img.pix) << "character " << i;
      }
    }
  }
  // Ideographs are about one em wide in their own face; a missing-glyph box of DejaVu would be
  // narrower, so a width taken from the wrong face shows here.
  EXPECT_NEAR(TextWidth(screen, "会", false, 40), 40, 2);
  EXPECT_NEAR(TextWidth(screen, "会议安排", false, 40), 160, 4);
  const double three = TextWidth(screen, "会议安…", false, 40);
  EXPECT_EQ(Fit(screen, "会议安排会议安排", false, 40, three), "会议安…");
  EXPECT_EQ(Wrap(screen, "季度 计划 会议", false, 2, 40, TextWidth(screen, "季度 计划", false, 40)),
            (std::vector<std::string>{"季度 计划", "会议"}));
}

TEST_F(TextTest, InvisibleCharactersTakeNoRoom) {
  // Joiners and variation selectors (an emoji's U+FE0F) are part of the text, not marks.
  EXPECT_EQ(TextWidth(screen, "👍\uFE0F", false, 40), TextWidth(screen, "👍", false, 40));
  EXPECT_EQ(TextWidth(screen, "a\u200Db\u200B", false, 40), TextWidth(screen, "ab", false, 40));
  Canvas c = Small(200, 100);
  c.Text("\u200D\uFE0F\u2060", false, Black, 'L', 10, 60, 40);
  EXPECT_FALSE(BoundsOf(c.Img, Black));
  // A title's line break or tab takes the room of a space, not of a box.
  EXPECT_EQ(TextWidth(screen, "a\nb", false, 40), TextWidth(screen, "a b", false, 40));
}

TEST_F(TextTest, FaceCache) {
  auto a = Face(screen, true, 46), b = Face(screen, true, 46.2);  // same pixel size
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), Face(screen, false, 46).get());
  EXPECT_NE(a.get(), Face(screen, true, 46, true).get());
  EXPECT_EQ(FacePixelSize(*a), 46);
  EXPECT_GT(FaceAscent(*a), 30);
  EXPECT_GT(FaceDescent(*a), 5);
}

TEST_F(TextTest, TwoDensitiesInOneProcess) {
  // Faces are cached by pixel size, so text on a screen of another density gets faces of its
  // own size, and drawing for one screen leaves the other's text as it was.
  const Screen dense(1620, 2160, 0.8);
  EXPECT_EQ(FacePixelSize(*Face(dense, false, 46)), 37);  // 36.8 rounded
  EXPECT_EQ(FacePixelSize(*Face(screen, false, 46)), 46);
  auto draw = [](const Screen& s) {
    Canvas c = CanvasOn(s, Image(500, 100, White));
    c.Text("Quarterly planning", false, Black, 'L', 10, 70, 46);
    return c.Img.pix;
  };
  const std::vector<uint8_t> first = draw(screen), denseFirst = draw(dense);
  EXPECT_NE(first, denseFirst);
  EXPECT_EQ(draw(screen), first);
  EXPECT_EQ(draw(dense), denseFirst);
}

TEST_F(TextTest, ConcurrentMeasureAndDraw) {
  std::vector<std::thread> threads;
  std::vector<double> widths(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &widths] {
      Canvas c = Small(300, 80);
      for (int i = 0; i < 50; ++i) {
        widths[t] = TextWidth(screen, "Concurrent ünïcode", t % 2 == 0, 30 + i % 3);
        c.Text("Concurrent ünïcode", t % 2 == 0, Black, 'L', 5, 60, 30 + i % 3);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(widths[0], widths[2]);
  EXPECT_EQ(widths[1], widths[3]);
}

}  // namespace
}  // namespace ui
