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

void App::WriteAfterAction(std::function<base::Status()> write,
                           std::function<void(const base::Status&)> after) {
  pendingWrite_ = PendingWrite{std::move(write), std::move(after)};
}

void App::FinishWrite() {
  std::optional<PendingWrite> w;
  {
    absl::MutexLock lock(&mu);
    w.swap(pendingWrite_);
  }
  if (!w) return;
  const base::Status st = w->write();
  absl::MutexLock lock(&mu);
  w->after(st);
}

void App::ReloadEventsLocked() { AdoptLocked(cfg.Store->Snapshot()); }

void App::AdoptLocked(cal::SnapshotPtr s) {
  if (events && s->Version() <= events->Version()) return;
  const bool wasPartial = events && events->Partial();
  events = std::move(s);
  if (wasPartial != events->Partial()) RefreshBusyLocked();
}

std::vector<cal::Event> App::dayEvents() const { return events->OnDay(day); }

const absl::flat_hash_map<std::string_view, App::Action>& App::Actions() {
  // "back-nb" (the notebook's Cancel) has no entry: clearing nbConfirm in the first step is all
  // it does, as for any name not listed.
  static const auto* table = new absl::flat_hash_map<std::string_view, Action>{
      {"add", &App::OnAdd},
      {"allDay", &App::OnAllDay},
      {"back", &App::OnBack},
      {"calDate", &App::OnCalDate},
      {"calNext", &App::OnCalNext},
      {"calPrev", &App::OnCalPrev},
      {"calRemove", &App::OnCalRemove},
      {"calsNext", &App::OnCalsNext},
      {"calsPrev", &App::OnCalsPrev},
      {"calToday", &App::OnCalToday},
      {"cancel", &App::OnCancel},
      {"dateStep", &App::OnDateStep},
      {"delete", &App::OnDelete},
      {"edit", &App::OnEdit},
      {"exit", &App::OnExit},
      {"key", &App::OnKey},
      {"len", &App::OnLen},
      {"listNext", &App::OnListNext},
      {"listPrev", &App::OnListPrev},
      {"nbBuild", &App::OnNbBuild},
      {"nbGo", &App::OnNbGo},
      {"nbShare", &App::OnNbShare},
      {"nbYear", &App::OnNbYear},
      {"notebook", &App::OnNotebook},
      {"open", &App::OnOpen},
      {"page", &App::OnPage},
      {"pageDay", &App::OnPageDay},
      {"pageMeet", &App::OnPageMeet},
      {"save", &App::OnSave},
      {"scrollDown", &App::OnScrollDown},
      {"scrollUp", &App::OnScrollUp},
      {"start", &App::OnStart},
      {"sync", &App::OnSync},
  };
  return *table;
}

void App::handle(const std::string& action, int arg) {
  // A confirmation lives for exactly one following tap, and a move of the day or month lets the
  // page screen choose its scroll position anew.
  if (OneOf(action, {"page", "pageDay", "pageMeet", "calDate", "calNext", "calPrev", "calToday"})) {
    pageView_.pageY = -1;
  }
  if (action != "delete") meeting_.confirmDelete = false;
  if (action != "calRemove") notebook_.confirmRemove.clear();
  if (action != "nbBuild" && action != "nbGo") notebook_.nbConfirm = false;

  const auto& table = Actions();
  auto it = table.find(action);
  if (it != table.end()) (this->*(it->second))(arg);
}

}  // namespace app
