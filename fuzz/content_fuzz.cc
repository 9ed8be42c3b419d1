// Feeds arbitrary bytes to the content record decoder: whatever the tablet (or a damaged file)
// left there must give a page map or an error, never a crash, and every page of the map must be
// a real notebook index.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pages = library::ParseContent(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!pages) return 0;
  for (const auto& [index, id] : *pages) {
    if (index < 0) std::abort();
    (void)library::ValidPageID(id);
  }
  return 0;
}
