// Hit regions, buttons and the on-screen keyboard.
#include <algorithm>

#include <absl/strings/ascii.h>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/keyboard.h"

namespace ui {
namespace {

// Each row of keys advances by kRowPitch, so kRowPitch minus kKeyHeight (14) is the vertical gap
// between rows, the same as kKeyGap between keys in a row.
constexpr double kKeyHeight = 150, kRowPitch = 164, kKeyGap = 14, kKeyRadius = 16;

// A row of 1-unit keys from labels separated by spaces.
std::vector<key> keys(std::string_view labels) {
  // Splits on single spaces, so doubled spaces or an empty string give keys with empty labels.
  // Every key made here is 1 unit wide.
  std::vector<key> row;
  size_t start = 0;
  while (start <= labels.size()) {
    size_t end = labels.find(' ', start);
    if (end == std::string_view::npos) end = labels.size();
    row.push_back({std::string(labels.substr(start, end - start)), 1});
    start = end + 1;
  }
  return row;
}

}  // namespace

// The layout is built once, on first call. Every row adds up to 10 units; for example, the Shift
// row is 1.5 + 7 + 1.5.
const std::vector<std::vector<key>>& KeyRows() {
  static const std::vector<std::vector<key>> kRows = [] {
    std::vector<std::vector<key>> r;
    r.push_back(keys("1 2 3 4 5 6 7 8 9 0"));
    r.push_back(keys("q w e r t y u i o p"));
    r.push_back(keys("a s d f g h j k l '"));
    std::vector<key> row3{{"Shift", 1.5}};
    for (key& k : keys("z x c v b n m")) row3.push_back(std::move(k));
    row3.push_back({"Delete", 1.5});
    r.push_back(std::move(row3));
    r.push_back({{",", 1}, {"-", 1}, {"space", 4}, {".", 1}, {":", 1}, {"Done", 2}});
    return r;
  }();
  return kRows;
}

// Flattens KeyRows in row order. A label's position here is the index that keyboard() passes as
// the Arg of that key's "key" tap, so "Shift" is 30.
const std::vector<std::string>& KeyLabels() {
  static const std::vector<std::string> kLabels = [] {
    std::vector<std::string> l;
    for (const auto& row : KeyRows()) {
      for (const key& k : row) l.push_back(k.label);
    }
    return l;
  }();
  return kLabels;
}

// Five rows give 5 × 164 − 14 = 806, which leaves out the gap below the last row.
double KeyboardHeight() { return kRowPitch * static_cast<double>(KeyRows().size()) - kKeyGap; }

void Canvas::Tap(std::string_view action, int arg, double x, double y, double w, double h) {
  Hits.push_back({screen.rect(x, y, w, h), std::string(action), arg});
}

// Searches newest-first, so a region registered later covers earlier ones. Any exact hit beats a
// near miss.
std::optional<Hit> HitAt(const Screen& screen, std::span<const Hit> hits, int x, int y) {
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    if (it->R.Contains(x, y)) return *it;
  }
  // A tap just outside a control still counts when nothing is hit exactly.
  const int grow = screen.Px(14);
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    PixelRect r{it->R.x0 - grow, it->R.y0 - grow, it->R.x1 + grow, it->R.y1 + grow};
    if (r.Contains(x, y)) return *it;
  }
  return std::nullopt;
}

void Canvas::Button(std::string_view label, int style, std::string_view action, int arg, double x,
                    double y, double w, double h) {
  constexpr double kRadius = 18;
  // The label size grows with the button's height up to a cap; a height of 80 gives 33.6.
  const double s = std::min(0.42 * h, 46.0);
  Color ink = Black;
  switch (style) {
    case Primary:
      RoundRect(Black, x, y, w, h, kRadius);
      ink = White;
      break;
    case Danger:
      RoundRect(Red, x, y, w, h, kRadius);
      ink = White;
      break;
    case Disabled:
      Outline(LightGrey, White, x, y, w, h, kRadius, 3);
      ink = LightGrey;
      break;
    default: Outline(Black, White, x, y, w, h, kRadius, 4); break;
  }
  // Adding 0.36 × size to the middle puts the baseline low enough that the text looks vertically
  // centred. The label may use the button's width minus 24.
  Label(label, true, ink, kAlignCenter, x + w / 2, y + h / 2 + 0.36 * s, s, w - 24);
  // Disabled buttons register no region, so a tap falls through to whatever was registered
  // beneath.
  if (style != Disabled) Tap(action, arg, x, y, w, h);
}

// A negative only draws the backdrop and every key. Otherwise only the key with that index is
// redrawn and registered.
void Canvas::keyboard(bool shift, int only, double left, double right, double top) {
  if (only < 0) {
    Fill(White, 0, top - 24, screen.W(), screen.H() - top + 24);
    Line(Black, 0, top - 24, screen.W(), top - 24, 2);
  }
  int i = 0;
  const auto& rows = KeyRows();
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const double rowTop = top + kRowPitch * static_cast<double>(r);
    double units = 0;
    for (const key& k : row) units += k.units;
    // Gaps are taken out of the width first, then the rest is shared by units. With 10 one-unit
    // keys, each key is (right − left − 126) / 10 wide.
    const double unitW = (right - left - kKeyGap * static_cast<double>(row.size() - 1)) / units;
    double x = left;
    for (const key& k : row) {
      const int index = i++;
      const double kw = unitW * k.units;
      // Skipped keys still advance x and the index, so a single redrawn key lands exactly where a
      // full draw puts it.
      if (only >= 0 && index != only) {
        x += kw + kKeyGap;
        continue;
      }
      std::string shown = k.label;
      // Only single-character labels are shown uppercase, whatever the shift state.
      if (shown.size() == 1) {
        shown[0] = absl::ascii_toupper(static_cast<unsigned char>(shown[0]));
      }
      // Clears 2 units around the key so the old look is wiped before the key is drawn again.
      if (only >= 0) Fill(White, x - 2, rowTop - 2, kw + 4, kKeyHeight + 4);
      if (k.label == "Done") {
        RoundRect(Black, x, rowTop, kw, kKeyHeight, kKeyRadius);
        Text(shown, true, White, kAlignCenter, x + kw / 2, rowTop + 92, 46);
      } else if (k.label == "Shift" && shift) {
        RoundRect(Black, x, rowTop, kw, kKeyHeight, kKeyRadius);
        Text(shown, true, White, kAlignCenter, x + kw / 2, rowTop + 90, 42);
      } else if (k.label == "Shift") {
        Outline(Black, White, x, rowTop, kw, kKeyHeight, kKeyRadius, 3);
        Text(shown, true, Black, kAlignCenter, x + kw / 2, rowTop + 90, 42);
      } else {
        const double s = (k.label == "space" || k.label == "Delete") ? 44 : 60;
        Outline(Black, White, x, rowTop, kw, kKeyHeight, kKeyRadius, 3);
        Text(shown, false, Black, kAlignCenter, x + kw / 2, rowTop + 75 + 0.35 * s, s);
      }
      Tap("key", index, x, rowTop, kw, kKeyHeight);
      x += kw + kKeyGap;
    }
  }
}

void Canvas::Keyboard(bool shift, double left, double right, double top) {
  keyboard(shift, -1, left, right, top);
}

void Canvas::KeyboardKey(std::string_view label, bool shift, double left, double right,
                         double top) {
  const auto& labels = KeyLabels();
  for (size_t i = 0; i < labels.size(); ++i) {
    // A label not found draws nothing; each match is drawn.
    if (labels[i] == label) keyboard(shift, static_cast<int>(i), left, right, top);
  }
}

}  // namespace ui
