// The state of one notebook build and the operations that draw its pages. Internal to pdfgen:
// Build (gen.cc) drives it; kit.cc holds the drawing kit, year_pages.cc the year and month pages
// and the day navigation row, day_pages.cc the notes and meeting-notes pages.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_text.h"
#include "cal/event.h"
#include "cal/records.h"
#include "pdfgen/pdf_writer.h"
#include "pdfgen/pdfgen.h"

namespace pdfgen::detail {

using pdf::RGB;

// The notebook palette.
inline constexpr RGB kCharcoal{20, 20, 20};
inline constexpr RGB kAccent{20, 90, 220};
inline constexpr RGB kLabelBlue{20, 70, 190};
inline constexpr RGB kDim{70, 70, 70};
inline constexpr RGB kRuleGrey{150, 150, 150};
inline constexpr RGB kFaint{185, 185, 185};
inline constexpr RGB kPaper{255, 255, 255};
// Busy level colours, levels 1 to 3 (level 0 draws nothing).
RGB LevelColor(int level);

// English names (Sunday = 0, January = 1) and the 24-hour clock ("09:05", in the zone the time
// carries), shared with the screens.
using base::ClockTime;
using base::MonthName;
using base::WeekdayName;
// The first n letters of a name, optionally in upper case.
std::string Abbrev(std::string_view name, size_t n, bool upper = false);

// Day of year of 31 December (365 or 366).
int daysInYear(int year);
// "All day", or "09:00–10:30".
std::string timeRange(const cal::Event& e);
inline double minf(double a, double b) { return a < b ? a : b; }

// The fixed geometry of a layout family, in points.
struct Geometry {
  double m;      // margin
  double shift;  // all content moves right by this
  double inset;  // extra clearance of top-right controls
  int blocks;    // meeting blocks per meeting-notes page
  int rows;      // meeting rows on a day page
  double rowH, timeW, rowFont;
};
Geometry GeometryOf(const Device& d);
// Top of a day page's body below the header rule, and of the first meeting block.
double DayBodyTop(const Device& d);
double BlockTop(const Device& d);
double BlockHeight(const Device& d);
// The busy legend's four labels for the configured thresholds.
std::array<std::string, 4> LegendLabels(int busyMedium, int busyHigh);
// ISO 8601 week number (1 to 53) of a date.
int IsoWeek(absl::CivilDay day);

class gen {
 public:
  explicit gen(const Options& opt);

  // Pages, day indexes and the geometry of the page being drawn (gen.cc).
  void newPage();
  // Closes the shifted state of the page being drawn.
  void ClosePage();
  int index(const base::Time& t) const;
  base::Time date(int d) const;
  double dayBodyTop() const;
  double meetTop() const { return dayBodyTop() + 13; }
  double blockTop() const;
  // Height of one meeting block on a meeting-notes page.
  double BlockHeight() const;

  // Adds the faces (DejaVu Sans, its condensed width, the fallbacks) to the document, each
  // looking up what it lacks in the ones after it.
  void AddFonts();

  // The drawing kit every page is drawn with: fonts, colours, text that fits its box, lines,
  // buttons, links, day marks and the busy legend (kit.cc).
  void font(bool bold, double size, bool condensed = false);
  void color(RGB c) { pdf.SetTextColor(c); }
  void stroke(RGB c, double width) {
    pdf.SetDrawColor(c);
    pdf.SetLineWidth(width);
  }
  void fillc(RGB c) { pdf.SetFillColor(c); }
  void text(std::string_view s, bool bold, RGB c, char align, double x, double y, double size,
            bool condensed = false);
  // A label or number that must stay within `max` points: drawn as it is when it fits, else in
  // DejaVu Sans Condensed, else condensed and smaller (down to half the size), and shortened
  // with "…" only past that.
  void Boxed(std::string_view s, bool bold, RGB c, char align, double x, double y, double size,
             double max);
  void label(std::string_view s, double x, double y);
  std::string fit(std::string_view s, bool bold, double size, double max, bool condensed = false);
  void line(RGB c, double x1, double y1, double x2, double y2, double width);
  void ruled(double x1, double x2, double top, double bottom, double step);
  // The y of the last line `ruled` draws with these arguments, or top when it draws none.
  static double LastRuled(double top, double bottom, double step);
  void button(std::string_view label, int link, double x, double y, double w, double h);
  void link(double x, double y, double w, double h, int target);
  int level(int d) const;
  bool isToday(int d) const;
  void dayMark(int d, std::string_view label, double cx, double cy, double r, double size);
  double legend(double x, double y, double size);
  cal::Assignment blocksFor(int d);
  cal::Assignment rowsFor(int d, const std::vector<cal::Event>& events, int n);

  // Year and month pages, day navigation row.
  void yearPage();
  void miniMonth(int month, double x, double y, double w, double h);
  void monthPage(int month);
  double navRow(int d, std::string_view rightLabel, int rightLink);

  // Day pages.
  double weekStrip(int d, double y);
  void dayPage(int d);
  // Which of a day's events (indexes into byDay[d]) sit in each row and each block, -1 for an
  // empty place, and the events that got neither, in day order. One event per place: a second
  // event mapped to a taken place (two events with one ID) gets none there.
  struct DayPlaces {
    std::vector<int> row, block;
    std::vector<int> unplaced;
  };
  // Asks the slot lookups once per day (rows first, then blocks) however often both pages ask.
  const DayPlaces& PlacesOf(int d);
  // The day's events in the rows of `places` at font size f.
  void meetingRows(int d, double f);
  void meetingsPage(int d);
  // The events with neither a row nor a block, listed in small type above the page's note at
  // the foot of the meeting-notes page; noteDrawn tells whether that note takes the last line.
  // lastRule is the last writing line of the last block, which the list stays below.
  void UnplacedList(int d, bool noteDrawn, double lastRule);

  pdf::Document pdf;
  Options opt;
  double cw, H, m, shift, inset;
  int blocks;
  // The meeting rows and blocks, as Places gives them but without the content shift: pages are
  // drawn shifted already.
  MeetingPlaces places;
  int days;
  base::Time jan1;
  std::vector<std::vector<cal::Event>> byDay;
  int yearLink = -1;
  std::array<int, 13> monthLinks{};
  std::vector<int> dayLinks, meetLinks;
  bool shifted = false;
  int blockDay = -1;  // the day whose blocksFor answer blockMap holds
  cal::Assignment blockMap;
  int placesDay = -1;  // the day whose PlacesOf answer dayPlaces holds
  DayPlaces dayPlaces;
  int regular = -1, boldFont = -1, condensedFont = -1, condensedBold = -1;
};

// Copies the options and sets up geometry, 1 January, the day count and the events by day.
std::unique_ptr<gen> newGen(const Options& opt);

}  // namespace pdfgen::detail
