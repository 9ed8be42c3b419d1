#include <gtest/gtest.h>

#include "base/time.h"
#include "pdfgen/gen.h"

namespace pdfgen::detail {
namespace {

absl::TimeZone Toronto() { return *base::LoadZone("America/Toronto"); }

Options Opts(int year, Device dev = PaperPro()) {
  Options o;
  o.Year = year;
  o.Device = dev;
  o.Loc = Toronto();
  return o;
}

// A gen with its fonts loaded, as Build sets it up.
std::unique_ptr<gen> Gen(const Options& o) {
  auto g = newGen(o);
  g->AddFonts();
  return g;
}

cal::Event Ev(std::string id, absl::CivilSecond start, int minutes, bool allDay = false) {
  cal::Event e;
  e.ID = std::move(id);
  e.Title = e.ID;
  e.Start = base::Time::FromCivil(start, Toronto());
  e.End = e.Start + absl::Minutes(minutes);
  e.AllDay = allDay;
  e.Source = "Work";
  return e;
}

TEST(KitTest, Fit) {
  auto g = Gen(Opts(2026));
  g->font(false, 10);
  double w = g->pdf.StringWidth("Budget review");
  // Fits: unchanged, surrounding spaces included.
  EXPECT_EQ(g->fit("  Budget review ", false, 10, 1000), "  Budget review ");
  EXPECT_EQ(g->fit("Budget review", false, 10, w), "Budget review");
  // Nothing fits but the ellipsis.
  EXPECT_EQ(g->fit("Wide", false, 10, 1), "\u2026");
  // Cut right after the space: the space goes before the ellipsis is added.
  double cut = g->pdf.StringWidth("Budget \u2026");
  EXPECT_EQ(g->fit("Budget review", false, 10, cut), "Budget\u2026");
  // Characters, not bytes, are dropped.
  std::string s = g->fit("Caf\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false, 10,
                         g->pdf.StringWidth("Caf\u00e9 \u00e9\u2026"));
  EXPECT_EQ(s, "Caf\u00e9 \u00e9\u2026");
  // Bold is wider than regular and fit measures with the face it is given.
  g->font(true, 10);
  double bw = g->pdf.StringWidth("Budget review");
  EXPECT_GT(bw, w);
  EXPECT_NE(g->fit("Budget review", true, 10, w), "Budget review");
}

TEST(KitTest, WidthIsSumOfAdvances) {
  auto g = Gen(Opts(2026));
  g->font(false, 12);
  double one = g->pdf.StringWidth("M"), two = g->pdf.StringWidth("MM");
  EXPECT_DOUBLE_EQ(two, 2 * one);
  // DejaVu Sans "M" advances 1767 of 2048 units.
  EXPECT_NEAR(one, 1767.0 / 2048 * 12, 1e-9);
}

TEST(KitTest, LevelsAndLegend) {
  struct Case {
    int medium, high, count, level;
  } cases[] = {
      {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 3, 2}, {0, 0, 4, 3},
      {3, 3, 3, 2}, {3, 3, 4, 3}, {1, 0, 1, 2}, {4, 5, 4, 2}, {4, 5, 5, 3},
  };
  for (const Case& c : cases) {
    Options o = Opts(2026);
    o.BusyMedium = c.medium;
    o.BusyHigh = c.high;
    for (int i = 0; i < c.count; ++i)
      o.Events.push_back(Ev("e" + std::to_string(i), absl::CivilSecond(2026, 3, 2, 9, 0, 0), 30));
    auto g = newGen(o);
    EXPECT_EQ(g->level(60), c.level) << c.medium << "/" << c.high << " with " << c.count;
    EXPECT_EQ(g->level(-1), 0);
    EXPECT_EQ(g->level(365), 0);
  }
  using L = std::array<std::string, 4>;
  EXPECT_EQ(LegendLabels(0, 0), (L{"1 meeting", "2\u20133", "4+ busy", "today"}));
  EXPECT_EQ(LegendLabels(1, 0), (L{"1 meeting", "2\u20133", "4+ busy", "today"}));
  EXPECT_EQ(LegendLabels(4, 5), (L{"1 meeting", "4+", "5+ busy", "today"}));
  EXPECT_EQ(LegendLabels(3, 3), (L{"1 meeting", "3+", "4+ busy", "today"}));
  EXPECT_EQ(LegendLabels(2, 8), (L{"1 meeting", "2\u20137", "8+ busy", "today"}));
}

TEST(KitTest, TimesAndDates) {
  cal::Event e = Ev("a", absl::CivilSecond(2026, 3, 5, 9, 5, 0), 8 * 60 + 25);
  EXPECT_EQ(ClockTime(e.Start), "09:05");
  EXPECT_EQ(timeRange(e), "09:05\u201317:30");
  e.AllDay = true;
  EXPECT_EQ(timeRange(e), "All day");
  // Printed in the zone the time carries, not converted.
  base::Time utc =
      base::Time::FromCivil(absl::CivilSecond(2026, 3, 5, 23, 45, 0), absl::UTCTimeZone());
  EXPECT_EQ(ClockTime(utc), "23:45");

  EXPECT_EQ(daysInYear(2026), 365);
  EXPECT_EQ(daysInYear(2028), 366);
  EXPECT_EQ(IsoWeek(absl::CivilDay(2027, 1, 1)), 53);  // a Friday: last week of 2026
  EXPECT_EQ(IsoWeek(absl::CivilDay(2026, 1, 1)), 1);   // a Thursday
  EXPECT_EQ(IsoWeek(absl::CivilDay(2022, 1, 1)), 52);
  EXPECT_EQ(IsoWeek(absl::CivilDay(2024, 12, 30)), 1);
  EXPECT_EQ(IsoWeek(absl::CivilDay(2026, 12, 31)), 53);

  auto g = newGen(Opts(2028));
  EXPECT_EQ(g->days, 366);
  EXPECT_EQ(g->index(g->date(0)), 0);
  EXPECT_EQ(g->index(g->date(59)), 59);
  EXPECT_EQ(g->date(59).Day(), absl::CivilDay(2028, 2, 29));
  EXPECT_EQ(g->index(g->date(365)), 365);
  EXPECT_EQ(g->index(g->date(366)), -1);
  EXPECT_EQ(g->index(g->date(-1)), -1);
  EXPECT_NEAR(g->dayBodyTop(), 14 + 116.76, 1e-9);
  EXPECT_NEAR(g->meetTop(), 14 + 116.76 + 13, 1e-9);
  EXPECT_EQ(g->blockTop(), 96);
  EXPECT_EQ(newGen(Opts(2028, Move()))->blockTop(), 82);
}

TEST(KitTest, Today) {
  Options o = Opts(2028);
  EXPECT_FALSE(newGen(o)->isToday(0));  // zero time marks no day
  o.Today = base::Time::FromCivil(absl::CivilSecond(2028, 3, 1, 8, 0, 0), Toronto());
  auto g = newGen(o);
  EXPECT_TRUE(g->isToday(60));
  EXPECT_FALSE(g->isToday(59));
  o.Today = base::Time::FromCivil(absl::CivilSecond(2027, 3, 1, 8, 0, 0), Toronto());
  auto other = newGen(o);
  for (int d = 0; d < other->days; ++d) ASSERT_FALSE(other->isToday(d));
}

TEST(KitTest, EventsByDayAndSlots) {
  Options o = Opts(2026);
  o.Events = {Ev("late", absl::CivilSecond(2026, 3, 2, 23, 0, 0), 120),
              Ev("allday", absl::CivilSecond(2026, 3, 2, 0, 0, 0), 24 * 60, true),
              Ev("before", absl::CivilSecond(2025, 12, 31, 10, 0, 0), 30),
              Ev("b", absl::CivilSecond(2026, 3, 2, 9, 0, 0), 30)};
  auto g = newGen(o);
  ASSERT_EQ(g->byDay[60].size(), 3u);
  EXPECT_EQ(g->byDay[60][0].ID, "allday");
  EXPECT_EQ(g->byDay[60][1].ID, "b");
  EXPECT_EQ(g->byDay[61].size(), 1u);  // "late" runs past midnight
  EXPECT_TRUE(g->byDay[0].empty());    // last year's meeting is left out
  // Without callbacks: list order, timed meetings only for blocks.
  EXPECT_EQ(g->blocksFor(60), (cal::Assignment{{"b", 0}, {"late", 1}}));
  EXPECT_EQ(g->rowsFor(60, g->byDay[60], 2), (cal::Assignment{{"allday", 0}, {"b", 1}}));

  // With callbacks: the answer is passed through; the day and counts are handed over.
  int calls = 0;
  o.BlockSlots = [&](const base::Time& day, const std::vector<cal::Event>& m, int n) {
    ++calls;
    EXPECT_EQ(day.Day(), absl::CivilDay(2026, 3, 2));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(n, 4);
    return cal::Assignment{{"late", 3}};
  };
  auto h = newGen(o);
  EXPECT_EQ(h->blocksFor(60), (cal::Assignment{{"late", 3}}));
  EXPECT_EQ(h->blocksFor(60), (cal::Assignment{{"late", 3}}));
  EXPECT_EQ(calls, 1);  // asked once per day
}

}  // namespace
}  // namespace pdfgen::detail
