// Page numbering and the regions of a day page. The numbers here are shared
// with the page drawing (day_pages.cc) and with the application, which finds the user's ink by
// them: change one and the other must follow.
#include "pdfgen/gen.h"

namespace pdfgen {

int Pages(int year) { return 13 + 2 * detail::daysInYear(year); }

namespace detail {

Geometry GeometryOf(const Device& d) {
  if (d.Narrow) return Geometry{10, 22, 20, 3, 5, 24, 34, 9};
  return Geometry{14, 26, 24, 4, 6, 30, 38, 10};
}

double DayBodyTop(const Device& d) {
  // Navigation row, gap, week strip, gap, title baseline (0.82 x title size), gap to the header
  // rule, gap below it.
  if (d.Narrow) return 10 + 22 + 8 + 40 + 10 + 0.82 * 14 + 8 + 6;
  return 14 + 24 + 8 + 46 + 10 + 0.82 * 18 + 8 + 6;
}

double BlockTop(const Device& d) { return d.Narrow ? 10 + 22 + 50 : 14 + 24 + 58; }

double BlockHeight(const Device& d) {
  Geometry g = GeometryOf(d);
  int k = g.blocks;
  return ((d.H - g.m) - BlockTop(d) - 10.0 * (k - 1)) / k;
}

}  // namespace detail

std::pair<Regions, std::vector<Rect>> Layout(const Device& d) {
  detail::Geometry g = detail::GeometryOf(d);
  double m = g.m, sh = g.shift, cw = d.W - g.shift, H = d.H;
  double t = detail::DayBodyTop(d);
  Regions r;
  r.Body = Rect{m + sh, t, cw - 2 * m, H - m - t};
  if (!d.Narrow) {
    double s = m + 0.56 * (cw - 2 * m);
    double meet = 13 + 6 * 30 + 14;
    r.Notes = Rect{m + sh, t, s - 8 - m, H - m - t};
    r.MeetingsBox = Rect{s + 12 + sh, t, cw - m - s - 12, meet};
    r.MeetingNotes = Rect{s + 12 + sh, t + meet, cw - m - s - 12, H - m - t - meet};
  } else {
    double meet = 13 + 5 * 24;
    r.MeetingsBox = Rect{m + sh, t, cw - 2 * m, meet};
    r.Notes = Rect{m + sh, t + meet + 12, cw - 2 * m, H - m - t - meet - 12};
  }
  r.RowTop = t + 13;
  r.RowH = g.rowH;
  r.TimeW = g.timeW;
  r.RowFont = g.rowFont;
  r.Rows = g.rows;

  return {r, Places(d).Blocks};
}

MeetingPlaces Places(const Device& d) {
  detail::Geometry g = detail::GeometryOf(d);
  const double m = g.m, sh = g.shift, cw = d.W - g.shift, t = detail::DayBodyTop(d);
  MeetingPlaces out;
  // The rows sit in the meetings box: the full width when Narrow, else right of the notes.
  const double x = d.Narrow ? m : m + 0.56 * (cw - 2 * m) + 12;
  for (int i = 0; i < g.rows; ++i) {
    out.Rows.push_back(Rect{x + sh, t + 13 + i * g.rowH, cw - m - x, g.rowH});
  }
  const double top = detail::BlockTop(d), h = detail::BlockHeight(d);
  for (int j = 0; j < g.blocks; ++j) {
    out.Blocks.push_back(Rect{m + sh, top + j * (h + 10), cw - 2 * m, h});
  }
  return out;
}

}  // namespace pdfgen
