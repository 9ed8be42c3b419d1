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

// Turns taps on a meeting, the editor and its keyboard into changes of the draft or of the screen,
// and sends changes to the store. Add and Edit fill the draft that renderEdit shows and save()
// turns into an event. Delete and save() first pin the places of the affected days, then hand the
// store write to WriteAfterAction. FinishWrite runs that write with mu released, then runs the
// follow-up with mu held, which reloads events and sets the message.
void App::OnOpen(int arg) {
  std::vector<cal::Event> list = dayEvents();
  // The argument is an index into the current day's list; an index outside it does nothing.
  if (arg >= 0 && arg < static_cast<int>(list.size())) {
    meeting_.detail = list[arg];
    scr = screenDetail;
  }
}

void App::OnDelete(int) {
  // The first tap only arms the confirmation. handle() clears it for any other action, so only two
  // Delete taps in a row delete.
  if (!meeting_.confirmDelete) {
    meeting_.confirmDelete = true;
    return;
  }
  meeting_.confirmDelete = false;
  cal::Store& store = *cfg.Store;
  const cal::Event& e = meeting_.detail;
  pinPlaces(cal::DayStart(e.Start, store.Loc));
  // The write goes to the store by ID. Success or not, the week screen shows next with the
  // reloaded events and a message.
  WriteAfterAction([&store, id = e.ID] { return store.DeleteLocal(id); },
                   [this, title = e.Title](const base::Status& st)
                       ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
                         if (!st) {
                           setMsg("Could not delete: " + st.error().message(), true);
                         } else {
                           setMsg("Deleted “" + title + "”", false);
                         }
                         ReloadEventsLocked();
                         scr = screenWeek;
                       });
}

void App::OnAdd(int) {
  draft_.draftID.clear();
  draft_.draftTitle.clear();
  draft_.draftDay = day;
  // 540 is 9:00 and 60 is one hour, the defaults for a day other than today.
  draft_.draftStart = 540;
  draft_.draftLen = 60;
  draft_.draftAllDay = false;
  if (day == today()) {
    // On today the start is the next full hour, capped at 23:00: at 14:20 it is 900, 15:00, and at
    // 23:10 the 1440 becomes 1380.
    draft_.draftStart =
        std::min((static_cast<int>(cfg.Store->Now().Civil().hour()) + 1) * 60, 1380);
  }
  draft_.shift = true;
  scr = screenEdit;
}

void App::OnEdit(int) {
  const cal::Event& e = meeting_.detail;
  draft_.draftID = e.ID;
  draft_.draftTitle = e.Title;
  draft_.draftDay = cal::DayStart(e.Start, cfg.Store->Loc);
  absl::CivilSecond s = e.Start.Civil();
  draft_.draftStart = static_cast<int>(s.hour() * 60 + s.minute());
  draft_.draftLen = static_cast<int>(absl::ToInt64Minutes(e.End - e.Start));
  draft_.draftAllDay = e.AllDay;
  // An all-day meeting's own times say nothing about a clock time, so switching it to timed starts
  // from 9:00 for one hour.
  if (draft_.draftAllDay) {
    draft_.draftStart = 540;
    draft_.draftLen = 60;
  }
  draft_.shift = false;
  scr = screenEdit;
}

// A new draft came from the week screen and an edited one from the detail screen, so Cancel
// returns there.
void App::OnCancel(int) { scr = draft_.draftID.empty() ? screenWeek : screenDetail; }

void App::OnAllDay(int arg) { draft_.draftAllDay = arg == 1; }

void App::OnDateStep(int arg) { draft_.draftDay = cal::AddDays(draft_.draftDay, arg); }

// Start stays within the day, 0 to 1425 (23:45); length stays from 15 minutes to 12 hours.
void App::OnStart(int arg) { draft_.draftStart = clamp(draft_.draftStart + arg, 0, 1425); }

void App::OnLen(int arg) { draft_.draftLen = clamp(draft_.draftLen + arg, 15, 720); }

void App::OnKey(int arg) {
  const auto& labels = ui::KeyLabels();
  if (arg >= 0 && arg < static_cast<int>(labels.size())) key(labels[arg]);
}

