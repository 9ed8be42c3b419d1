// The controller: every tapped region's action, and the editor's typing and saving.

#include <cctype>

#include "app/app.h"
#include "app/names.h"
#include "cal/days.h"
#include "ui/keyboard.h"

namespace app {

namespace {

bool OneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (s == n) return true;
  }
  return false;
}

// Number of UTF-8 code points.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void PopCodePoint(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

}  // namespace

void App::setMsg(std::string text, bool isErr) {
  msg = std::move(text);
  msgErr = isErr;
}

void App::reloadEventsLocked() { events = cfg.Store->Events(); }

std::vector<cal::Event> App::dayEvents() const { return cal::OnDay(events, day); }

void App::handle(const std::string& action, int arg) {
  if (OneOf(action, {"page", "pageDay", "pageMeet", "calDate", "calNext", "calPrev",
                     "calToday"})) {
    pageY = -1;
  }
  if (action != "delete") confirmDelete = false;
  if (action != "calRemove") confirmRemove.clear();
  if (action != "nbBuild" && action != "nbGo") nbConfirm = false;

  cal::Store& store = *cfg.Store;
  if (action == "add") {
    draftID.clear();
    draftTitle.clear();
    draftDay = day;
    draftStart = 540;
    draftLen = 60;
    draftAllDay = false;
    if (day == today()) {
      draftStart = std::min((static_cast<int>(store.Now().Civil().hour()) + 1) * 60, 1380);
    }
    shift = true;
    scr = screenEdit;
  } else if (action == "allDay") {
    draftAllDay = arg == 1;
  } else if (action == "back") {
    scr = screenWeek;
  } else if (action == "calDate") {
    int y = arg / 10000, m = arg / 100 % 100, d = arg % 100;
    day = base::Time::FromCivil(absl::CivilSecond(absl::CivilDay(y, m, d)), store.Loc);
    listPage = 0;
  } else if (action == "calNext") {
    calMonth = FirstOfMonth(calMonth, 1);
  } else if (action == "calPrev") {
    calMonth = FirstOfMonth(calMonth, -1);
  } else if (action == "calRemove") {
    std::vector<cal::Calendar> cals = store.Calendars();
    if (arg < 0 || arg >= static_cast<int>(cals.size())) return;
    std::string name = cals[arg].Name;
    if (confirmRemove != name) {
      confirmRemove = name;
      return;
    }
    confirmRemove.clear();
    // By name, inside the store's edit: the web page may have changed the list since this frame.
    (void)store.EditCalendars([&](std::vector<cal::Calendar>& list) {
      return std::erase_if(list, [&](const cal::Calendar& c) { return c.Name == name; }) > 0;
    });
    reloadEventsLocked();
    setMsg("Removed calendar " + name, false);
  } else if (action == "calToday") {
    base::Time t = today();
    calMonth = FirstOfMonth(t);
    day = t;
  } else if (action == "cancel") {
    scr = draftID.empty() ? screenWeek : screenDetail;
  } else if (action == "dateStep") {
    draftDay = cal::AddDays(draftDay, arg);
  } else if (action == "delete") {
    if (!confirmDelete) {
      confirmDelete = true;
      return;
    }
    confirmDelete = false;
    pinPlaces(cal::DayStart(detail.Start, store.Loc));
    base::Status st = store.DeleteLocal(detail.ID);
    if (!st) {
      setMsg("Could not delete: " + st.error().message(), true);
    } else {
      setMsg("Deleted “" + detail.Title + "”", false);
    }
    reloadEventsLocked();
    scr = screenWeek;
  } else if (action == "edit") {
    draftID = detail.ID;
    draftTitle = detail.Title;
    draftDay = cal::DayStart(detail.Start, store.Loc);
    absl::CivilSecond s = detail.Start.Civil();
    draftStart = static_cast<int>(s.hour() * 60 + s.minute());
    draftLen = static_cast<int>(absl::ToInt64Minutes(detail.End - detail.Start));
    draftAllDay = detail.AllDay;
    if (draftAllDay) {
      draftStart = 540;
      draftLen = 60;
    }
    shift = false;
    scr = screenEdit;
  } else if (action == "exit") {
    if (cfg.OnExit) cfg.OnExit();
  } else if (action == "key") {
    const auto& labels = ui::KeyLabels();
    if (arg >= 0 && arg < static_cast<int>(labels.size())) key(labels[arg]);
  } else if (action == "len") {
    draftLen = clamp(draftLen + arg, 15, 720);
  } else if (action == "listNext") {
    ++listPage;
  } else if (action == "listPrev") {
    if (listPage >= 1) --listPage;
  } else if (action == "nbBuild") {
    nbConfirm = true;
  } else if (action == "nbGo") {
    nbConfirm = false;
    const int year = nbYear;
    runBackgroundLocked([this, year] { buildNotebook(year); });
  } else if (action == "nbYear") {
    nbYear = arg;
  } else if (action == "notebook") {
    scr = screenNotebook;
    nbYear = static_cast<int>(day.Civil().year());
  } else if (action == "open") {
    std::vector<cal::Event> list = dayEvents();
    if (arg >= 0 && arg < static_cast<int>(list.size())) {
      detail = list[arg];
      scr = screenDetail;
    }
  } else if (action == "page") {
    scr = screenPage;
    pageMeet = false;
    calMonth = FirstOfMonth(day);
  } else if (action == "pageDay") {
    pageMeet = false;
  } else if (action == "pageMeet") {
    pageMeet = true;
  } else if (action == "save") {
    save();
  } else if (action == "scrollDown") {
    pageY = pageYShown + 0.6 * pageVis;
  } else if (action == "scrollUp") {
    pageY = std::max(0.0, pageYShown - 0.6 * pageVis);
  } else if (action == "start") {
    draftStart = clamp(draftStart + arg, 0, 1425);
  } else if (action == "sync") {
    startSyncLocked();
  }
}

