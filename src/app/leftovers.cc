#include "app/leftovers.h"

#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "library/write.h"

namespace app {

base::Result<library::Installed> InstallNotebook(cal::Store& store, const std::string& libDir,
                                                 int year, std::string_view pdf,
                                                 cal::Notebook record,
                                                 const library::InstallHooks& hooks) {
  SettlePendingInstalls(store, libDir);
  // An earlier new document of the year that could be neither adopted nor removed: making
  // another would leave two, one of them forgotten.
  if (store.PendingNotebooks().contains(year) && library::Available(libDir)) {
    return base::Error(fmt::format("an earlier install of Almara {} could not be cleaned up", year),
                       base::Code::kIO);
  }
  std::optional<cal::Notebook> previous = store.Notebook(year);
  library::InstallHooks steps = hooks;
  bool pending = false;
  // No file of a new document is written before the store knows its UUID: if that cannot be
  // recorded, nothing is installed.
  steps.beforeNew = [&](const std::string& uuid) {
    record.UUID = uuid;
    pending = true;
    return store.SetPendingNotebook(year, record);
  };
  base::Result<library::Installed> installed =
      library::Install(libDir, previous ? previous->UUID : "", fmt::format("Almara {}", year), pdf,
                       store.Now().at(), steps);
  if (!installed) {
    // Install took out what it had written; this drops the record (unless a test stopped it
    // where a power cut would have, leaving the next start to settle it).
    if (pending && installed.error().message() != library::kStopped) {
      SettlePendingInstalls(store, libDir);
    }
    return installed;
  }
  record.UUID = installed->UUID;
  record.Updated = store.Now();
  // Without the record the next visit shows the old state and the next start adopts the new
  // document; the notebook itself is in place either way.
  (void)store.SetNotebook(year, record);
  return installed;
}

void SettlePendingInstalls(cal::Store& store, const std::string& libDir) {
  if (!library::Available(libDir)) return;
  for (const auto& [year, record] : store.PendingNotebooks()) {
    base::Result<bool> whole = library::SettleNewDocument(libDir, record.UUID);
    if (!whole) continue;  // its files stay, and so does the record: the next start tries again
    if (*whole) {
      (void)store.SetNotebook(year, record);
    } else {
      (void)store.SetPendingNotebook(year, std::nullopt);
    }
  }
}

void CleanUpAtStart(cal::Store& store, const std::string& libDir) {
  // Feed caches stage their bodies under names of their own, which the store clears itself.
  base::RemoveTempFiles(store.Dir, {"config.json", "events.json", "state.json", "blocks.json"});
  if (library::Available(libDir)) library::RemoveTempFiles(libDir);
  SettlePendingInstalls(store, libDir);
}

}  // namespace app
