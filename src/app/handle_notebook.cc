// Actions of the notebook screen: the year, the build with its confirmation, and removing a
// linked calendar.

#include "app/app.h"

namespace app {

void App::OnNotebook(int) {
  scr = screenNotebook;
  notebook_.nbYear = static_cast<int>(day.Civil().year());
  notebook_.calPage = 0;  // the list opens on its first calendars
}

void App::OnNbBuild(int) { notebook_.nbConfirm = true; }

void App::OnNbGo(int) {
  notebook_.nbConfirm = false;
  const int year = notebook_.nbYear;
  RunBackgroundLocked([this, year] { buildNotebook(year); });
}

void App::OnNbYear(int arg) { notebook_.nbYear = arg; }

// The page is kept within the list's pages when the screen is drawn.
void App::OnCalsNext(int) { ++notebook_.calPage; }

void App::OnCalsPrev(int) {
  if (notebook_.calPage >= 1) --notebook_.calPage;
}

void App::OnCalRemove(int arg) {
  cal::Store& store = *cfg.Store;
  std::vector<cal::Calendar> cals = store.Calendars();
  if (arg < 0 || arg >= static_cast<int>(cals.size())) return;
  std::string name = cals[arg].Name;
  if (notebook_.confirmRemove != name) {
    notebook_.confirmRemove = name;
    return;
  }
  notebook_.confirmRemove.clear();
  // By name, inside the store's edit: the web page may have changed the list since this frame.
  WriteAfterAction(
      [&store, name] {
        return store.EditCalendars([&](std::vector<cal::Calendar>& list) {
          return std::erase_if(list, [&](const cal::Calendar& c) { return c.Name == name; }) > 0;
        });
      },
      [this, name](const base::Status& st) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
        if (!st) {
          // Nothing changed: the calendar is still linked, here and at the next start.
          setMsg("Could not remove " + name + ": " + st.error().message(), true);
          return;
        }
        ReloadEventsLocked();
        // This line replaces a sync problem line, whichever calendars it named.
        setMsg("Removed calendar " + name, false);
      });
}

}  // namespace app
