// The day page screen: the month grid above one day's notebook page (its notes page or its
// meeting-notes page) drawn to scale with the user's handwriting and the meetings as printed.

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "app/readback.h"
#include "cal/days.h"
#include "ui/font.h"
#include "ui/ink_draw.h"

namespace app {

namespace {

// "Tue, Mar 4 at 09:05" in t's zone.
std::string LastWritten(const base::Time& t) {
  absl::CivilDay d = t.Day();
  // The {:.3} precision keeps only the first three characters of the weekday and month names.
  return fmt::format("{:.3}, {:.3} {} at {}", WeekdayName(static_cast<int>(cal::WeekdayOf(t))),
                     MonthName(d.month()), d.day(), ClockTime(t));
}

}  // namespace

// The header buttons and the month grid come first. The rule under the grid sets gy, and
// everything below hangs from it. The "pageMeet" flag chooses which page of the day is read and
// which region of it is the source.
void App::renderPage(ui::Canvas& c) {
  const double wd = c.screen.W(), hd = c.screen.H();
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  const bool meet = pageView_.pageMeet;
  c.Button("Day page", meet ? ui::Plain : ui::Primary, "pageDay", 0, wd - 560, 36, 240, 88);
  c.Button("Meetings", meet ? ui::Primary : ui::Plain, "pageMeet", 0, wd - 300, 36, 240, 88);
  if (!cfg.Device.Narrow) calNav(c, wd / 2 - 336);
  const double gy = monthGrid(c, 150);
  c.Line(ui::Black, 60, gy, wd - 60, gy, 3);
  c.Text(LongDate(day), true, ui::Black, ui::kAlignLeft, 60, gy + 66, 48);

  // The ink comes from the library view only, so drawing here reads no file.
  PageRead read = pageInk(day, pageView_.pageMeet);
  const pdfgen::Regions reg = pdfgen::Layout(cfg.Device).first;
  const std::vector<pdfgen::Rect> blocks = pdfgen::Places(cfg.Device).Blocks;
  ui::Box src;
  std::vector<ui::Box> outlines;
  // Notes page: the source is the body, and the outlines are the notes and meetings boxes, plus
  // the meeting-notes box when its width is positive.
  if (!pageView_.pageMeet) {
    src = px(reg.Body);
    outlines = {px(reg.Notes), px(reg.MeetingsBox)};
    if (reg.MeetingNotes.W > 0) outlines.push_back(px(reg.MeetingNotes));
  } else if (!blocks.empty()) {
    const pdfgen::Rect& a = blocks.front();
    const pdfgen::Rect& z = blocks.back();
    src = px(pdfgen::Rect{a.X, a.Y, a.W, z.Y + z.H - a.Y});
    for (const pdfgen::Rect& b : blocks) outlines.push_back(px(b));
  }

  // The panel starts 90 below the grid rule and ends 100 above the screen bottom, just above the
  // footer rule at hd - 90.
  const double top = gy + 90, bottom = hd - 100;
  const int year = static_cast<int>(day.Civil().year());
  if (!read.found) {
    c.Text(fmt::format("No “Almara {}” notebook yet — create it in Notebook & sync.", year), false,
           ui::NearBlack, ui::kAlignLeft, 60, top + 70, 42);
  } else if (!read.err.empty()) {
    c.Text(ui::Fit(c.screen, "Couldn't read the notes: " + read.err, false, 40, wd - 120), false,
           ui::Red, ui::kAlignLeft, 60, top + 70, 40);
  } else {
    const ui::Box dst{60, top, wd - 120, bottom - top};
    // The whole page when asked: ink in the header band is scrolled to like any other.
    src = UpToPageTop(read.Strokes(), src);
    // pageView_.pageY is the requested top. A negative value lets PlaceWindow place the window
    // around the ink.
    Window w =
        PlaceWindow(read.Strokes(), c.screen.Px(dst.W), c.screen.Px(dst.H), src, pageView_.pageY);
    if (w.needed) {
      pageView_.pageYShown = w.Top;
      pageView_.pageVis = w.Height;
      // Both end tests allow one page pixel of slack, so a window clamped exactly to an end
      // disables its button.
      const bool atEnd = w.Top + w.Height >= src.Y + src.H - 1;
      const bool atTop = w.Top <= src.Y + 1;
      c.Button("▼", atEnd ? ui::Disabled : ui::Plain, "scrollDown", 0, wd - 160, gy + 10, 100, 72);
      c.Button("▲", atTop ? ui::Disabled : ui::Plain, "scrollUp", 0, wd - 276, gy + 10, 100, 72);
      src = {src.X, w.Top, src.W, w.Height};
    }
    // The returned view maps page points to screen positions, and printed uses it to place the
    // meetings over the ink.
    ui::InkView v = inkPictures_.Draw(c, read.strokes, outlines, pageW(), src, dst);
    printed(c, day, pageView_.pageMeet, true, v);
    if (read.Strokes().empty()) {
      c.Text("Nothing written on this page yet.", false, ui::NearBlack, ui::kAlignLeft, 100,
             top + 80, 40);
    }
  }

  c.Line(ui::DarkGrey, 60, hd - 90, wd - 60, hd - 90, 2);
  // The time it was last written shows only when there is ink to show.
  std::string footer =
      read.found && !read.Strokes().empty()
          ? "Last written " + LastWritten(read.modified) + " · tap a day to see its notes"
          : fmt::format(
                "Tap a day to see its notes · write in “Almara {}”, close the page, and "
                "it shows here",
                year);
  c.Text(ui::Fit(c.screen, footer, false, 30, wd - 120), false, ui::NearBlack, ui::kAlignLeft, 60,
         hd - 38, 30);
}

}  // namespace app
