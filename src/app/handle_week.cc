// Actions of the week screen and of the app as a whole: its list, the way back to it, sync, exit.

#include "app/app.h"

namespace app {

void App::onBack(int) { scr = screenWeek; }

void App::onExit(int) {
  if (cfg.OnExit) cfg.OnExit();
}

void App::onListNext(int) { ++listPage; }

void App::onListPrev(int) {
  if (listPage >= 1) --listPage;
}

void App::onSync(int) { startSyncLocked(); }

}  // namespace app
