// The year page, the month pages and the navigation row at the top of every day page.
#include <fmt/format.h>

#include "pdfgen/gen.h"

namespace pdfgen::detail {

namespace {

// Column of the 1st of a month in a week row starting on `first`.
int MonthOffset(int year, int month, cal::Weekday first) {
  // absl counts weekdays from Monday as 0, so the +1 makes Sunday 0. The double modulo keeps the
  // distance from `first` in 0..6. With wd 1 and first 3, (1 - 3) % 7 = -2, and after +7 and % 7
  // that is 5.
  int wd = (static_cast<int>(absl::GetWeekday(absl::CivilDay(year, month, 1))) + 1) % 7;
  return ((wd - static_cast<int>(first)) % 7 + 7) % 7;
}

int MonthLength(int year, int month) {
  absl::CivilDay first(year, month, 1);
  // CivilMonth + 1 rolls December into January of the next year. The difference in days is the
  // length: 29 for February 2024.
  absl::CivilDay next = absl::CivilDay(absl::CivilMonth(first) + 1);
  return static_cast<int>(next - first);
}

int DayIndex(int year, int month, int day) {
  // GetYearDay counts from 1. The 0-based result indexes byDay and dayLinks.
  return absl::GetYearDay(absl::CivilDay(year, month, day)) - 1;
}

}  // namespace

// Draws page 0 and gives it the top-level outline entry. Under the year, the updated time and the
// legend, it lays out the twelve mini months three across and four down.
void gen::yearPage() {
  newPage();
  pdf.AddOutline(std::to_string(opt.Year), 0, 0, 0);
  bool narrow = opt.Device.Narrow;
  double c = narrow ? 26 : 34, s = narrow ? 7.5 : 9;
  double R = cw - m - inset;
  double f = m + 0.85 * c;
  text(std::to_string(opt.Year), true, kCharcoal, 'L', m, f, c);
  text("Almara", true, kCharcoal, 'R', R, f - 0.45 * c, s + 2);
  // A build always passes its time; a missing one would print a date from year 1.
  if (!opt.Updated.IsZero()) {
    // Updated is shown in the calendar's zone as "Mon d, time".
    base::Time u = opt.Updated.In(*opt.Loc);
    absl::CivilSecond cs = u.Civil();
    std::string when =
        fmt::format("{} {}, {}", Abbrev(MonthName(cs.month()), 3), cs.day(), ClockTime(u));
    text("Updated " + when, false, kLabelBlue, 'R', R, f, s);
  }
  legend(m, m + c + 12, narrow ? 6 : 7.5);

  double o = m + c + 24, g = narrow ? 7 : 12;
  // Three columns share the width left after two margins and two gaps. Four rows share the height
  // below o, less three gaps.
  double u = (cw - 2 * m - 2 * g) / 3;
  double a = H - m - o - 3 * g;
  for (int i = 0; i < 12; ++i) {
    int row = i / 3, col = i % 3;
    // i = 4 (May) lands in row 1, column 1.
    miniMonth(i + 1, m + col * (u + g), o + row * (a / 4 + g), u, a / 4);
  }
}

void gen::miniMonth(int month, double x, double y, double w, double h) {
  double e = opt.Device.Narrow ? 9.5 : 11;
  text(MonthName(month), true, kCharcoal, 'L', x, y + e, e);
  // The month name links to its month page over a band e + 4 points high.
  link(x, y, w, e + 4, monthLinks[month]);
  double c = w / 7, t = y + e + 12;
  int first = static_cast<int>(opt.FirstDay);
  for (int i = 0; i < 7; ++i) {
    text(Abbrev(WeekdayName(i + first), 1), true, kLabelBlue, 'C', x + c * i + c / 2, t, 6.5);
  }
  // Six week rows share the space under the weekday letters, less 2 points. The numeral size never
  // exceeds 8.5.
  double r = (h + y - t - 2) / 6;
  double v = minf(0.62 * r, 8.5);
  int offset = MonthOffset(opt.Year, month, opt.FirstDay);
  int len = MonthLength(opt.Year, month);
  for (int i = 1; i <= len; ++i) {
    // With offset 3, day 10 is cell 12: column 5, row 1.
    int cell = offset + i - 1, col = cell % 7, row = cell / 7;
    double a = x + c * col, b = t + 3 + row * r;
    int d = DayIndex(opt.Year, month, i);
    dayMark(d, std::to_string(i), a + c / 2, b + r / 2, 0.46 * minf(c, r), v);
    link(a, b, c, r, dayLinks[d]);
  }
}

void gen::monthPage(int month) {
  newPage();
  // Month pages are pages 1 to 12, so `month` is also the page index. Each entry nests under the
  // year entry.
  pdf.AddOutline(MonthName(month), 1, month, 0);
  bool narrow = opt.Device.Narrow;
  double bh = narrow ? 22 : 24, bw = narrow ? 52 : 66;
  double R = cw - m - inset;
  button(std::to_string(opt.Year), yearLink, m, m, bw, bh);
  if (month > 1) {
    button("\u2039 " + Abbrev(MonthName(month - 1), 3), monthLinks[month - 1], R - 2 * bw - 6, m,
           bw, bh);
  } else {
    // January has no previous month, so the arrow is drawn with link -1. December's next arrow is
    // the same.
    button("\u2039", -1, R - 2 * bw - 6, m, bw, bh);
  }
  if (month < 12) {
    button(Abbrev(MonthName(month + 1), 3) + " \u203a", monthLinks[month + 1], R - bw, m, bw, bh);
  } else {
    button("\u203a", -1, R - bw, m, bw, bh);
  }
  double ts = narrow ? 17 : 22;
  double y1 = m + bh + 12 + 0.8 * ts;
  text(fmt::format("{} {}", MonthName(month), opt.Year), true, kCharcoal, 'L', m, y1, ts);

  double a = (cw - 2 * m) / 7;
  int first = static_cast<int>(opt.FirstDay);
  for (int i = 0; i < 7; ++i) {
    text(Abbrev(WeekdayName(i + first), narrow ? 2 : 3, true), true, kLabelBlue, 'C',
         m + a * i + a / 2, y1 + 20, 7);
  }
  double g = y1 + 26;
  line(kCharcoal, m, g, cw - m, g, 1);
  // Six rows are always enough: an offset of at most 6 plus 31 days is 37 cells, below 42.
  double rh = (H - m - g) / 6;
  for (int i = 1; i <= 6; ++i) line(kRuleGrey, m, g + i * rh, cw - m, g + i * rh, 0.5);
  for (int i = 1; i <= 6; ++i) line(kRuleGrey, m + i * a, g, m + i * a, H - m, 0.5);

  int offset = MonthOffset(opt.Year, month, opt.FirstDay);
  int len = MonthLength(opt.Year, month);
  // This is how many 9-point event lines fit under the 30-point band that holds the day number.
  int lines = static_cast<int>((rh - 30) / 9);
  for (int i = 1; i <= len; ++i) {
    int d = DayIndex(opt.Year, month, i);
    const std::vector<cal::Event>& events = byDay[d];
    int count = static_cast<int>(events.size());
    int cell = offset + i - 1, col = cell % 7, row = cell / 7;
    double X = m + a * col, Y = g + rh * row;
    dayMark(d, std::to_string(i), X + 12, Y + 12, 8.5, 9.5);
    if (narrow) {
      // Narrow pages show at most four dots in the day's busy-level colour instead of titles.
      fillc(LevelColor(level(d)));
      for (int j = 0; j < count && j < 4; ++j) {
        pdf.Circle(X + 6 + 6 * j, Y + rh - 7, 1.8, pdf::Document::Style::kFill);
      }
    } else {
      for (int j = 0; j < count && j < lines; ++j) {
        const cal::Event& e = events[j];
        std::string s = e.AllDay ? e.Title : ClockTime(e.Start) + " " + e.Title;
        if (j == lines - 1 && count > lines) s = fmt::format("+{} more", count - j);
        text(fit(s, false, 6.5, a - 7), false, kCharcoal, 'L', X + 4, Y + 31 + 9 * j, 6.5);
      }
    }
    link(X, Y, a, rh, dayLinks[d]);
  }
}

// Draws the top row of a day page: previous and next day, the year (wide only), the month, and a
// caller-labelled button at the right edge. Returns the y of the row's bottom edge.
double gen::navRow(int d, std::string_view rightLabel, int rightLink) {
  bool narrow = opt.Device.Narrow;
  double bh = narrow ? 22 : 24, bw = narrow ? 28 : 34;
  double R = cw - m - inset;
  // The first day has no previous link and the last day, days - 1, has no next link; both get -1.
  int prev = d >= 1 ? dayLinks[d - 1] : -1;
  int next = d < days - 1 ? dayLinks[d + 1] : -1;
  button("\u2039", prev, m, m, bw, bh);
  button("\u203a", next, m + bw + 5, m, bw, bh);
  double x = m + 2 * bw + 5 + 8;
  if (!narrow) {
    button(std::to_string(opt.Year), yearLink, x, m, 56, bh);
    x += 56 + 5;
  }
  int month = date(d).Day().month();
  std::string name(MonthName(month));
  button(narrow ? Abbrev(name, 3) : name, monthLinks[month], x, m, narrow ? 44 : 92, bh);
  double rw = narrow ? 76 : 104;
  button(rightLabel, rightLink, R - rw, m, rw, bh);
  return m + bh;
}

}  // namespace pdfgen::detail
