// Feeds arbitrary bytes to the lines file reader: it must never read outside the input, and
// whatever it returns must keep the reader's promises.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ink/ink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto strokes = ink::Parse(std::span<const uint8_t>(data, size));
  if (!strokes) return 0;
  for (const ink::Stroke& s : *strokes) {
    if (s.Points.empty() || s.Eraser()) std::abort();
  }
  (void)ink::Bounds(*strokes);
  return 0;
}