void App::key(const std::string& label) {
  size_t n = CodePoints(draftTitle);
  if (label == "Shift") {
    shift = !shift;
  } else if (label == "space") {
    if (!draftTitle.empty() && draftTitle.back() != ' ') draftTitle += ' ';
  } else if (label == "Delete") {
    if (n > 0) PopCodePoint(draftTitle);
    shift = draftTitle.empty();
  } else if (label == "Done") {
    save();
  } else {
    if (n > 79) return;
    std::string add = label;
    if (shift) {
      for (char& ch : add) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    draftTitle += add;
    shift = false;
  }
}

void App::save() {
  std::string title = Trim(draftTitle);
  if (title.empty()) {
    setMsg("Type a title first", true);
    return;
  }
  cal::Event e;
  e.ID = draftID;
  e.Title = title;
  if (draftAllDay) {
    e.Start = draftDay;
    e.End = cal::AddDays(draftDay, 1);
    e.AllDay = true;
  } else {
    absl::CivilDay d = draftDay.Day();
    e.Start = base::Time::FromCivil(
        absl::CivilSecond(d.year(), d.month(), d.day(), draftStart / 60, draftStart % 60, 0),
        draftDay.zone());
    e.End = e.Start + absl::Minutes(draftLen);
  }
  pinPlaces(draftDay);
  if (!draftID.empty()) pinPlaces(cal::DayStart(detail.Start, cfg.Store->Loc));
  base::Status st = cfg.Store->SaveLocal(e);
  if (!st) {
    setMsg("Could not save: " + st.error().message(), true);
    return;
  }
  reloadEventsLocked();
  day = draftDay;
  listPage = 0;
  scr = screenWeek;
  base::Time m = FirstOfMonth(draftDay);
  if (m < FirstOfMonth(calMonth, -1) || m > FirstOfMonth(calMonth, 1)) calMonth = m;
  setMsg("Saved “" + title + "”", false);
}

void App::pinPlaces(const base::Time& d) {
  // Rows of the day page, then meeting-notes blocks, as they stand now. Until page ink can be
  // read, no slot counts as written on, so only the stored assignment is kept.
  cal::Store& store = *cfg.Store;
  std::vector<cal::Event> list = cal::OnDay(events, d);
  auto [regions, blocks] = pdfgen::Layout(cfg.Device);
  store.Slots(d, "rows", list, regions.Rows, nullptr);
  store.MeetingBlocks(d, cal::Meetings(list), pdfgen::Blocks(cfg.Device), nullptr);
  (void)store.SaveBlocks();
}

}  // namespace app
