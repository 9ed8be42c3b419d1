// The controller: a tapped region's action runs through one table, after the step every tap
// shares. The actions themselves live with their flow (handle_*.cc).

#include <initializer_list>

#include "app/app.h"
#include "cal/days.h"

namespace app {

namespace {

bool OneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (s == n) return true;
  }
  return false;
}

}  // namespace

void App::setMsg(std::string text, bool isErr) {
  msg = std::move(text);
  msgErr = isErr;
}

void App::reloadEventsLocked() { events = cfg.Store->Events(); }

std::vector<cal::Event> App::dayEvents() const { return cal::OnDay(events, day); }

const absl::flat_hash_map<std::string_view, App::Action>& App::actions() {
  // "back-nb" (the notebook's Cancel) has no entry: clearing nbConfirm in the first step is all
  // it does, as for any name not listed.
  static const auto* table = new absl::flat_hash_map<std::string_view, Action>{
      {"add", &App::onAdd},
      {"allDay", &App::onAllDay},
      {"back", &App::onBack},
      {"calDate", &App::onCalDate},
      {"calNext", &App::onCalNext},
      {"calPrev", &App::onCalPrev},
      {"calRemove", &App::onCalRemove},
      {"calToday", &App::onCalToday},
      {"cancel", &App::onCancel},
      {"dateStep", &App::onDateStep},
      {"delete", &App::onDelete},
      {"edit", &App::onEdit},
      {"exit", &App::onExit},
      {"key", &App::onKey},
      {"len", &App::onLen},
      {"listNext", &App::onListNext},
      {"listPrev", &App::onListPrev},
      {"nbBuild", &App::onNbBuild},
      {"nbGo", &App::onNbGo},
      {"nbYear", &App::onNbYear},
      {"notebook", &App::onNotebook},
      {"open", &App::onOpen},
      {"page", &App::onPage},
      {"pageDay", &App::onPageDay},
      {"pageMeet", &App::onPageMeet},
      {"save", &App::onSave},
      {"scrollDown", &App::onScrollDown},
      {"scrollUp", &App::onScrollUp},
      {"start", &App::onStart},
      {"sync", &App::onSync},
  };
  return *table;
}

void App::handle(const std::string& action, int arg) {
  // A confirmation lives for exactly one following tap, and a move of the day or month lets the
  // page screen choose its scroll position anew.
  if (OneOf(action, {"page", "pageDay", "pageMeet", "calDate", "calNext", "calPrev",
                     "calToday"})) {
    pageView.pageY = -1;
  }
  if (action != "delete") meeting.confirmDelete = false;
  if (action != "calRemove") notebook.confirmRemove.clear();
  if (action != "nbBuild" && action != "nbGo") notebook.nbConfirm = false;

  const auto& table = actions();
  auto it = table.find(action);
  if (it != table.end()) (this->*(it->second))(arg);
}

}  // namespace app
