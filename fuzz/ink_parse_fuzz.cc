// Feeds arbitrary bytes to the lines file reader: it must never read outside the input, and
// whatever it returns must keep the reader's promises. The strokes are then drawn, so that
// corrupt coordinates and widths also reach the rasteriser.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ink/ink.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto strokes = ink::Parse(std::span<const uint8_t>(data, size));
  if (!strokes) return 0;
  for (const ink::Stroke& s : *strokes) {
    if (s.Points.empty() || s.Eraser()) std::abort();
  }
  (void)ink::Bounds(*strokes);
  ui::Canvas c = ui::CanvasOn(ui::Screen(), ui::Image(64, 64, ui::White));
  ui::DrawInk(c, *strokes, {}, 1620, ui::Box{610, 0, 400, 400}, ui::Box{2, 2, 60, 60});
  return 0;
}
