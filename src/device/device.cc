/*
 * Builds the two tablet profiles, with page points computed as panel pixels x 72 / dpi, and finds
 * a profile by its name.
 */
#include "device/device.h"

namespace device {

Device PaperPro() {
  return Device{"paperpro", 1620 * 72.0 / 229, 2160 * 72.0 / 229, false, 1620, 2160};
}
Device Move() { return Device{"move", 954 * 72.0 / 264, 1696 * 72.0 / 264, true, 954, 1696}; }

std::optional<Device> DeviceByName(std::string_view name) {
  if (name == "paperpro") return PaperPro();
  if (name == "move") return Move();
  return std::nullopt;
}

}  // namespace device
