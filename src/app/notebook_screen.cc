// The "Notebook & sync" screen: the linked calendars with their sync state, "Sync now" and
// removal, how to link a calendar from a phone, and the year notebook's state and build button.

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "app/web_page.h"
#include "app/web_server.h"
#include "pdfgen/pdfgen.h"
#include "ui/font.h"

namespace app {
namespace {

// "Mar 5, 09:07": when a notebook was installed, in the store's zone.
std::string InstalledAt(const base::Time& t) {
  absl::CivilSecond s = t.Civil();
  return fmt::format("{} {}, {}", std::string(MonthName(s.month())).substr(0, 3), s.day(),
                     ClockTime(t));
}

// Heights of the screen's parts, in units.
constexpr double kListTop = 410;        // the calendar list begins below "CALENDARS"
constexpr double kRowH = 64 + 52 + 16;  // one calendar: its name, its status line and a gap
constexpr double kPagerH = 20 + 84;     // the pager row below a paged list
constexpr double kBoxGap = 40;          // from the list to the linking box
constexpr double kSectionGap = 120;     // from the linking box to the notebook heading's baseline
constexpr double kBuildH = 130;         // the build button
constexpr double kConfirmH = 330;       // the confirmation box that replaces it
constexpr double kStatusBarH = 90;      // the status bar's rule lies this far above the bottom
constexpr double kStatusGap = 20;       // kept clear above that rule

constexpr std::string_view kLockedPrefix = "Changes are locked for ";

// The linking box for `lines` lines. The lines keep their 56-unit pitch, the first baseline 70
// below the box's top; the box ends as far below the last line's descenders (0.24 em) as the
// first line's ascenders (0.76 em) lie below its top, so the text sits in the middle of it.
double LinkBoxHeight(size_t lines) {
  constexpr double kSize = 40, kTop = 14 + 56 - 0.76 * kSize;
  return 14 + 56.0 * static_cast<double>(lines) + 0.24 * kSize + kTop;
}

// The notebook section, relative to its heading's baseline. The drawing and the calendar list's
// room both take their places from here, so a part added to the section moves what follows it
// and shrinks the list's room alike.
struct NbSection {
  std::vector<std::string> desc;  // the description's lines, the first at 10 + 58
  double yb = 0;                  // the year buttons' top
  double ys = 0;                  // the library state's baseline
  double t = 0;                   // the build button's or the confirmation box's top
  double bottom = 0;              // the lowest edge either of them reaches
};

NbSection LayOutNbSection(const ui::Screen& screen, int year) {
  NbSection s;
  s.desc = ui::Wrap(
      screen,
      fmt::format("Puts “Almara {}” in your reMarkable library: a year page, 12 months, and two "
                  "pages for every day (notes, then meeting notes), with your meetings printed on "
                  "each day. Updating it later keeps your handwriting where it is.",
                  year),
      false, 6, 42, screen.W() - 120);
  const double yl = 10 + 58.0 * static_cast<double>(s.desc.size());
  s.yb = yl + 50;
  s.ys = s.yb + 174;
  s.t = s.ys + 150;
  // The room is kept for the taller confirmation box, so opening it never moves the list.
  s.bottom = s.t + std::max(kBuildH, kConfirmH);
  return s;
}

// Which calendars one page of the list shows.
struct ListPages {
  size_t first = 0, shown = 0;  // the calendars [first, first + shown)
  size_t perPage = 0;           // calendars on a full page
  int page = 0, pages = 1;
};

// `n` calendars in `room` units: all of them when they fit, otherwise pages of as many as fit
// beside the pager (at least one), showing page `page` or the last one.
ListPages PageList(size_t n, double room, int page) {
  ListPages l;
  if (n == 0 || static_cast<double>(n) * kRowH <= room) {
    l.shown = l.perPage = n;
    return l;
  }
  l.perPage = static_cast<size_t>(std::max(1.0, std::floor((room - kPagerH) / kRowH)));
  l.pages = static_cast<int>((n + l.perPage - 1) / l.perPage);
  l.page = std::clamp(page, 0, l.pages - 1);
  l.first = static_cast<size_t>(l.page) * l.perPage;
  l.shown = std::min(l.perPage, n - l.first);
  return l;
}

}  // namespace

void App::renderNotebook(ui::Canvas& c) {
  const double wu = c.screen.W(), R = wu - 60, cWu = wu - 120;
  cal::Store& store = *cfg.Store;
  const std::vector<cal::Calendar> cals = store.Calendars();

  // The title, the calendars' heading and "Sync now".
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  c.Text("Notebook & sync", true, ui::Black, ui::kAlignLeft, 60, 280, 76);
  c.Text("CALENDARS", true, ui::Navy, ui::kAlignLeft, 60, 380, 38);
  c.Button("Sync now", !busy.empty() || cals.empty() ? ui::Disabled : ui::Plain, "sync", 0, R - 300,
           310, 300, 96);

  // Everything below the list is laid out first: the list gets the room the linking box and the
  // notebook section leave above the status bar, and pages when the calendars need more. So any
  // number of calendars leaves the build button whole and tappable.
  const std::vector<std::string> lines = LinkLinesLocked();
  const double hb = LinkBoxHeight(lines.size());
  const NbSection below = LayOutNbSection(c.screen, notebook_.nbYear);
  const double room = c.screen.H() - kStatusBarH - kStatusGap - kListTop -
                      (kBoxGap + hb + kSectionGap + below.bottom);
  const ListPages list = PageList(cals.size(), room, notebook_.calPage);
  notebook_.calPage = list.page;

  // The calendars of this page, each with its removal button and the state of its last sync.
  const std::vector<cal::SourceStatus> statuses = store.Status().second;
  const base::Time now = store.Now();
  double y = kListTop;
  for (size_t i = list.first; i < list.first + list.shown; ++i) {
    const int arg = static_cast<int>(i);
    y += 64;
    c.Text(ui::Fit(c.screen, cals[i].Name, true, 48, cWu - 360), true, ui::Black, ui::kAlignLeft,
           60, y, 48);
    if (notebook_.confirmRemove == cals[i].Name) {
      c.Button("Tap to remove", ui::Danger, "calRemove", arg, R - 340, y - 58, 340, 84);
    } else {
      c.Button("Remove", ui::Plain, "calRemove", arg, R - 200, y - 58, 200, 84);
    }
    // The same words the calendar page shows under the calendar.
    const CalendarStatus status = StatusOf(cals[i], statuses, now);
    const ui::Color colour = status.kind == CalendarStatus::kSynced    ? ui::Navy
                             : status.kind == CalendarStatus::kProblem ? ui::Red
                                                                       : ui::NearBlack;
    c.Text(ui::Fit(c.screen, status.text, false, 38, cWu - 360), false, colour, ui::kAlignLeft, 60,
           y + 52, 38);
    y += 52 + 16;
  }
  if (list.pages > 1) {
    // The week screen's pager; the list keeps the height of a full page on every page, so the
    // sections below never move while paging.
    const double p = kListTop + kRowH * static_cast<double>(list.perPage) + 20;
    c.Button("‹ Prev", list.page == 0 ? ui::Disabled : ui::Plain, "calsPrev", 0, 60, p, 220, 84);
    c.Button("Next ›", list.page == list.pages - 1 ? ui::Disabled : ui::Plain, "calsNext", 0,
             R - 220, p, 220, 84);
    c.Text(fmt::format("{} of {}", list.page + 1, list.pages), true, ui::Black, ui::kAlignCenter,
           wu / 2, p + 56, 42);
    y = p + 84;
  }

  // How to link a calendar: the page's addresses and code, or the file to edit.
  const double bt = y + kBoxGap;
  c.Outline(ui::Navy, ui::White, 60, bt, cWu, hb, 16, 3);
  for (size_t k = 1; k <= lines.size(); ++k) {
    const std::string& l = lines[k - 1];
    const bool indented = l.starts_with("  ");
    const bool bold = indented || l.find("Code:") != std::string::npos;
    const bool locked = l.starts_with(kLockedPrefix);
    c.Text(ui::Fit(c.screen, l, bold, 40, cWu - 56), bold,
           locked ? ui::Red : (indented ? ui::Navy : ui::Black), ui::kAlignLeft, 88,
           bt + 14 + 56.0 * static_cast<double>(k), 40);
  }

  // The notebook section and what the notebook is.
  const double e = bt + hb + kSectionGap;
  c.Line(ui::DarkGrey, 60, e - 60, R, e - 60, 2);
  c.Text("ALMARA NOTEBOOK", true, ui::Navy, ui::kAlignLeft, 60, e, 38);
  for (size_t k = 1; k <= below.desc.size(); ++k) {
    c.Text(below.desc[k - 1], false, ui::Black, ui::kAlignLeft, 60,
           e + 10 + 58.0 * static_cast<double>(k), 42);
  }

  // The year to build: this year or next.
  const double yb = e + below.yb;
  const int thisYear = static_cast<int>(today().Civil().year());
  for (int j = 0; j < 2; ++j) {
    const int year = thisYear + j;
    c.Button(std::to_string(year), year == notebook_.nbYear ? ui::Primary : ui::Plain, "nbYear",
             year, 60 + 260 * j, yb, 240, 104);
  }
  // Whether the calendar page may show the handwriting (off unless the user turns it on), beside
  // the years: the row has the room, and the section grows no taller.
  c.Button(std::string("Share notes on the calendar page: ") + (store.ShareNotes() ? "On" : "Off"),
           ui::Plain, "nbShare", 0, 60 + 260 * 2, yb, R - (60 + 260 * 2), 104);

  // Whether the chosen year's notebook is in the library and up to date.
  const double ys = e + below.ys;
  const bool libOK = library_->Available();
  auto [installed, stale] = notebookStale(notebook_.nbYear);
  if (!libOK) {
    c.Text("Library folder not found: this only works on the tablet.", true, ui::Red,
           ui::kAlignLeft, 60, ys, 42);
  } else if (installed) {
    const std::string when = InstalledAt(store.Notebook(notebook_.nbYear)->Updated.In(store.Loc));
    if (stale) {
      c.Text("In your library · meetings changed since " + when, true, ui::Red, ui::kAlignLeft, 60,
             ys, 42);
    } else {
      c.Text("In your library · up to date (" + when + ")", true, ui::Navy, ui::kAlignLeft, 60, ys,
             42);
    }
  } else {
    c.Text("Not in your library yet", true, ui::Black, ui::kAlignLeft, 60, ys, 42);
  }

  // The device the pages are sized for.
  c.Text(
      fmt::format("Sized for the {} · {} pages", cfg.Device.Narrow ? "Paper Pro Move" : "Paper Pro",
                  pdfgen::Pages(notebook_.nbYear)),
      false, ui::NearBlack, ui::kAlignLeft, 60, ys + 90, 40);

  // The build button, or the confirmation that replaces it.
  const double t = e + below.t;
  if (notebook_.nbConfirm) {
    c.Outline(ui::Black, ui::White, 60, t, cWu, kConfirmH, 20, 5);
    std::vector<std::string> warn =
        ui::Wrap(c.screen,
                 "The reMarkable screen restarts for about 10 seconds so the library picks up the "
                 "notebook. This app closes. Nothing else is touched.",
                 false, 3, 42, cWu - 60);
    for (size_t k = 1; k <= warn.size(); ++k) {
      c.Text(warn[k - 1], false, ui::Black, ui::kAlignLeft, 90,
             t + 20 + 58.0 * static_cast<double>(k), 42);
    }
    c.Button("Cancel", ui::Plain, "back-nb", 0, 90, t + 200, 300, 104);
    c.Button("Continue", ui::Primary, "nbGo", 0, R - 30 - 420, t + 200, 420, 104);
  } else {
    c.Button(std::string(installed ? "Update notebook" : "Create notebook") + " & restart screen",
             busy.empty() && libOK ? ui::Primary : ui::Disabled, "nbBuild", 0, 60, t, cWu, kBuildH);
  }

  // The status line.
  statusBar(c);
}

std::vector<std::string> App::LinkLinesLocked() const {
  std::vector<std::string> lines;
  if (!web_.webOn) {
    lines.push_back(
        "To add a calendar, put its private iCal link in data/config.json (see the README).");
    return lines;
  }
  lines.push_back("Add a calendar: on your phone or computer, open");
  // A page bound to one address (a desktop run) is reachable there only.
  std::vector<std::string> addrs =
      web_.webHost.empty()
          ? webAddresses(web_.webPort)
          : std::vector<std::string>{fmt::format("http://{}:{}", web_.webHost, web_.webPort)};
  if (addrs.empty()) lines.push_back("(connect the tablet to Wi-Fi or USB first)");
  for (const std::string& a : addrs) lines.push_back("  " + a);
  lines.push_back("and paste the calendar's private iCal link. Code: " + web_.webCode);
  // Someone typed wrong codes: the person holding the tablet learns why the page refuses them.
  // The page was made before webOn was set, under mu, so it is there whenever webOn is.
  if (webPage_) {
    const absl::Duration left = webPage_->Lockout();
    if (left > absl::ZeroDuration()) {
      const auto minutes = static_cast<int64_t>(std::ceil(absl::ToDoubleMinutes(left)));
      lines.push_back(fmt::format("{}{} min after wrong codes.", kLockedPrefix, minutes));
    }
  }
  return lines;
}

}  // namespace app
