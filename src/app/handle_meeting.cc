// Actions of one meeting: opening, editing and deleting it, and the editor's draft with its
// typing and saving.

#include <algorithm>

#include "app/app.h"
#include "app/names.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "cal/days.h"
#include "ui/keyboard.h"

namespace app {

void App::onOpen(int arg) {
  std::vector<cal::Event> list = dayEvents();
  if (arg >= 0 && arg < static_cast<int>(list.size())) {
    meeting.detail = list[arg];
    scr = screenDetail;
  }
}

void App::onDelete(int) {
  if (!meeting.confirmDelete) {
    meeting.confirmDelete = true;
    return;
  }
  meeting.confirmDelete = false;
  cal::Store& store = *cfg.Store;
  const cal::Event& e = meeting.detail;
  pinPlaces(cal::DayStart(e.Start, store.Loc));
  base::Status st = store.DeleteLocal(e.ID);
  if (!st) {
    setMsg("Could not delete: " + st.error().message(), true);
  } else {
    setMsg("Deleted “" + e.Title + "”", false);
  }
  reloadEventsLocked();
  scr = screenWeek;
}

void App::onAdd(int) {
  draft.draftID.clear();
  draft.draftTitle.clear();
  draft.draftDay = day;
  draft.draftStart = 540;
  draft.draftLen = 60;
  draft.draftAllDay = false;
  if (day == today()) {
    draft.draftStart =
        std::min((static_cast<int>(cfg.Store->Now().Civil().hour()) + 1) * 60, 1380);
  }
  draft.shift = true;
  scr = screenEdit;
}

void App::onEdit(int) {
  const cal::Event& e = meeting.detail;
  draft.draftID = e.ID;
  draft.draftTitle = e.Title;
  draft.draftDay = cal::DayStart(e.Start, cfg.Store->Loc);
  absl::CivilSecond s = e.Start.Civil();
  draft.draftStart = static_cast<int>(s.hour() * 60 + s.minute());
  draft.draftLen = static_cast<int>(absl::ToInt64Minutes(e.End - e.Start));
  draft.draftAllDay = e.AllDay;
  if (draft.draftAllDay) {
    draft.draftStart = 540;
    draft.draftLen = 60;
  }
  draft.shift = false;
  scr = screenEdit;
}

void App::onCancel(int) { scr = draft.draftID.empty() ? screenWeek : screenDetail; }

void App::onAllDay(int arg) { draft.draftAllDay = arg == 1; }

void App::onDateStep(int arg) { draft.draftDay = cal::AddDays(draft.draftDay, arg); }

void App::onStart(int arg) { draft.draftStart = clamp(draft.draftStart + arg, 0, 1425); }

void App::onLen(int arg) { draft.draftLen = clamp(draft.draftLen + arg, 15, 720); }

void App::onKey(int arg) {
  const auto& labels = ui::KeyLabels();
  if (arg >= 0 && arg < static_cast<int>(labels.size())) key(labels[arg]);
}

void App::onSave(int) { save(); }

void App::key(const std::string& label) {
  std::string& title = draft.draftTitle;
  size_t n = base::CountCodePoints(title);
  if (label == "Shift") {
    draft.shift = !draft.shift;
  } else if (label == "space") {
    if (!title.empty() && title.back() != ' ') title += ' ';
  } else if (label == "Delete") {
    if (n > 0) base::PopCodePoint(title);
    draft.shift = title.empty();
  } else if (label == "Done") {
    save();
  } else {
    if (n > 79) return;
    title += draft.shift ? base::AsciiStrToUpper(label) : label;
    draft.shift = false;
  }
}

void App::save() {
  std::string title(base::StripAsciiWhitespace(draft.draftTitle));
  if (title.empty()) {
    setMsg("Type a title first", true);
    return;
  }
  const DraftState& d = draft;
  cal::Event e;
  e.ID = d.draftID;
  e.Title = title;
  if (d.draftAllDay) {
    e.Start = d.draftDay;
    e.End = cal::AddDays(d.draftDay, 1);
    e.AllDay = true;
  } else {
    absl::CivilDay cd = d.draftDay.Day();
    e.Start = base::Time::FromCivil(absl::CivilSecond(cd.year(), cd.month(), cd.day(),
                                                      d.draftStart / 60, d.draftStart % 60, 0),
                                    d.draftDay.zone());
    e.End = e.Start + absl::Minutes(d.draftLen);
  }
  pinPlaces(d.draftDay);
  // An edited meeting may be moving away from its day: that day's places are fixed too.
  if (!d.draftID.empty()) pinPlaces(cal::DayStart(meeting.detail.Start, cfg.Store->Loc));
  base::Status st = cfg.Store->SaveLocal(e);
  if (!st) {
    setMsg("Could not save: " + st.error().message(), true);
    return;
  }
  reloadEventsLocked();
  day = d.draftDay;
  listPage = 0;
  scr = screenWeek;
  base::Time m = FirstOfMonth(d.draftDay);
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
