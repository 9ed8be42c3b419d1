// The application's side of sharing notes on the calendar page: the setting's button on the
// Notebook & sync screen.

#include "app/app.h"
#include "app/web_notes.h"

namespace app {

void App::OnNbShare(int) {
  // The setting is written to state.json, which must not happen under mu: a task writes it and
  // redraws when done.
  const bool on = !cfg.Store->ShareNotes();
  RunBackgroundLocked([this, on] { SetShareNotes(on); });
}

void App::SetShareNotes(bool on) {
  base::Status st = cfg.Store->SetShareNotes(on);
  // Off ends every session at once, even when the setting could not be saved (it then stays on
  // and a new code is needed to see the notes again).
  if (!on && webNotes_) webNotes_->EndSessions();
  {
    absl::MutexLock lock(&mu);
    if (!st) {
      setMsg("Couldn't change sharing notes: " + st.error().message(), true);
    } else {
      setMsg(on ? "Notes are shared on the calendar page" : "Notes are no longer shared", false);
    }
  }
  Redraw();
}

}  // namespace app
