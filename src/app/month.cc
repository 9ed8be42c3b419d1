// The month grid: busy discs, today's ring, the selected day's frame, notes bars and the legend.
// Three months side by side on wide panels, one month with its own navigation on narrow ones.

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "cal/days.h"
#include "library/library.h"
#include "ui/font.h"

namespace app {

namespace {

// Disc colours indexed by the level store.Busy returns. Index 0 is never drawn, since only level >
// 0 gets a disc. Indexes 1 to 3 are also the legend's three discs.
constexpr ui::Color kLevelColor[4] = {
    {255, 255, 255, 255}, {0, 150, 60, 255}, {255, 135, 0, 255}, {220, 25, 25, 255}};

// Compares year and month only, ignoring day and time, each read in its own time's zone.
bool SameMonth(const base::Time& a, const base::Time& b) {
  return absl::CivilMonth(a.Civil()) == absl::CivilMonth(b.Civil());
}

}  // namespace

double App::calNav(ui::Canvas& c, double x) {
  base::Time t = today();
  bool atToday = SameMonth(calMonth, t) && day == t;
  c.Button("‹", ui::Plain, "calPrev", 0, x, 36, 110, 88);
  c.Button("Today", atToday ? ui::Disabled : ui::Plain, "calToday", 0, x + 126, 36, 180, 88);
  c.Button("›", ui::Plain, "calNext", 0, x + 322, 36, 110, 88);
  // The width the three buttons take: 110 + 16 + 180 + 16 + 110.
  return 432;
}

double App::monthGrid(ui::Canvas& c, double y) {
  const double wd = c.screen.PanelW() / c.screen.Scale();
  base::Time t = today();
  // On narrow panels "Today" is disabled whenever today's month is shown, whatever day is
  // selected; calNav also requires the selected day to be today.
  if (cfg.Device.Narrow) {
    c.Button("‹", ui::Plain, "calPrev", 0, 60, y, 110, 84);
    c.Button("›", ui::Plain, "calNext", 0, wd - 170, y, 110, 84);
    c.Button("Today", SameMonth(calMonth, t) ? ui::Disabled : ui::Plain, "calToday", 0, wd - 356, y,
             170, 84);
    absl::CivilSecond m = calMonth.Civil();
    c.Text(fmt::format("{} {:04d}", MonthName(m.month()), m.year()), true, ui::Black,
           ui::kAlignLeft, 196, y + 60, 46);
    double h = drawMonth(c, calMonth, false, 60, wd - 120, y + 110, 96, 30, 36, 28);
    legend(c, 60, y + 110 + h + 36);
    // The next free y below the legend; 26 leaves room for the legend's text.
    return y + 110 + h + 36 + 26;
  }
  // Three columns share the width left after two 60-unit margins and two 56-unit gaps. For
  // example, wd 1620 gives o ≈ 462.7, so the columns start at x = 60, 578.7 and 1097.3.
  const double o = (wd - 120 - 112) / 3;
  double h = 0;
  for (int i = -1; i <= 1; ++i) {
    base::Time m = FirstOfMonth(calMonth, i);
    double x = 60 + (i + 1) * (o + 56);
    absl::CivilSecond mc = m.Civil();
    std::string title = MonthName(mc.month());
    // The middle month always shows its year; a neighbour shows it only when it differs from
    // today's year, e.g. January next to December.
    if (i == 0 || mc.year() != t.Civil().year()) title += fmt::format(" {:04d}", mc.year());
    c.Text(title, true, ui::Black, ui::kAlignCenter, x + o / 2, y + 34, 38);
    if (i == 0) {
      double tw = ui::TextWidth(c.screen, title, true, 38);
      c.Fill(ui::Black, x + o / 2 - tw / 2, y + 46, tw, 4);
    }
    // The tallest of the three months, which can span four to six rows, so the legend clears them
    // all.
    h = std::max(h, drawMonth(c, m, true, x, o, y + 60, 68, 25, 30, 24));
  }
  legend(c, 60, y + 60 + h + 34);
  return y + 60 + h + 34 + 26;
}

double App::drawMonth(ui::Canvas& c, const base::Time& month, bool compact, double x, double width,
                      double top, double rowH, double r, double numSize, double headSize) {
  static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  cal::Store& store = *cfg.Store;
  const double cw = width / 7;
  const int first = static_cast<int>(store.FirstWeekday());
  for (int j = 0; j < 7; ++j) {
    // The header rotates kDays by the store's first weekday: first = 1 starts the row at "MON".
    std::string name = kDays[(first + j) % 7];
    if (compact) name = name.substr(0, 1);
    c.Text(name, true, ui::Navy, ui::kAlignCenter, x + cw * j + cw / 2, top + headSize, headSize);
  }
  const double gridTop = top + headSize + 14;
  base::Time firstDay =
      base::Time::FromCivil(absl::CivilSecond(absl::CivilMonth(month.Civil())), store.Loc);
  // Blank cells before day 1. If weeks start on weekday 1 and the month begins on weekday 0, lead
  // = (0 - 1 + 7) % 7 = 6.
  const int lead = (static_cast<int>(cal::WeekdayOf(firstDay)) - first + 7) % 7;
  absl::CivilMonth cm(firstDay.Civil());
  // Days in the month, taken from the civil-day difference to the next month's start, e.g. 28 for
  // February 2026.
  const int n = static_cast<int>(absl::CivilDay(cm + 1) - absl::CivilDay(cm));
  auto perDay = cal::ByDay(events, firstDay, n);
  std::vector<bool> inked = daysWithNotes(firstDay, n);
  const base::Time t = today();

  for (int d = 1; d <= n; ++d) {
    // For example, with lead 6, day 2 gives q = 7, which is row 1, col 0.
    int q = lead + d - 1, row = q / 7, col = q % 7;
    double cx = x + cw * col + cw / 2, cy = gridTop + rowH * row + rowH / 2;
    base::Time date = cal::AddDays(firstDay, d - 1);
    int level = store.Busy(static_cast<int>(perDay[d - 1].size()));
    // The disc and the number sit 0.15 r above the cell's centre, which leaves room for the notes
    // bar below.
    double e = cy - 0.15 * r;
    // The frame is drawn first so the ring, disc and number paint over it.
    if (date == day) {
      c.Outline(ui::Black, ui::White, cx - cw / 2 + 3, cy - rowH / 2 + 1, cw - 6, rowH - 2, 12, 4);
    }
    bool isToday = date == t;
    if (isToday) {
      c.Circle(ui::Blue, cx, e, 1.28 * r);
      c.Circle(ui::White, cx, e, 1.06 * r);
    }
    if (level > 0) c.Circle(kLevelColor[level], cx, e, r);
    c.Text(std::to_string(d), level > 0 || isToday, level == 3 ? ui::White : ui::Black,
           ui::kAlignCenter, cx, e + 0.36 * numSize, numSize);
    if (inked[d - 1]) {
      const double barH = std::max(4.0, 0.18 * r);
      double barY = e + r + 0.22 * r;
      if (date == day) {
        // On the compact grid the selection frame's bottom edge lies where the bar goes, and the
        // bar would vanish into it: lift it to leave at least two pixels clear of the frame.
        const double frameInside = cy + rowH / 2 - 1 - 4;
        const double gap = std::max(2.0, 2 / c.screen.Scale());
        barY = std::min(barY, frameInside - gap - barH);
      }
      c.Fill(ui::Black, cx - r / 2, barY, r, barH);
    }
    // The tap's argument is the date as YYYYMMDD, e.g. 2026-03-05 gives 20260305.
    c.Tap("calDate", cm.year() * 10000 + cm.month() * 100 + d, cx - cw / 2, cy - rowH / 2, cw,
          rowH);
  }
  // The number of rows is ceil((lead + n) / 7): with lead 6 and n 31, 43 / 7 gives 6 rows.
  return headSize + 14 + rowH * ((lead + n + 6) / 7);
}

void App::legend(ui::Canvas& c, double x, double y) {
  const int medium0 = cfg.Store->Cfg.BusyMedium;
  // The middle label never starts below 2, since a single meeting has its own "1 meeting" entry.
  const int medium = medium0 > 2 ? medium0 : 2;
  const int high = cal::BusyLevelHigh(medium0, cfg.Store->Cfg.BusyHigh);
  std::string mid =
      medium < high - 1 ? fmt::format("{}–{}", medium, high - 1) : fmt::format("{}", medium);
  const std::string labels[5] = {"1 meeting", mid, fmt::format("{}+ busy", high), "today", "notes"};
  for (int i = 0; i < 5; ++i) {
    if (i < 3) {
      c.Circle(kLevelColor[i + 1], x + 14, y - 10, 13);
    } else if (i == 3) {
      c.Circle(ui::Blue, x + 14, y - 10, 15);
      c.Circle(ui::White, x + 14, y - 10, 10);
    } else {
      c.Fill(ui::Black, x, y - 13, 28, 5);
    }
    c.Text(labels[i], false, ui::Black, ui::kAlignLeft, x + 38, y, 28);
    // Each entry moves x on by its label's width, the 38-unit swatch and a 36-unit gap.
    x += ui::TextWidth(c.screen, labels[i], false, 28) + 38 + 36;
  }
}

}  // namespace app
