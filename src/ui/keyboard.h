// The on-screen keyboard's layout. Drawing is Canvas::Keyboard / KeyboardKey (canvas.h).
//
// Five rows of ten width units each. Keys are numbered across all rows in order; the number is
// the Arg of the key's Hit{"key", index}, turned back into a label with KeyLabels()[index]:
//   0-9 digits "1".."0" | 10-19 "q".."p" | 20-29 "a".."l", "'" |
//   30 "Shift" (1.5), 31-37 "z".."m", 38 "Delete" (1.5) |
//   39 ",", 40 "-", 41 "space" (4), 42 ".", 43 ":", 44 "Done" (2)
// Single-character labels show in upper case whatever the shift state.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct key {
  std::string label;
  double units = 1;  // relative width
};

// The five rows, built once.
const std::vector<std::vector<key>>& KeyRows();
// The 45 labels in index order.
const std::vector<std::string>& KeyLabels();

// Height of the five rows in units: 5 x 164 - 14 = 806. The meeting editor places the keyboard
// with left 40, right W() - 40 and top H() - 50 - KeyboardHeight() (Screen::W, H).
double KeyboardHeight();

}  // namespace ui
