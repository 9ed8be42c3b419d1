#include "cal/store.h"

namespace cal {

// Rebuilds the feed meetings from the cached feed bodies. The ICS reader is not part of the
// engine yet, so no cached feed contributes meetings for now.
void Store::reparseLocked() { remote.clear(); }

}  // namespace cal
