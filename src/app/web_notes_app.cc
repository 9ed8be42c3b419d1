// The application's side of sharing notes on the calendar page: the setting's button on the
// Notebook & sync screen.

#include "app/app.h"
#include "app/web_notes.h"

namespace app {

void App::OnNbShare(int) {
  // The setting is written to state.json, which must not happen under mu: the tap writes it
  // once the action returned, before the next tap can read the setting again.
  const bool on = !cfg.Store->ShareNotes();
  WriteAfterAction(
      [this, on] {
        base::Status st = cfg.Store->SetShareNotes(on);
        // Off ends every session at once, even when the setting could not be saved (it then
        // stays on and a new code is needed to see the notes again).
        if (!on && webNotes_) webNotes_->EndSessions();
        return st;
      },
      [this, on](const base::Status& st) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
        if (!st) {
          setMsg("Couldn't change sharing notes: " + st.error().message(), true);
        } else {
          setMsg(on ? "Notes are shared on the calendar page" : "Notes are no longer shared",
                 false);
        }
      });
}

}  // namespace app
