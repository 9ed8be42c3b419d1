// The first half of the almara program: options, tablet model, panel size, device profile and
// density, and the texts start-up prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "device/device.h"

namespace almara {

struct Options {
  std::string screen;  // -screen WxH
  std::string data;    // -data folder
  bool help = false;   // -h / -help
};

// Parses single-dash options ("-screen 954x1696", "-screen=954x1696"; two dashes work too).
// Parsing stops at the first argument that is not an option. An unknown or malformed option is
// an error whose text names it.
base::Result<Options> ParseOptions(const std::vector<std::string>& args);

// Each option with its help text, for standard error.
std::string Usage();

struct Model {
  int width = 0;
  int height = 0;
  std::string text;  // lower case, NULs as spaces, trimmed
  bool known = false;
};

// Reads <root>/model and <root>/compatible (the device tree) to tell which tablet this is:
// "chiappa" is the 954x1696 Move, "ferrari" the 1620x2160 Paper Pro.
Model detectModel(const std::string& root = "/proc/device-tree");

// The panel: the known model's size, else -screen ("%dx%d") when given, else 1620x2160.
// A -screen text that does not read as WxH with positive sizes is the fatal error
// "bad -screen \"...\": want WxH".
base::Result<std::pair<int, int>> PanelSize(const Model& model, const std::string& screen);

// "move" for exactly 954x1696, "paperpro" for every other panel.
device::Device ProfileFor(int width, int height);

// 0.95 for a narrow profile, 0.8 otherwise.
double DefaultDensity(const device::Device& d);

// The data folder without -data: `home` (HOME; the tablet's /home/root when unset or empty)
// + "/.local/share/almara", the launcher's choice too. Not beside the program: on the tablet the
// program is started through the loader its package carries, so "the program's folder" is the
// package's lib/, which an uninstall or update deletes.
std::string DefaultDataDir(const char* home);

// Go-style quoting: the text in double quotes with backslash escapes for quotes, backslashes and
// anything not printable.
std::string Quote(std::string_view text);

// The one line "almara.log" holds after a start (with its line feed).
std::string LogLine(const std::string& nowRFC3339, int width, int height,
                    const device::Device& device, const Model& model, const std::string& screen,
                    double density);

// Where the calendar page listens: every address on 8765, unless `env` (ALMARA_WEB_ADDR, for
// desktop runs and tests) reads "HOST:PORT" with a port from 0 to 65535 (0 picks a free one).
std::pair<std::string, int> WebAddr(const char* env);

// "2026/12/15 11:08:05 " in the local zone: the prefix of fatal and diagnostic lines.
std::string LogPrefix();

}  // namespace almara
