// The tablet profiles: the panel a notebook is drawn for and the program runs on. Kept apart from
// the notebook generator so that naming a panel at start-up needs no PDF or font code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// A device profile: page size in points, the compact layout flag and the panel in pixels.
struct Device {
  std::string Name;  // "paperpro" or "move"; stored with the installed notebook
  double W = 0;      // page width in points
  double H = 0;      // page height in points
  bool Narrow = false;
  int WPx = 0;
  int HPx = 0;

  // Panel pixels per page point.
  double PxPerPt() const { return W > 0 ? WPx / W : 0; }
};

// The two tablet profiles: "paperpro" (1620 x 2160 at 229 dpi) and "move" (954 x 1696 at 264
// dpi, Narrow).
Device PaperPro();
Device Move();
// The profile with that name, or nothing.
std::optional<Device> DeviceByName(std::string_view name);

}  // namespace device
