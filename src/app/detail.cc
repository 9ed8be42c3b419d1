// One meeting: the detail screen and the editor.

#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "cal/days.h"
#include "cal/slots.h"
#include "ui/font.h"
#include "ui/keyboard.h"

namespace app {

// Draws one meeting's detail screen and the editor's screen, building every line of text from the
// shown meeting or the draft. Each draw runs top to bottom, with a running y that each block of
// text pushes down, so later blocks sit below however many lines come before them. Taps come back
// by action name ("back", "edit", "delete", "dateStep", "allDay", "start", "len", "save") with an
// int argument, such as the minutes for the time buttons. lenText writes a length in minutes: 45
// gives "45 min", 120 gives "2 h", 90 gives "1 h 30 min".
std::string lenText(int m) {
  if (m / 60 == 0) return fmt::format("{} min", m);
  if (m % 60 == 0) return fmt::format("{} h", m / 60);
  return fmt::format("{} h {:02d} min", m / 60, m % 60);
}

namespace {

std::string Abbrev(const char* name) { return std::string(name).substr(0, 3); }

}  // namespace

void App::renderDetail(ui::Canvas& c) {
  const double W = c.screen.W(), H = c.screen.H(), R = W - 60;
  const cal::Event& e = meeting_.detail;
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  // Only local meetings can be edited or deleted here. The Edit button sits 20 left of whichever
  // Delete button is shown: with the wide confirmation button it moves from R-460 to R-740.
  if (e.Local()) {
    double dx = meeting_.confirmDelete ? R - 520 : R - 240;
    if (meeting_.confirmDelete) {
      c.Button("Tap again to delete", ui::Danger, "delete", 0, R - 520, 36, 520, 88);
    } else {
      c.Button("Delete", ui::Plain, "delete", 0, R - 240, 36, 240, 88);
    }
    c.Button("Edit", ui::Primary, "edit", 0, dx - 20 - 200, 36, 200, 88);
  }

  double y = 300;
  // Each wrapped title line moves y down by 96, so a long title pushes every block below it.
  for (const std::string& line : ui::Wrap(c.screen, e.Title, true, 3, 78, W - 120)) {
    c.Text(line, true, ui::Black, ui::kAlignLeft, 60, y, 78);
    y += 96;
  }
  y += 40;
  // The lambda takes y by reference: each block moves it 66 past the label, 66 more when there is
  // a second line, and 90 after the block.
  auto block = [&](const char* label, const std::string& first, const std::string& second) {
    c.Text(label, true, ui::Navy, ui::kAlignLeft, 60, y, 36);
    y += 66;
    c.Text(ui::Fit(c.screen, first, false, 52, W - 120), false, ui::Black, ui::kAlignLeft, 60, y,
           52);
    if (!second.empty()) {
      y += 66;
      c.Text(second, false, ui::Black, ui::kAlignLeft, 60, y, 52);
    }
    y += 90;
  };

  absl::CivilDay d = e.Start.Day();
  std::string when =
      fmt::format("{}, {} {}, {:04d}", WeekdayName(static_cast<int>(cal::WeekdayOf(e.Start))),
                  MonthName(d.month()), d.day(), d.year());
  std::string time;
  if (!e.AllDay) {
    time = fmt::format("{} – {}  ({})", ClockTime(e.Start), ClockTime(e.End),
                       lenText(static_cast<int>(absl::ToInt64Minutes(e.End - e.Start))));
  } else {
    // The span is rounded to whole days rather than truncated, so a span that is an hour short or
    // long, as across a clock change, keeps its count: 71 hours gives 2.96, shown as 3 days.
    double exact = absl::ToDoubleHours(e.End - e.Start) / 24;
    int days = static_cast<int>(std::floor(exact + 0.5));
    if (days <= 1) {
      time = "All day";
    } else {
      // End is the start of the day after the last one, so a meeting from Monday with End on
      // Thursday shows 3 days, until Wednesday.
      base::Time last = cal::AddDays(e.End, -1);
      absl::CivilDay ld = last.Day();
      time = fmt::format("All day · {} days, until {}, {} {}", days,
                         Abbrev(WeekdayName(static_cast<int>(cal::WeekdayOf(last)))),
                         Abbrev(MonthName(ld.month())), ld.day());
    }
  }
  block("WHEN", when, time);
  block("CALENDAR", e.Source, "");
  if (!e.Location.empty()) block("WHERE", e.Location, "");

  if (!e.Local()) {
    std::string note = "This meeting comes from your " + e.Source +
                       " calendar. Change it on your phone or computer; the change shows here "
                       "after the next sync.";
    for (const std::string& line : ui::Wrap(c.screen, note, false, 4, 42, W - 120)) {
      c.Text(line, false, ui::NearBlack, ui::kAlignLeft, 60, y, 42);
      y += 58;
    }
  }
  // Notes are drawn only for timed meetings, and only when more than 400 remains between y and
  // H-130; they get the height from y+10 down to H-150.
  if (!e.AllDay && H - 130 - y > 400) meetingNotes(c, 60, y + 10, W - 120, H - 160 - y, e);
  statusBar(c);
}

std::string App::NoBlockTextLocked(const base::Time& date, const cal::Assignment& held,
                                   const cal::Event& e, int n) const {
  // A meeting added after the notebook was built can be among a day's first n and still have no
  // block: the meetings already printed keep theirs. Saying "only the first n" would be wrong.
  if (cal::SlotsKeptByOthers(held, cal::Meetings(cal::OnDay(events, date)), n, e.ID)) {
    // Returned when other meetings hold the day's blocks, even though this meeting ranks among the
    // first n.
    return "Its day's notes blocks are taken by meetings already in the notebook.";
  }
  return fmt::format("Only the first {} meetings of a day get a notes block.", n);
}

void App::renderEdit(ui::Canvas& c) {
  const double W = c.screen.W(), H = c.screen.H(), R = W - 60;
  c.Button("Cancel", ui::Plain, "cancel", 0, 60, 36, 240, 88);
  // An empty draftID means the draft came from Add, not from Edit.
  c.Text(draft_.draftID.empty() ? "New meeting" : "Edit meeting", true, ui::Black, ui::kAlignCenter,
         W / 2, 124, 56);
  drawSave(c);
  c.Tap("save", 0, R - 240, 36, 240, 88);

  c.Text("TITLE", true, ui::Black, ui::kAlignLeft, 60, 250, 36);
  drawTitleField(c);

  c.Text("DATE", true, ui::Black, ui::kAlignLeft, 60, 470, 36);
  c.Button("‹", ui::Plain, "dateStep", -1, 60, 494, 150, 110);
  c.Button("›", ui::Plain, "dateStep", 1, R - 150, 494, 150, 110);
  absl::CivilDay d = draft_.draftDay.Day();
  c.Text(fmt::format("{}, {} {}, {:04d}",
                     Abbrev(WeekdayName(static_cast<int>(cal::WeekdayOf(draft_.draftDay)))),
                     MonthName(d.month()), d.day(), d.year()),
         true, ui::Black, ui::kAlignCenter, W / 2, 570, 54);

  c.Text("All day", true, ui::Black, ui::kAlignLeft, 60, 736, 50);
  c.Button("No", draft_.draftAllDay ? ui::Plain : ui::Primary, "allDay", 0, R - 440, 660, 210, 110);
  c.Button("Yes", draft_.draftAllDay ? ui::Primary : ui::Plain, "allDay", 1, R - 210, 660, 210,
           110);

  if (!draft_.draftAllDay) {
    auto row = [&](const char* label, const std::string& value, const char* action, double y) {
      c.Text(label, true, ui::Black, ui::kAlignLeft, 60, y, 36);
      double b = y + 24;
      // The argument is a change in minutes that OnStart or OnLen adds to the draft: −60, −15, +15
      // or +60.
      c.Button("−1 h", ui::Plain, action, -60, 60, b, 190, 110);
      c.Button("−15", ui::Plain, action, -15, 266, b, 190, 110);
      c.Button("+15", ui::Plain, action, 15, R - 396, b, 190, 110);
      c.Button("+1 h", ui::Plain, action, 60, R - 190, b, 190, 110);
      c.Text(value, true, ui::Black, ui::kAlignCenter, W / 2, b + 80, 60);
    };
    row("STARTS", ClockTime(draft_.draftStart), "start", 850);
    row("LENGTH", lenText(draft_.draftLen), "len", 1040);
    // Minutes from midnight of the draft day.
    int end = draft_.draftStart + draft_.draftLen;
    c.Text("ends " + ClockTime(end), false, ui::NearBlack, ui::kAlignCenter, W / 2, 1220, 40);
  }
  // Only error messages show on this screen, just above the keyboard.
  if (!msg.empty() && msgErr) {
    c.Text(msg, true, ui::Red, ui::kAlignLeft, 60, H - 50 - ui::KeyboardHeight() - 50, 40);
  }
  c.Keyboard(draft_.shift, 40, W - 40, H - 50 - ui::KeyboardHeight());
}

void App::drawSave(ui::Canvas& c) {
  const double R = c.screen.W() - 60;
  // White covers 6 beyond the button on each side first, so drawing Save again leaves no trace of
  // its previous style.
  c.Fill(ui::White, R - 246, 30, 252, 100);
  // Same test as save(): a title of only spaces keeps Save disabled.
  bool ready = !base::StripAsciiWhitespace(draft_.draftTitle).empty();
  c.Button("Save", ready ? ui::Primary : ui::Disabled, "save", 0, R - 240, 36, 240, 88);
}

void App::drawTitleField(ui::Canvas& c) {
  const double W = c.screen.W();
  c.Fill(ui::White, 56, 266, W - 112, 140);
  c.Outline(ui::Black, ui::White, 60, 270, W - 120, 130, 18, 5);
  // With no title, the placeholder shows and the cursor sits at the field's left edge.
  if (draft_.draftTitle.empty()) {
    c.Text("Meeting title", false, ui::NearBlack, ui::kAlignLeft, 90, 358, 56);
    c.Fill(ui::Black, 88, 298, 5, 76);
    return;
  }
  std::string shown = draft_.draftTitle;
  // Width is measured at the size it is drawn with, 56, against W-200; the loop also ends if
  // nothing is left.
  while (!shown.empty() && ui::TextWidth(c.screen, shown, false, 56) > W - 200) {
    // Drop one whole character from the front, so the end of a long title stays visible.
    shown.erase(0, base::NextBoundary(shown, 0));
  }
  c.Text(shown, false, ui::Black, ui::kAlignLeft, 90, 358, 56);
  // The cursor goes right after the shown text, 2 past its end.
  c.Fill(ui::Black, 92 + ui::TextWidth(c.screen, shown, false, 56), 298, 5, 76);
}

}  // namespace app
