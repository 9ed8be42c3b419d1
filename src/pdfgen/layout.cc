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
  return ((d.H - g.M) - BlockTop(d) - 10.0 * (k - 1)) / k;
}

}  // namespace detail

std::pair<Regions, std::vector<Rect>> Layout(const Device& d) {
  detail::Geometry g = detail::GeometryOf(d);
  double M = g.M, sh = g.shift, CW = d.W - g.shift, H = d.H;
  double T = detail::DayBodyTop(d);
  Regions r;
  r.Body = Rect{M + sh, T, CW - 2 * M, H - M - T};
  if (!d.Narrow) {
    double S = M + 0.56 * (CW - 2 * M);
    double meet = 13 + 6 * 30 + 14;
    r.Notes = Rect{M + sh, T, S - 8 - M, H - M - T};
    r.MeetingsBox = Rect{S + 12 + sh, T, CW - M - S - 12, meet};
    r.MeetingNotes = Rect{S + 12 + sh, T + meet, CW - M - S - 12, H - M - T - meet};
  } else {
    double meet = 13 + 5 * 24;
    r.MeetingsBox = Rect{M + sh, T, CW - 2 * M, meet};
    r.Notes = Rect{M + sh, T + meet + 12, CW - 2 * M, H - M - T - meet - 12};
  }
  r.RowTop = T + 13;
  r.RowH = g.rowH;
  r.TimeW = g.timeW;
  r.RowFont = g.rowFont;
  r.Rows = g.rows;

  std::vector<Rect> blocks;
  double top = detail::BlockTop(d), h = detail::BlockHeight(d);
  for (int j = 0; j < g.blocks; ++j) blocks.push_back(Rect{M + sh, top + j * (h + 10), CW - 2 * M, h});
  return {r, blocks};
}

}  // namespace pdfgen
