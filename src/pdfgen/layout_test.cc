/*
 * Checks the rectangles that Layout and Places give for the wide and narrow profiles against fixed
 * numbers, and checks the page numbering. The application finds handwriting by these numbers.
 */
#include <gtest/gtest.h>

#include "pdfgen/gen.h"
#include "pdfgen/pdfgen.h"

namespace pdfgen {
namespace {

// The tolerance of 0.001 matches the three decimals the expected values are written with.
void ExpectRect(const Rect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.X, x, 0.001);
  EXPECT_NEAR(r.Y, y, 0.001);
  EXPECT_NEAR(r.W, w, 0.001);
  EXPECT_NEAR(r.H, h, 0.001);
}

TEST(LayoutTest, PaperPro) {
  auto [r, blocks] = Layout(PaperPro());
  ExpectRect(r.Body, 40, 130.76, 455.345, 534.367);
  ExpectRect(r.Notes, 40, 130.76, 246.993, 534.367);
  ExpectRect(r.MeetingsBox, 306.993, 130.76, 188.352, 207);
  ExpectRect(r.MeetingNotes, 306.993, 337.76, 188.352, 327.367);
  EXPECT_NEAR(r.RowTop, 143.76, 1e-9);
  EXPECT_EQ(r.RowH, 30);
  EXPECT_EQ(r.TimeW, 38);
  EXPECT_EQ(r.RowFont, 10);
  EXPECT_EQ(r.Rows, 6);
  ASSERT_EQ(blocks.size(), 4u);
  // Each block starts its height plus the 10-point gap below the one before: 96 + 134.782 + 10 =
  // 240.782.
  const double ys[] = {96, 240.782, 385.563, 530.345};
  for (int j = 0; j < 4; ++j) ExpectRect(blocks[j], 40, ys[j], 455.345, 134.782);
  EXPECT_EQ(Blocks(PaperPro()), 4);
}

TEST(LayoutTest, Move) {
  auto [r, blocks] = Layout(Move());
  EXPECT_NEAR(r.Body.Y, 115.48, 1e-9);
  ExpectRect(r.MeetingsBox, 32, 115.48, 218.182, 133);
  ExpectRect(r.Notes, 32, 260.48, 218.182, 192.065);
  EXPECT_EQ(r.MeetingNotes, Rect{});
  EXPECT_EQ(r.RowH, 24);
  EXPECT_EQ(r.TimeW, 34);
  EXPECT_EQ(r.RowFont, 9);
  EXPECT_EQ(r.Rows, 5);
  ASSERT_EQ(blocks.size(), 3u);
  const double ys[] = {82, 208.848, 335.697};
  for (int j = 0; j < 3; ++j) ExpectRect(blocks[j], 32, ys[j], 218.182, 116.848);
  EXPECT_EQ(Blocks(Move()), 3);
}

TEST(PagesTest, Numbering) {
  // Pages is 13 plus two pages per day: 13 + 2·365 = 743, and 745 in a leap year.
  EXPECT_EQ(Pages(2027), 743);
  EXPECT_EQ(Pages(2028), 745);
  EXPECT_EQ(Pages(2100), 743);  // not a leap year
  EXPECT_EQ(Pages(2000), 745);
  EXPECT_EQ(DayPageIndex(0), 13);
  EXPECT_EQ(MeetingsPageIndex(0), 14);
  // Day 59 is on page 13 + 2·59 = 131, 0-based.
  EXPECT_EQ(DayPageIndex(59), 131);  // 29 February of a leap year: pages 132 and 133
  EXPECT_EQ(MeetingsPageIndex(59), 132);
  EXPECT_EQ(MeetingsPageIndex(365), 744);
  EXPECT_EQ(MeetingsPageIndex(364), Pages(2027) - 1);
}

}  // namespace
}  // namespace pdfgen
