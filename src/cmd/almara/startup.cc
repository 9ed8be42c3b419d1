/*
 * Turns the command line, the device tree and the environment into start-up settings. ParseOptions
 * fills Options through the kFlags table, detectModel reads which tablet this is, and PanelSize
 * picks the panel from that model or from -screen. ProfileFor and DefaultDensity follow from the
 * panel size. Quote, LogLine and LogPrefix build the texts written to standard error and
 * almara.log, WebAddr reads the web page's address, and DefaultDataDir picks the data folder. No
 * function here keeps state between calls, and LogPrefix reads the clock each time.
 */
#include "cmd/almara/startup.h"

#include <charconv>

#include <absl/time/clock.h>
#include <fmt/format.h>

#include "base/ascii.h"
#include "base/file.h"
#include "base/time.h"

namespace almara {

namespace {

// One string option: its name without dashes, its help text, and the Options field it writes, held
// as a pointer to member so one loop in ParseOptions serves every flag.
struct Flag {
  const char* name;
  const char* help;
  std::string Options::*field;
};

// Usage prints the flags in this order; a new string option needs only a row here.
const Flag kFlags[] = {
    {"data", "data folder (default: $HOME/.local/share/almara)", &Options::data},
    {"screen", "panel size WxH (default: detect; Paper Pro 1620x2160, Move 954x1696)",
     &Options::screen},
};

}  // namespace

std::string Usage() {
  std::string out = "Usage of almara:\n";
  for (const Flag& f : kFlags) out += fmt::format("  -{} string\n    \t{}\n", f.name, f.help);
  return out;
}

base::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options opts;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // A lone "-" is shorter than two characters, so it also ends parsing here.
    if (a.size() < 2 || a[0] != '-') break;  // first non-option ends the options
    if (a == "--") break;
    // "-data" and "--data" both reduce to "data"; "---data" leaves "-data", which matches no flag.
    a.remove_prefix(a[1] == '-' ? 2 : 1);
    std::string name(a.substr(0, a.find('=')));
    // The name stops at "=", so "-h=1" still counts as help and its value is dropped.
    if (name == "h" || name == "help") {
      opts.help = true;
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags) {
      if (name == f.name) flag = &f;
    }
    if (!flag) return base::Error("flag provided but not defined: -" + name, base::Code::kInvalid);
    if (a.find('=') != std::string_view::npos) {
      opts.*(flag->field) = std::string(a.substr(a.find('=') + 1));
    } else if (i + 1 < args.size()) {
      opts.*(flag->field) = args[++i];
    } else {
      return base::Error("flag needs an argument: -" + name, base::Code::kInvalid);
    }
  }
  return opts;
}

Model detectModel(const std::string& root) {
  std::string buf;
  // A file that cannot be read is skipped; with both missing the text is empty and the model stays
  // unknown at 0x0.
  for (const char* name : {"model", "compatible"}) {
    base::Result<std::string> text = base::ReadFile(root + "/" + name);
    if (!text) continue;
    buf += base::AsciiStrToLower(*text);
    buf += ' ';
  }
  Model m;
  std::string text = buf;
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  size_t b = text.find_first_not_of(" \t\r\n\v\f");
  size_t e = text.find_last_not_of(" \t\r\n\v\f");
  m.text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
  // Matching runs on the lower-cased text, NULs included, and "chiappa" is tried first, so text
  // naming both tablets gives the Move size.
  if (buf.find("chiappa") != std::string::npos) {
    m = {954, 1696, m.text, true};
  } else if (buf.find("ferrari") != std::string::npos) {
    m = {1620, 2160, m.text, true};
  }
  return m;
}

base::Result<std::pair<int, int>> PanelSize(const Model& model, const std::string& screen) {
  if (model.known) return std::make_pair(model.width, model.height);
  if (screen.empty()) return std::make_pair(1620, 2160);
  base::Error bad("bad -screen " + Quote(screen) + ": want WxH", base::Code::kInvalid);
  const char* p = screen.data();
  const char* end = p + screen.size();
  int w = 0, h = 0;
  // from_chars takes no leading '+', so it is skipped by hand; a '-' is read as a negative number
  // and rejected by the size check below.
  if (p < end && *p == '+') ++p;
  auto r1 = std::from_chars(p, end, w);
  // The separator must be a lower-case 'x' right after the width: "1404X1872" and "1404" both fail
  // here, as does a width too large for int.
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != 'x') return bad;
  p = r1.ptr + 1;
  if (p < end && *p == '+') ++p;
  auto r2 = std::from_chars(p, end, h);  // text after the height is ignored
  if (r2.ec != std::errc()) return bad;
  // A zero or negative panel cannot be drawn on; treat it like any other unreadable size.
  if (w <= 0 || h <= 0) return bad;
  return std::make_pair(w, h);
}

device::Device ProfileFor(int width, int height) {
  return width == 954 && height == 1696 ? device::Move() : device::PaperPro();
}

double DefaultDensity(const device::Device& d) { return d.Narrow ? 0.95 : 0.8; }

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable inside the
        // quotes.
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string LogLine(const std::string& now, int width, int height, const device::Device& device,
                    const Model& model, const std::string& screen, double density) {
  return fmt::format("{} screen {}x{} ({}) model={} known={} -screen={} density={:.2f}\n", now,
                     width, height, device.Name, Quote(model.text), model.known ? "true" : "false",
                     Quote(screen), density);
}

std::string LogPrefix() {
  absl::Time now = absl::FromUnixSeconds(absl::ToUnixSeconds(absl::Now()));
  absl::CivilSecond s = absl::ToCivilSecond(now, base::LocalZone());
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", s.year(), s.month(), s.day(),
                     s.hour(), s.minute(), s.second());
}

std::pair<std::string, int> WebAddr(const char* env) {
  const std::pair<std::string, int> all{"", 8765};
  if (!env) return all;
  std::string_view v = env;
  // The last colon splits, so the host may contain colons itself: "[::1]:80" gives host "[::1]"
  // and port 80.
  size_t colon = v.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return all;
  int port = -1;
  std::string_view p = v.substr(colon + 1);
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
  // The whole remainder must be digits in range: "h:65536", "h:-1", "h:x" and "h:" all fall back
  // to every address on 8765.
  if (ec != std::errc() || end != p.data() + p.size() || p.empty() || port < 0 || port > 65535) {
    return all;
  }
  return {std::string(v.substr(0, colon)), port};
}

std::string DefaultDataDir(const char* home) {
  const std::string h = home && *home ? home : "/home/root";
  return h + "/.local/share/almara";
}

}  // namespace almara
