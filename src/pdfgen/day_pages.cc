// Every day's two pages: the notes page (navigation, week strip, date, meeting rows, ruled notes)
// and the meeting-notes page with one ruled block per timed meeting. The regions drawn here are
// the ones Layout reports, so the application finds the user's writing again.
#include <algorithm>

#include <fmt/format.h>

#include "cal/days.h"
#include "pdfgen/gen.h"

namespace pdfgen::detail {

namespace {

int WeekdayNum(absl::CivilDay day) {
  return (static_cast<int>(absl::GetWeekday(day)) + 1) % 7;  // Sunday = 0
}

// "Tuesday, March 5" or, short, "Tue, Mar 5".
std::string DateText(absl::CivilDay day, bool shortForm) {
  std::string_view wd = WeekdayName(WeekdayNum(day)), mo = MonthName(day.month());
  if (shortForm) return fmt::format("{}, {} {}", Abbrev(wd, 3), Abbrev(mo, 3), day.day());
  return fmt::format("{}, {} {}", wd, mo, day.day());
}

}  // namespace

double gen::weekStrip(int d, double y) {
  bool narrow = opt.Device.Narrow;
  double b = narrow ? 40 : 46, c = narrow ? 14 : 16;
  base::Time start = cal::WeekStart(date(d), opt.FirstDay);
  double g = (cw - 2 * m) / 7;
  for (int i = 0; i < 7; ++i) {
    base::Time t = cal::AddDays(start, i);
    absl::CivilDay day = t.Day();
    int k = index(t);
    double x = m + i * g, f = x + g / 2;
    RGB letters = kLabelBlue, number = kCharcoal, dots = LevelColor(level(k));
    bool selected = k == d;
    if (selected) {
      fillc(kCharcoal);
      pdf.RoundedRect(x + 1.5, y, g - 3, b, 6, pdf::Document::Style::kFill);
      letters = number = dots = kPaper;
    } else if (isToday(k)) {
      stroke(kAccent, 1.6);
      pdf.RoundedRect(x + 2.5, y + 1, g - 5, b - 2, 6, pdf::Document::Style::kStroke);
    }
    if (k == -1) letters = number = kFaint;
    text(Abbrev(WeekdayName(WeekdayNum(day)), 3, true), true, letters, 'C', f, y + 12, 7);
    text(std::to_string(day.day()), true, number, 'C', f, y + 12 + c + 2, c);
    if (k >= 0) {
      int n = std::min<int>(static_cast<int>(byDay[k].size()), 4);
      fillc(dots);
      for (int j = 0; j < n; ++j) {
        pdf.Circle(f + 6 * (j - (n - 1) / 2.0), y + b - 6, 1.7, pdf::Document::Style::kFill);
      }
      if (!selected) link(x, y, g, b, dayLinks[k]);
    }
  }
  return y + b;
}

void gen::dayPage(int d) {
  newPage();
  bool narrow = opt.Device.Narrow;
  double y = navRow(d, "Meetings \u203a", meetLinks[d]);
  y = weekStrip(d, y + 8);

  double ts = narrow ? 14 : 18;
  double yt = y + 10 + 0.82 * ts;
  absl::CivilDay day = date(d).Day();
  text(DateText(day, narrow), true, kCharcoal, 'L', m, yt, ts);
  double bw = narrow ? 62 : 92, bh = narrow ? 19 : 22;
  std::string yearLabel =
      narrow ? fmt::format("{} \u203a", opt.Year) : fmt::format("{} calendar \u203a", opt.Year);
  button(yearLabel, yearLink, cw - m - bw, yt - bh + 5, bw, bh);
  text(fmt::format("Week {}", IsoWeek(day)), true, kLabelBlue, 'R', cw - m - bw - 8, yt,
       narrow ? 7 : 8.5);
  line(kCharcoal, m, yt + 8, cw - m, yt + 8, 1);
  // yt + 14, computed the way Layout does so both agree to the last bit.
  double t = dayBodyTop();

  if (narrow) {
    label("MEETINGS", m, t + 9);
    meetingRows(d, 9);
    label("NOTES", m, t + 145 + 9);
    ruled(m, cw - m, t + 145 + 12, H - m, 20);
    return;
  }
  double s = m + 0.56 * (cw - 2 * m), xm = s + 12;
  label("NOTES", m, t + 9);
  ruled(m, s - 8, t + 12, H - m, 22);
  line(kCharcoal, s + 2, t, s + 2, H - m, 0.8);
  label("MEETINGS", xm, t + 9);
  meetingRows(d, 10);
  double bt = t + 13 + 180 + 14;
  stroke(kLabelBlue, 1);
  pdf.RoundedRect(xm, bt, cw - m - xm, H - m - bt, 6, pdf::Document::Style::kStroke);
  label("MEETING NOTES", xm + 8, bt + 13);
  ruled(xm + 8, cw - m - 8, bt + 16, H - m, 20);
}

const gen::DayPlaces& gen::PlacesOf(int d) {
  if (placesDay == d) return dayPlaces;
  const std::vector<cal::Event>& events = byDay[d];
  const int n = static_cast<int>(places.Rows.size());
  DayPlaces p;
  p.row.assign(n, -1);
  p.block.assign(blocks, -1);
  std::vector<bool> placed(events.size(), false);
  // Puts event i in the place its ID maps to, when that place exists and is still free.
  auto put = [&](const cal::Assignment& map, std::vector<int>& slots, int i) {
    auto it = map.find(events[i].ID);
    if (it == map.end() || it->second < 0 || it->second >= static_cast<int>(slots.size()) ||
        slots[it->second] >= 0) {
      return;
    }
    slots[it->second] = i;
    placed[i] = true;
  };
  const cal::Assignment rows = rowsFor(d, events, n);
  for (int i = 0; i < static_cast<int>(events.size()); ++i) put(rows, p.row, i);
  // Blocks are for timed meetings only, placed in the day's order as the lookup saw them.
  const cal::Assignment byBlock = blocksFor(d);
  for (int i = 0; i < static_cast<int>(events.size()); ++i) {
    if (!events[i].AllDay) put(byBlock, p.block, i);
  }
  for (int i = 0; i < static_cast<int>(events.size()); ++i) {
    if (!placed[i]) p.unplaced.push_back(i);
  }
  placesDay = d;
  dayPlaces = std::move(p);
  return dayPlaces;
}

void gen::meetingRows(int d, double f) {
  const std::vector<cal::Event>& events = byDay[d];
  const DayPlaces& p = PlacesOf(d);
  const int n = static_cast<int>(places.Rows.size());
  // Every event without a row counts as overflow.
  const int overflow = static_cast<int>(events.size()) -
                       static_cast<int>(std::ranges::count_if(p.row, [](int i) { return i >= 0; }));

  bool noteDrawn = false;
  for (int j = 0; j < n; ++j) {
    const Rect& row = places.Rows[j];
    const double x1 = row.X, x2 = row.X + row.W, ry = row.Y, rh = row.H;
    const double yb = ry + rh / 2 + 0.35 * f;
    line(kRuleGrey, x1, ry + rh, x2, ry + rh, 0.5);
    const cal::Event* e = p.row[j] >= 0 ? &events[p.row[j]] : nullptr;
    if (e) {
      double tw = f < 10 ? 34 : 38;
      if (e->AllDay) {
        text("ALL DAY", true, kLabelBlue, 'L', x1, ry + rh / 2 + 0.3 * f, 0.62 * f);
      } else {
        text(ClockTime(e->Start), true, kCharcoal, 'L', x1, ry + 0.45 * rh, 0.95 * f);
        text(ClockTime(e->End), false, kDim, 'L', x1, ry + 0.45 * rh + 0.85 * f, 0.7 * f);
      }
      text(fit(e->Title, false, f, (x2 - x1) - tw - 12), false, kCharcoal, 'L', x1 + tw, yb, f);
      text("\u203a", true, kLabelBlue, 'R', x2, yb, f + 2);
      int target = meetLinks[d];
      if (!e->AllDay) {
        cal::Assignment byBlock = blocksFor(d);
        auto b = byBlock.find(e->ID);
        if (b != byBlock.end() && b->second >= 0 && b->second < blocks) {
          target = pdf.AddLink();
          pdf.SetLink(target, MeetingsPageIndex(d), places.Blocks[b->second].Y);
        }
      }
      link(x1, ry, x2 - x1, rh, target);
    } else if (j == n - 1 && overflow >= 1) {
      text(fmt::format("+{} more on the Meetings page", overflow), true, kLabelBlue, 'L', x1, yb,
           0.85 * f);
      link(x1, ry, x2 - x1, rh, meetLinks[d]);
      noteDrawn = true;
    }
  }

  // When the last row holds a meeting the note above is not drawn, and events with neither a
  // row nor a block would leave no trace on this page. Their count goes just below the last
  // separator, a strip the layout leaves empty above the notes heading (or the meeting-notes
  // box), so no place the user writes in moves or shrinks.
  if (noteDrawn || p.unplaced.empty() || n == 0) return;
  const Rect& last = places.Rows[n - 1];
  const double sep = last.Y + last.H, x1 = last.X, x2 = last.X + last.W;
  const std::string count = fmt::format("+{} more on the Meetings page", p.unplaced.size());
  text(fit(count, false, f, x2 - x1), false, kLabelBlue, 'R', x2, sep + f, f);
  link(x1, sep + 1, x2 - x1, f + 1, meetLinks[d]);
}

void gen::meetingsPage(int d) {
  newPage();
  bool narrow = opt.Device.Narrow;
  double bh = narrow ? 22 : 24, bw = narrow ? 92 : 120;
  absl::CivilDay day = date(d).Day();
  button(fmt::format("\u2039 Back to {} {}", Abbrev(WeekdayName(WeekdayNum(day)), 3), day.day()),
         dayLinks[d], m, m, bw, bh);
  button(std::to_string(opt.Year), yearLink, m + bw + 6, m, 56, bh);
  double ts = narrow ? 14 : 18;
  double yt = m + bh + 10 + 0.82 * ts;
  text("Meeting notes", true, kCharcoal, 'L', m, yt, ts);
  text(DateText(day, narrow), true, kLabelBlue, 'R', cw - m, yt, 9);

  const std::vector<cal::Event>& events = byDay[d];
  const DayPlaces& p = PlacesOf(d);
  const double v = narrow ? 9 : 10.5, step = narrow ? 18 : 20;
  double lastRule = H;  // the last writing line of the last block
  for (int j = 0; j < blocks; ++j) {
    const Rect& block = places.Blocks[j];
    const double u = block.Y, h = block.H, a = u + v + 2;
    if (const cal::Event* e = p.block[j] >= 0 ? &events[p.block[j]] : nullptr) {
      std::string heading = timeRange(*e);
      text(heading, true, kLabelBlue, 'L', m, a, v);
      double hw = pdf.StringWidth(heading);
      text(fit(e->Title, true, v, (cw - 2 * m) - (8 + hw)), true, kCharcoal, 'L', m + 8 + hw, a, v);
    } else {
      text("Meeting", true, kFaint, 'L', m, a, v);
      line(kFaint, m + 50, a + 1, cw - m, a + 1, 0.5);
    }
    line(kCharcoal, m, a + 6, cw - m, a + 6, 1);
    ruled(m, cw - m, a + 6, u + h, step);
    lastRule = LastRuled(a + 6, u + h, step);
  }
  const int filled = static_cast<int>(std::ranges::count_if(p.block, [](int i) { return i >= 0; }));
  const int more = static_cast<int>(cal::Meetings(events).size()) - filled;
  if (more > 0) {
    text(fmt::format("{} more meeting(s) this day: see the day page", more), false, kLabelBlue, 'R',
         cw - m, H - 3, 6);
  }
  UnplacedList(d, more > 0, lastRule);
}

void gen::UnplacedList(int d, bool noteDrawn, double lastRule) {
  const DayPlaces& p = PlacesOf(d);
  if (p.unplaced.empty()) return;
  const std::vector<cal::Event>& events = byDay[d];
  // Lines stack upwards from the foot note's baseline through the margin into the unruled strip
  // of the last block, never reaching its last writing line: the user's writing space stays as
  // it is.
  const double size = 6, step = 7, foot = H - 3;
  int free = 0;
  for (double b = foot - (noteDrawn ? step : 0); b - size >= lastRule + 0.5; b -= step) ++free;
  if (free == 0) return;

  std::vector<std::string> lines;
  const int total = static_cast<int>(p.unplaced.size());
  const int listed = total <= free ? total : free - 1;
  for (int k = 0; k < listed; ++k) {
    const cal::Event& e = events[p.unplaced[k]];
    lines.push_back((e.AllDay ? std::string("All day") : ClockTime(e.Start)) + " " + e.Title);
  }
  if (listed < total) lines.push_back(fmt::format("+{} more", total - listed));
  // The first line highest, the last just above the note (or in its place when there is none).
  double b = foot - (noteDrawn ? step : 0) - step * (static_cast<double>(lines.size()) - 1);
  for (const std::string& s : lines) {
    text(fit(s, false, size, cw - 2 * m), false, kLabelBlue, 'R', cw - m, b, size);
    b += step;
  }
}

}  // namespace pdfgen::detail