void App::OnSave(int) { save(); }

void App::key(const std::string& label) {
  std::string& title = draft_.draftTitle;
  size_t n = base::CountCodePoints(title);
  if (label == "Shift") {
    draft_.shift = !draft_.shift;
  } else if (label == "space") {
    // No leading space, and no two spaces in a row.
    if (!title.empty() && title.back() != ' ') title += ' ';
  } else if (label == "Delete") {
    if (n > 0) base::PopCodePoint(title);
    // After Delete, an empty title starts with a capital again.
    draft_.shift = title.empty();
  } else if (label == "Done") {
    save();
  } else {
    // Titles stop at 80 code points; Shift, space, Delete and Done still work at the limit.
    if (n > 79) return;
    // Shift applies to one letter and then turns off.
    title += draft_.shift ? base::AsciiStrToUpper(label) : label;
    draft_.shift = false;
  }
}

void App::save() {
  std::string title(base::StripAsciiWhitespace(draft_.draftTitle));
  if (title.empty()) {
    setMsg("Type a title first", true);
    return;
  }
  const DraftState& d = draft_;
  cal::Event e;
  e.ID = d.draftID;
  e.Title = title;
  // An all-day meeting runs from the draft day's start to the next day's start, an End that
  // renderDetail reads as exclusive.
  if (d.draftAllDay) {
    e.Start = d.draftDay;
    e.End = cal::AddDays(d.draftDay, 1);
    e.AllDay = true;
  } else {
    absl::CivilDay cd = d.draftDay.Day();
    // Built from the civil time in the draft day's own zone, so 600 gives 10:00 on that day.
    e.Start = base::Time::FromCivil(
        absl::CivilSecond(cd.year(), cd.month(), cd.day(), d.draftStart / 60, d.draftStart % 60, 0),
        d.draftDay.Zone());
    e.End = e.Start + absl::Minutes(d.draftLen);
  }
  // Pins the day the meeting goes to; for an edit, the block below also pins the day it came from.
  pinPlaces(d.draftDay);
  // An edited meeting may be moving away from its day: that day's places are fixed too.
  if (!d.draftID.empty()) pinPlaces(cal::DayStart(meeting_.detail.Start, cfg.Store->Loc));
  WriteAfterAction([store = cfg.Store, e] { return store->SaveLocal(e); },
                   [this, title, draftDay = d.draftDay](const base::Status& st)
                       ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
                         if (!st) {  // the editor stays open with the draft
                           setMsg("Could not save: " + st.error().message(), true);
                           return;
                         }
                         ReloadEventsLocked();
                         // The week opens on the saved meeting's day, at the first page of its
                         // list.
                         day = draftDay;
                         listPage = 0;
                         scr = screenWeek;
                         base::Time m = FirstOfMonth(draftDay);
                         // The month grid moves only when the meeting's month is more than one
                         // month from the grid's month: with March shown, May moves it and April
                         // does not.
                         if (m < FirstOfMonth(calMonth, -1) || m > FirstOfMonth(calMonth, 1)) {
                           calMonth = m;
                         }
                         setMsg("Saved “" + title + "”", false);
                       });
}

void App::pinPlaces(const base::Time& d) {
  // Rows of the day page, then meeting-notes blocks, as they stand now. Until page ink can be
  // read, no slot counts as written on, so only the stored assignment is kept.
  cal::Store& store = *cfg.Store;
  // While the cached feeds load, the day's list lacks their meetings: nothing is pinned then.
  if (events->Partial()) return;
  // The day's list, cut to the device's row count and its notes blocks, gives the assignment the
  // store keeps for that day.
  std::vector<cal::Event> list = cal::OnDay(events, d);
  store.Slots(d, "rows", list, static_cast<int>(pdfgen::Places(cfg.Device).Rows.size()), nullptr);
  store.MeetingBlocks(d, cal::Meetings(list), pdfgen::Blocks(cfg.Device), nullptr);
  // Written after the frame that follows the action (SaveSlots), with mu released.
}

}  // namespace app
