// almara-tool ics FILE [--tz ZONE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--source NAME]
//
// Prints the meetings a feed file turns into, one JSON object per line in meeting order, with
// the keys "id", "title", "start", "end", "allDay", "location" and "source" (times in RFC 3339
// as the data folder writes them). --tz is the calendar's zone (default: the system's),
// --from and --to the first and last day shown (default: the sync window around today),
// --source the calendar name put on each meeting (default: "Feed"). Keep this output stable:
// people compare it across versions.

#include <cstdio>
#include <string>
#include <string_view>

#include <absl/time/civil_time.h>
#include <absl/time/clock.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"
#include "base/time.h"
#include "cal/ics.h"
#include "commands.h"

namespace {

int Fail(std::string_view msg) {
  fmt::print(stderr, "almara-tool ics: {}\n", msg);
  return 1;
}

bool ParseDay(std::string_view text, absl::CivilDay& out) {
  return text.size() == 10 &&
         absl::ParseCivilTime(absl::string_view(text.data(), text.size()), &out);
}

}  // namespace

namespace almara_tool {

int IcsCmd(const Args& args) {
  std::string file, tz, fromText, toText, source = "Feed";
  const int argc = static_cast<int>(args.size());
  for (int i = 0; i < argc; ++i) {
    std::string_view a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = args[++i];
      return true;
    };
    bool ok = true;
    if (a == "--tz") {
      ok = value(tz);
    } else if (a == "--from") {
      ok = value(fromText);
    } else if (a == "--to") {
      ok = value(toText);
    } else if (a == "--source") {
      ok = value(source);
    } else if (!a.starts_with("--") && file.empty()) {
      file = a;
    } else {
      return Fail(fmt::format("unexpected argument \"{}\"", a));
    }
    if (!ok) return Fail(fmt::format("{} needs a value", a));
  }
  if (file.empty()) {
    return Fail(
        "usage: almara-tool ics FILE [--tz ZONE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
        "[--source NAME]");
  }

  absl::TimeZone zone = base::LocalZone();
  if (!tz.empty()) {
    base::Result<absl::TimeZone> z = base::LoadZone(tz);
    if (!z) return Fail(z.error().message());
    zone = *z;
  }
  int64_t year = absl::ToCivilYear(absl::Now(), zone).year();
  absl::CivilDay from(year - 1, 1, 1), last(year + 1, 12, 31);
  if (!fromText.empty() && !ParseDay(fromText, from)) {
    return Fail(fmt::format("--from: \"{}\" is not a date (YYYY-MM-DD)", fromText));
  }
  if (!toText.empty() && !ParseDay(toText, last)) {
    return Fail(fmt::format("--to: \"{}\" is not a date (YYYY-MM-DD)", toText));
  }
  if (last < from) return Fail("--to is before --from");

  base::Result<std::string> body = base::ReadFile(file);
  if (!body) return Fail(body.error().message());
  base::Time start(absl::FromCivil(from, zone), zone);
  base::Time end(absl::FromCivil(last + 1, zone), zone);  // --to is the last day shown
  base::Result<std::vector<cal::Event>> events = cal::ParseICS(*body, source, zone, start, end);
  if (!events) return Fail(fmt::format("{}: {}", file, events.error().message()));

  std::string out;
  for (const cal::Event& e : *events) {
    nlohmann::ordered_json j;
    j["id"] = e.ID;
    j["title"] = e.Title;
    j["start"] = base::FormatRFC3339(e.Start);
    j["end"] = base::FormatRFC3339(e.End);
    j["allDay"] = e.AllDay;
    j["location"] = e.Location;
    j["source"] = e.Source;
    out += base::EncodeJSON(j, -1);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace almara_tool
