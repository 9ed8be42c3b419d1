// almara-tool notebook: builds a year notebook on a computer, from a data folder's meetings, so
// it can be previewed and printed. The data folder is only read: slot assignments made for the
// preview are not saved.
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include <absl/time/clock.h>

#include "base/file.h"
#include "cal/store.h"
#include "commands.h"
#include "pdfgen/pdfgen.h"

namespace almara_tool {

namespace {

// Runtime failures print to stderr and exit with status 1.
int Fail(const std::string& msg) {
  std::fprintf(stderr, "almara-tool notebook: %s\n", msg.c_str());
  return 1;
}

// Command-line mistakes print the message plus the usage line and exit with status 2.
int BadUsage(const std::string& msg) {
  std::fprintf(stderr,
               "almara-tool notebook: %s\nusage: almara-tool notebook --year Y [--data DIR] "
               "[--device paperpro|move] --out FILE.pdf\n",
               msg.c_str());
  return 2;
}

// Returns false both for a missing path and for a path that names a plain file.
bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int NotebookCmd(const Args& args) {
  int year = 0;
  std::string data, out, device = "paperpro";
  // Every argument must be a known flag followed by its value; a stray value is refused as an
  // unknown argument. If a flag is repeated, the later value wins.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--year" && a != "--data" && a != "--device" && a != "--out")
      return BadUsage("unknown argument " + a);
    // A flag in last place, with no value after it, is refused instead of being read past the end.
    if (i + 1 >= args.size()) return BadUsage(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--year") {
      // from_chars must consume the whole value, so "20x6" fails even though it starts with
      // digits. Requiring 1..9999 also leaves 0 free to mean "not given" at the check below.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), year);
      if (ec != std::errc() || p != v.data() + v.size() || year < 1 || year > 9999)
        return BadUsage("--year wants a year such as 2026, not " + v);
    } else if (a == "--data") {
      data = v;
    } else if (a == "--device") {
      device = v;
    } else {
      out = v;
    }
  }
  if (year == 0) return BadUsage("--year is required");
  if (out.empty()) return BadUsage("--out is required");
  // The device is paperpro unless --device names another.
  std::optional<pdfgen::Device> dev = pdfgen::DeviceByName(device);
  if (!dev) return BadUsage("unknown device " + device + " (paperpro or move)");

  pdfgen::Options opt;
  opt.Year = year;
  opt.Device = *dev;
  std::unique_ptr<cal::Store> store;
  if (!data.empty()) {
    // Opening a store creates a missing folder; a preview must not.
    if (!IsDir(data)) return Fail("data folder " + data + " not found");
    auto s = cal::Store::Open(data);
    if (!s) return Fail(s.error().message());
    store = std::move(*s);
    // Zone, first weekday, busy thresholds, events and today's date all come from the data
    // folder's store, not from the machine running the tool.
    opt.Loc = store->Loc;
    opt.FirstDay = store->FirstWeekday();
    opt.BusyMedium = store->Cfg.BusyMedium;
    opt.BusyHigh = store->Cfg.BusyHigh;
    opt.Events = store->Events();
    opt.Today = store->Now();
    // The slot callbacks are set only if blocks.json already exists. Each lambda holds a raw
    // pointer to the store, which stays alive until this function returns, after Build.
    if (Exists(data + "/blocks.json")) {
      cal::Store* st = store.get();
      opt.BlockSlots = [st](const base::Time& day, const std::vector<cal::Event>& m, int n) {
        return st->MeetingBlocks(day, m, n, nullptr);
      };
      opt.RowSlots = [st](const base::Time& day, const std::vector<cal::Event>& m, int n) {
        return st->Slots(day, "rows", m, n, nullptr);
      };
    }
  } else {
    // Without a data folder, the machine's local zone and clock are used and no store events are
    // loaded.
    opt.Loc = base::LocalZone();
    opt.Today = base::Time(absl::Now(), *opt.Loc);
  }
  // In both branches, the "updated" date shown is the same as today.
  opt.Updated = opt.Today;

  std::string pdf;
  // Build hands its output to the callback in pieces, which are gathered in memory. The file is
  // written only after Build succeeds, so a failed build writes nothing to out.
  auto st = pdfgen::Build(
      [&pdf](std::string_view bytes) {
        pdf.append(bytes);
        return base::Ok();
      },
      opt);
  if (!st) return Fail(st.error().message());
  if (auto w = base::WriteFileAtomic(out, pdf); !w) return Fail(w.error().message());
  // The page count comes from pdfgen::Pages(year); it is not counted from the PDF itself.
  std::fprintf(stderr, "wrote %s: %d pages, %zu bytes\n", out.c_str(), pdfgen::Pages(year),
               pdf.size());
  return 0;
}

}  // namespace almara_tool
