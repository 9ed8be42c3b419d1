// The home screen: main buttons, month grid, the selected day's meetings with paging, the notes
// panel and the status bar.

#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "cal/days.h"
#include "ui/font.h"

namespace app {

// Under a minute gives "just now"; a time in the future, with a negative d, does too. Under an
// hour gives whole minutes, so 90 s becomes "1 min ago". Under a day gives the clock time;
// anything older gives a three-letter month and the day, such as "Mar 5".
std::string ago(const base::Time& t, const base::Time& now) {
  absl::Duration d = now - t;
  if (d < absl::Minutes(1)) return "just now";
  if (d < absl::Hours(1)) return fmt::format("{} min ago", absl::ToInt64Minutes(d));
  if (d < absl::Hours(24)) return "at " + ClockTime(t);
  absl::CivilDay day = t.Day();
  return fmt::format("{} {}", std::string(MonthName(day.month())).substr(0, 3), day.day());
}

// Returns {installed, stale}. Installed needs both a stored notebook for the year and its UUID
// present in the library.
std::pair<bool, bool> App::notebookStale(int year) const {
  std::optional<cal::Notebook> nb = cfg.Store->Notebook(year);
  if (!nb || !library_->Present(nb->UUID)) return {false, false};
  base::Time t = today();
  // For the current year, a notebook last updated on a day other than today counts as stale
  // whatever its hash.
  if (nb->Updated.In(cfg.Store->Loc).Day() != t.Day() && year == t.Civil().year()) {
    return {true, true};
  }
  // Meetings still loading cannot tell whether the notebook is behind them.
  if (events->Partial()) return {true, false};
  // Otherwise the notebook is stale when its stored hash differs from the fingerprint of the
  // year's meetings.
  return {true, nb->Hash != events->Fingerprint(year)};
}

void App::renderWeek(ui::Canvas& c) {
  const double W = c.screen.W(), H = c.screen.H(), R = W - 60;
  if (!cfg.Device.Narrow) calNav(c, 60);

  double x = R - 150;
  c.Button("Exit", ui::Plain, "exit", 0, x, 36, 150, 92);
  x -= 16 + 250;
  c.Button("Notebook", ui::Plain, "notebook", 0, x, 36, 250, 92);
  x -= 16 + 160;
  // Sync stays disabled while a busy message is showing.
  c.Button("Sync", busy.empty() ? ui::Plain : ui::Disabled, "sync", 0, x, 36, 160, 92);

  double g = monthGrid(c, cfg.Device.Narrow ? 148 : 150);
  g += 66;
  c.Text(LongDate(day), true, ui::Black, ui::kAlignLeft, 60, g, 50);
  c.Button("+ Add", ui::Primary, "add", 0, R - 210, g - 62, 210, 84);
  c.Line(ui::Black, 60, g + 26, R, g + 26, 3);

  std::vector<cal::Event> list = dayEvents();
  const int count = static_cast<int>(list.size());
  g += 30;
  // Rows that fit in 42% of the space left, at 124 px each, but never fewer than 2, so paging
  // still leaves a row. For example, H=1872 and g=1000 give 0.42*772/124 ≈ 2.6, which makes 2.
  int h = std::max(2, static_cast<int>(std::floor(0.42 * (H - 100 - g) / 124)));
  const bool paged = count > h;
  // When the list pages, one row is given up to make room for the Prev/Next bar.
  const int n = paged ? h - 1 : h;
  if (count == 0) {
    c.Text("No meetings. Tap “+ Add” to create one.", false, ui::NearBlack, ui::kAlignLeft, 60,
           g + 76, 40);
  }
  // Pages are rounded up, and an empty list still has 1. For example, 5 meetings at n=2 make 3
  // pages.
  const int pages = std::max(1, (count + n - 1) / n);
  // Pulls the page back into range when the list has shrunk.
  if (listPage >= pages) listPage = pages - 1;

  for (int j = 0; j < n; ++j) {
    int i = j + n * listPage;
    if (i >= count) break;
    const cal::Event& e = list[i];
    double o = g + 124 * j;
    if (e.AllDay) {
      c.Text("ALL DAY", true, ui::Navy, ui::kAlignLeft, 60, o + 70, 30);
    } else {
      c.Text(ClockTime(e.Start), true, ui::Black, ui::kAlignLeft, 60, o + 56, 44);
      c.Text(ClockTime(e.End), false, ui::NearBlack, ui::kAlignLeft, 60, o + 98, 32);
    }
    c.Text(ui::Fit(c.screen, e.Title, false, 46, R - 320), false, ui::Black, ui::kAlignLeft, 250,
           o + 58, 46);
    std::string second = e.Source;
    if (!e.Location.empty()) second += " · " + e.Location;
    c.Text(ui::Fit(c.screen, second, false, 32, R - 320), false, ui::Navy, ui::kAlignLeft, 250,
           o + 100, 32);
    c.Text("›", true, ui::Navy, ui::kAlignRight, R, o + 76, 60);
    c.Line(ui::DarkGrey, 60, o + 124, R, o + 124, 2);
    // The tap carries i, the index into the whole day's list, not the row on screen.
    c.Tap("open", i, 60, o, W - 120, 124);
  }

  if (paged) {
    double p = g + 124 * n + 20;
    c.Button("‹ Prev", listPage == 0 ? ui::Disabled : ui::Plain, "listPrev", 0, 60, p, 220, 84);
    c.Button("Next ›", listPage == pages - 1 ? ui::Disabled : ui::Plain, "listNext", 0, R - 220, p,
             220, 84);
    c.Text(fmt::format("{} of {}", listPage + 1, pages), true, ui::Black, ui::kAlignCenter, W / 2,
           p + 56, 42);
  }

  // At least one row's height is reserved, so the empty-list message keeps its place. The paging
  // bar adds 104 px, the 20 px gap plus the 84 px buttons.
  int k = std::max(1, std::min(n, count));
  double q = g + 124 * k + (paged ? 104 : 0);
  notesPanel(c, 60, q + 36, W - 120, H - 100 - q - 50);
  statusBar(c);
}

std::string App::StatusSummary() const {
  std::vector<std::string> parts;
  size_t linked = cfg.Store->Calendars().size();
  base::Time last = cfg.Store->Status().first;
  if (linked == 0) {
    parts.push_back("No calendars linked");
  } else if (!last.IsZero()) {
    parts.push_back("Synced " + ago(last, cfg.Store->Now()));
  } else {
    parts.push_back(fmt::format("{} calendar(s), not synced yet", linked));
  }
  // The year comes from the selected day, not from today.
  auto [installed, stale] = notebookStale(static_cast<int>(day.Civil().year()));
  if (installed) parts.push_back(stale ? "notebook needs an update" : "notebook up to date");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? " · " : "") + parts[i];
  return text;
}

void App::statusBar(ui::Canvas& c) {
  const double W = c.screen.W(), H = c.screen.H();
  c.Line(ui::DarkGrey, 60, H - 90, W - 60, H - 90, 2);
  // A busy message wins over msg, and msg wins over the summary.
  if (!busy.empty()) {
    c.Text(busy, true, ui::Navy, ui::kAlignLeft, 60, H - 38, 34);
    return;
  }
  if (!msg.empty()) {
    c.Text(ui::Fit(c.screen, msg, true, 34, W - 120), true, msgErr ? ui::Red : ui::Black,
           ui::kAlignLeft, 60, H - 38, 34);
    return;
  }
  std::string text = StatusSummary();
  c.Text(ui::Fit(c.screen, text, false, 34, W - 120), false, ui::Black, ui::kAlignLeft, 60, H - 38,
         34);
}

}  // namespace app
