// Handwriting of one notebook page, read from the tablet's "lines" files (format version 6).
//
// Coordinates are page pixels (the tablet's own screen pixels on the page): X is measured from
// the page's horizontal centre (negative to the left), Y from the top edge downwards. On a page
// w page pixels wide a point lies at (X + w/2, Y) from the top-left corner.
//
// The package has no state; every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ink {

// One sample of a stroke. The layout (four 32-bit floats) is part of the contract: the
// rasteriser walks these arrays directly.
struct Point {
  float X = 0;         // page pixels from the page's horizontal centre
  float Y = 0;         // page pixels from the top edge
  float Width = 0;     // drawn line width at this point, page pixels
  float Pressure = 0;  // 0..1
};
static_assert(sizeof(Point) == 16);

// One pen stroke, as the tablet stored it.
struct Stroke {
  uint32_t Tool = 0;          // pen tool code
  uint32_t Color = 0;         // colour code (the ink palette maps it to RGB)
  double Thickness = 0;       // thickness scale as stored; carried along, not drawn with
  std::vector<Point> Points;  // never empty in a parsed result
  // The colour itself as 0xAARRGGBB, which newer tablets store beside the code (field 8 of the
  // line: highlighter and shader colours); 0 when the file has none.
  uint32_t argb = 0;

  // Tool codes 5 and 18.
  bool Highlighter() const { return Tool == 5 || Tool == 18; }
  // Tool code 23: the Paper Pro's shader, a translucent wash.
  bool Shader() const { return Tool == 23; }
  // Tool codes 6 and 8; such strokes never appear in a parsed result.
  bool Eraser() const { return Tool == 6 || Tool == 8; }
};

// Reads the whole file at `path` and parses it. A read error is returned unchanged.
base::Result<std::vector<Stroke>> ReadFile(const std::string& path);

// Decodes a lines file held in memory. The strokes come back in file order; erasers, deleted
// items and every block that is not a line are skipped. Errors (Code::kInvalid):
//   "not a reMarkable lines file"             short input or wrong magic text
//   "lines format version %c is not supported" another format version digit
// Anything else malformed is skipped quietly: a block running past the end ends the read with
// the strokes found so far. No input, however malformed, is read outside its bounds.
base::Result<std::vector<Stroke>> Parse(std::span<const uint8_t> data);
base::Result<std::vector<Stroke>> Parse(std::string_view data);

// The smallest and largest Y over all points of some strokes. `Any` is false when there was no
// point at all; Min and Max are then the largest finite float and its negative.
struct YBounds {
  float min;
  float max;
  bool any;
};
YBounds Bounds(std::span<const Stroke> strokes);

}  // namespace ink
