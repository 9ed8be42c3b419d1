// The "Notebook & sync" screen: the linked calendars with their sync state, "Sync now" and
// removal, how to link a calendar from a phone, and the year notebook's state and build button.

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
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

  // The calendars, each with its removal button and the state of its last sync.
  const std::vector<cal::SourceStatus> statuses = store.Status().second;
  const base::Time now = store.Now();
  double y = 410;
  for (size_t i = 0; i < cals.size(); ++i) {
    const int arg = static_cast<int>(i);
    y += 64;
    c.Text(ui::Fit(c.screen, cals[i].Name, true, 48, cWu - 360), true, ui::Black, ui::kAlignLeft,
           60, y, 48);
    if (notebook_.confirmRemove == cals[i].Name) {
      c.Button("Tap to remove", ui::Danger, "calRemove", arg, R - 340, y - 58, 340, 84);
    } else {
      c.Button("Remove", ui::Plain, "calRemove", arg, R - 200, y - 58, 200, 84);
    }
    std::string line = "Not synced yet";
    ui::Color colour = ui::NearBlack;
    for (const cal::SourceStatus& s : statuses) {  // the last entry of the name counts
      if (s.Name != cals[i].Name) continue;
      if (s.OK) {
        line = fmt::format("{} events · synced {}", s.Events, ago(s.When, now));
        colour = ui::Navy;
      } else {
        line = "Problem: " + s.Error;
        colour = ui::Red;
      }
    }
    c.Text(ui::Fit(c.screen, line, false, 38, cWu - 360), false, colour, ui::kAlignLeft, 60, y + 52,
           38);
    y += 52 + 16;
  }

  // How to link a calendar: the page's addresses and code, or the file to edit.
  std::vector<std::string> lines;
  if (web_.webOn) {
    lines.push_back("Add a calendar: on your phone or computer, open");
    // A page bound to one address (a desktop run) is reachable there only.
    std::vector<std::string> addrs =
        web_.webHost.empty()
            ? webAddresses(web_.webPort)
            : std::vector<std::string>{fmt::format("http://{}:{}", web_.webHost, web_.webPort)};
    if (addrs.empty()) lines.push_back("(connect the tablet to Wi-Fi or USB first)");
    for (const std::string& a : addrs) lines.push_back("  " + a);
    lines.push_back("and paste the calendar's private iCal link. Code: " + web_.webCode);
  } else {
    lines.push_back(
        "To add a calendar, put its private iCal link in data/config.json (see the README).");
  }
  const double bt = y + 40, hb = 30 + 56.0 * static_cast<double>(lines.size());
  c.Outline(ui::Navy, ui::White, 60, bt, cWu, hb, 16, 3);
  for (size_t k = 1; k <= lines.size(); ++k) {
    const std::string& l = lines[k - 1];
    const bool indented = l.starts_with("  ");
    const bool bold = indented || l.find("Code:") != std::string::npos;
    c.Text(ui::Fit(c.screen, l, bold, 40, cWu - 56), bold, indented ? ui::Navy : ui::Black,
           ui::kAlignLeft, 88, bt + 14 + 56.0 * static_cast<double>(k), 40);
  }

  // The notebook section and what the notebook is.
  const double e = bt + hb + 10 + 110;
  c.Line(ui::DarkGrey, 60, e - 60, R, e - 60, 2);
  c.Text("ALMARA NOTEBOOK", true, ui::Navy, ui::kAlignLeft, 60, e, 38);
  std::vector<std::string> desc = ui::Wrap(
      c.screen,
      fmt::format("Puts “Almara {}” in your reMarkable library: a year page, 12 months, and two "
                  "pages for every day (notes, then meeting notes), with your meetings printed on "
                  "each day. Updating it later keeps your handwriting where it is.",
                  notebook_.nbYear),
      false, 6, 42, cWu);
  double yl = e + 10;
  for (size_t k = 1; k <= desc.size(); ++k) {
    yl = e + 10 + 58.0 * static_cast<double>(k);
    c.Text(desc[k - 1], false, ui::Black, ui::kAlignLeft, 60, yl, 42);
  }

  // The year to build: this year or next.
  const double yb = yl + 50;
  const int thisYear = static_cast<int>(today().Civil().year());
  for (int j = 0; j < 2; ++j) {
    const int year = thisYear + j;
    c.Button(std::to_string(year), year == notebook_.nbYear ? ui::Primary : ui::Plain, "nbYear",
             year, 60 + 260 * j, yb, 240, 104);
  }

  // Whether the chosen year's notebook is in the library and up to date.
  const double ys = yb + 174;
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
  const double t = ys + 150;
  if (notebook_.nbConfirm) {
    c.Outline(ui::Black, ui::White, 60, t, cWu, 330, 20, 5);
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
             busy.empty() && libOK ? ui::Primary : ui::Disabled, "nbBuild", 0, 60, t, cWu, 130);
  }
  // Whether the calendar page may show the handwriting; off unless the user turns it on.
  c.Button(std::string("Share notes on the calendar page: ") + (store.ShareNotes() ? "On" : "Off"),
           ui::Plain, "nbShare", 0, 60, t + (notebook_.nbConfirm ? 330 : 130) + 30, cWu, 96);

  // The status line.
  statusBar(c);
}

}  // namespace app
