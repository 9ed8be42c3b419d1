// Actions of the notebook screen: the year, the build with its confirmation, and removing a
// linked calendar.

#include "app/app.h"

namespace app {

void App::onNotebook(int) {
  scr = screenNotebook;
  notebook.nbYear = static_cast<int>(day.Civil().year());
}

void App::onNbBuild(int) { notebook.nbConfirm = true; }

void App::onNbGo(int) {
  notebook.nbConfirm = false;
  const int year = notebook.nbYear;
  runBackgroundLocked([this, year] { buildNotebook(year); });
}

void App::onNbYear(int arg) { notebook.nbYear = arg; }

void App::onCalRemove(int arg) {
  cal::Store& store = *cfg.Store;
  std::vector<cal::Calendar> cals = store.Calendars();
  if (arg < 0 || arg >= static_cast<int>(cals.size())) return;
  std::string name = cals[arg].Name;
  if (notebook.confirmRemove != name) {
    notebook.confirmRemove = name;
    return;
  }
  notebook.confirmRemove.clear();
  // By name, inside the store's edit: the web page may have changed the list since this frame.
  (void)store.EditCalendars([&](std::vector<cal::Calendar>& list) {
    return std::erase_if(list, [&](const cal::Calendar& c) { return c.Name == name; }) > 0;
  });
  reloadEventsLocked();
  setMsg("Removed calendar " + name, false);
}

}  // namespace app
