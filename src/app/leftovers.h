// Installing the year notebook so that a power cut at any moment leaves either the notebook the
// store records or nothing of it, and the clean-up at start that makes this so.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cal/records.h"
#include "cal/store.h"
#include "library/library.h"

namespace app {

// Installs `pdf` into the library `libDir` as the notebook of `year`: in place of the recorded
// one when it still exists, else as a new document whose UUID is recorded in "state.json" as
// pending (with `record`) before any of its files is written. On success the store records
// `record` with the UUID used, and the pending record ends; its error is ignored, since the
// notebook is in place and the next start adopts it. A pending install of the year is settled
// first, so a year never gets a second notebook. `hooks.stopAfter` is for tests only.
base::Result<library::Installed> InstallNotebook(cal::Store& store, const std::string& libDir,
                                                 int year, std::string_view pdf,
                                                 cal::Notebook record,
                                                 const library::InstallHooks& hooks = {});

// Settles the pending installs of the store: a document whose ".pdf" and ".metadata" were both
// written is adopted (recorded as the year's notebook), what is left of any other is removed
// and its record dropped. Nothing happens without a library folder; a document whose files
// cannot be removed stays pending for the next try.
void SettlePendingInstalls(cal::Store& store, const std::string& libDir);

// At start, before anything writes: removes the temporary files that writes cut short left in
// the data folder and in the library, and settles the pending installs.
void CleanUpAtStart(cal::Store& store, const std::string& libDir);

}  // namespace app
