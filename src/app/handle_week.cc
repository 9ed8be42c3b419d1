// Actions of the week screen and of the app as a whole: its list, the way back to it, sync, exit.

#include "app/app.h"

namespace app {

void App::OnBack(int) { scr = screenWeek; }

void App::OnExit(int) {
  if (cfg.OnExit) cfg.OnExit();
}

void App::OnListNext(int) { ++listPage; }

void App::OnListPrev(int) {
  if (listPage >= 1) --listPage;
}

void App::OnSync(int) { startSyncLocked(); }

}  // namespace app
