/*
 * Exercises cal::Store end to end against real temporary data folders: creating and reading
 * config.json, setting aside unreadable or oversized data files, local meeting saves and deletes,
 * calendar list edits, notebook and share-notes state, busy levels, zone and week-start changes,
 * and use from several threads. Every store runs on the fixed clock kNow, so times, sync windows
 * and the suffixes of set-aside files are predictable. Most tests open a store, change it, then
 * read back both the in-memory view and the files on disk. Many reopen the folder to check that a
 * restart sees the same thing. Failed writes are forced with testing_util::FileSizeLimit to prove
 * a refused change leaves memory and files alike.
 */
#include "cal/store.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/sync.h"
#include "cal/test_feed.h"
#include "testing/file_limit.h"
#include "testing/temp_dir.h"

namespace cal {
namespace {

namespace fs = std::filesystem;

// In the default zone America/Toronto, which is UTC-5 before its summer time starts, kNow reads
// 10:00. In unix seconds it is 1772463600, the suffix the set-aside files below carry.
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 2, 15, 0, 0), absl::UTCTimeZone());

// Only the clock is set and every other option keeps its default. deferFeeds is therefore off, so
// Open parses any cache file a test put in place before it returns.
Store::Options FixedClock() {
  return {.now = [] { return kNow; }};
}

// It uses EXPECT rather than ASSERT because a fatal assertion cannot sit in a function returning a
// value. Callers ASSERT on the returned pointer, which is null when Open failed.
std::unique_ptr<Store> OpenOrDie(const std::string& dir) {
  auto s = Store::Open(dir, FixedClock());
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return s ? std::move(*s) : nullptr;
}

// Creates or truncates the file. A failed write goes unnoticed here and would show up only in the
// test's own checks.
void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The names are sorted so a folder's contents compare equal to a literal list whatever order the
// directory iterator yields.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A path whose parents do not exist is created whole, and only config.json is written, with the
// default zone. Now's offset of -5 hours and the window's bounds, the start of the year before
// kNow's to the start of the year two after it, follow from that zone.
TEST(Store, OpenEmptyFolderCreatesConfigOnly) {
  testing_util::TempDir dir;
  std::string data = dir / "a/b/data";
  auto s = OpenOrDie(data);
  ASSERT_TRUE(s);
  EXPECT_EQ(Files(data), std::vector<std::string>{"config.json"});
  EXPECT_EQ(*base::ReadFile(data + "/config.json"),
            "{\n  \"timezone\": \"America/Toronto\",\n  \"weekStart\": \"monday\",\n"
            "  \"calendars\": null\n}");
  EXPECT_EQ(s->Loc.Get().name(), "America/Toronto");
  EXPECT_TRUE(s->Events().empty());
  EXPECT_TRUE(s->Status().first.IsZero());
  EXPECT_FALSE(s->Notebook(2026));
  EXPECT_EQ(s->Now().OffsetSeconds(), -5 * 3600);
  auto [from, to] = s->window();
  EXPECT_EQ(base::FormatRFC3339(from), "2025-01-01T00:00:00-05:00");
  EXPECT_EQ(base::FormatRFC3339(to), "2028-01-01T00:00:00-05:00");
}

// weekStart is read without regard to case. A zone name the program does not carry falls back to
// the system's local zone instead of failing Open. In every case the file's text stays as written.
TEST(Store, ConfigVariants) {
  struct Case {
    const char* config;
    Weekday week;
    const char* zone;  // "" = the system's local zone
  } cases[] = {
      {R"({"weekStart": "Sunday"})", Weekday::kSunday, ""},
      {R"({"timezone": "Europe/Paris"})", Weekday::kMonday, "Europe/Paris"},
      {R"({"timezone": "Mars/Olympus", "weekStart": "SUNDAY"})", Weekday::kSunday, ""},
  };
  for (const Case& c : cases) {
    testing_util::TempDir dir;
    Put(dir / "config.json", c.config);
    auto s = OpenOrDie(dir.Path());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FirstWeekday(), c.week) << c.config;
    EXPECT_EQ(s->Loc.Get().name(), *c.zone ? std::string(c.zone) : base::LocalZone().name());
    EXPECT_EQ(*base::ReadFile(dir / "config.json"), c.config) << "a readable config is kept";
  }
}

// A new data folder takes the zone the machine's local zone file links to; only a machine that
// names no zone we carry keeps the default. A config.json that is there is never rewritten.
TEST(Store, NewConfigTakesTheMachinesZone) {
  // The links cover an absolute target, a relative one through a posix folder, a link to a link, a
  // target naming no carried zone, and a regular file that is not a link. The expected names show
  // the zone comes from where the chain finally points; every other case gets the default
  // America/Toronto.
  testing_util::TempDir machine;
  fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", machine / "berlin");
  fs::create_symlink("../zoneinfo/posix/Asia/Kolkata", machine / "relative");
  fs::create_symlink("/usr/share/zoneinfo/Nowhere/Special", machine / "unknown");
  fs::create_symlink(machine / "berlin", machine / "chain");
  Put(machine / "copy", "TZif2 a zone file of its own");
  struct Case {
    const char* file;  // in `machine`; "" for no local zone file
    const char* zone;
  } cases[] = {
      {"berlin", "Europe/Berlin"},    {"relative", "Asia/Kolkata"}, {"chain", "Europe/Berlin"},
      {"unknown", "America/Toronto"}, {"copy", "America/Toronto"},  {"missing", "America/Toronto"},
      {"", "America/Toronto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing_util::TempDir dir;
    Store::Options o = FixedClock();
    // An empty case name leaves localZoneFile empty, the option's own "no local zone file" case.
    if (*c.file) o.localZoneFile = machine / c.file;
    auto s = Store::Open(dir.Path(), o);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->Loc.Get().name(), c.zone);
    // The written config is the default one with only the zone swapped in, so the zone found here
    // is also what the next start reads.
    EXPECT_EQ(*base::ReadFile(dir / "config.json"),
              fmt::format("{{\n  \"timezone\": \"{}\",\n  \"weekStart\": \"monday\",\n"
                          "  \"calendars\": null\n}}",
                          c.zone));
  }
  // An existing one, even without a zone, keeps its text and its meaning.
  testing_util::TempDir dir;
  // An existing config without a timezone takes the system's local zone, not the Berlin link:
  // localZoneFile only shapes a config.json being created.
  Put(dir / "config.json", "{}");
  Store::Options o = FixedClock();
  o.localZoneFile = machine / "berlin";
  auto s = Store::Open(dir.Path(), o);
  ASSERT_TRUE(s);
  EXPECT_EQ(*base::ReadFile(dir / "config.json"), "{}");
  EXPECT_EQ((*s)->Loc.Get().name(), base::LocalZone().name());
}

TEST(Store, InvalidConfigFailsOpen) {
  testing_util::TempDir dir;
  // One text is not JSON at all, and one is JSON whose calendars has the wrong type. Both must
  // fail as kInvalid with the "config.json: " prefix.
  for (const char* text : {"{not json", R"({"calendars": 3})"}) {
    Put(dir / "config.json", text);
    auto s = Store::Open(dir.Path(), FixedClock());
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().message().starts_with("config.json: ")) << s.error().message();
    EXPECT_TRUE(s.error().Is(base::Code::kInvalid));
  }
}

// Only a missing config.json may be replaced by defaults: one that is there but cannot be read
// holds the user's linked calendars and must survive, with nothing left beside it.
TEST(Store, UnreadableConfigIsKept) {
  testing_util::TempDir dir;
  // A folder named config.json exists but cannot be read as a file, the case the store must not
  // answer by writing defaults.
  fs::create_directory(dir / "config.json");
  Put(dir / "config.json/calendars", "kept");
  auto s = Store::Open(dir.Path(), FixedClock());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("config.json: ")) << s.error().message();
  EXPECT_EQ(*base::ReadFile(dir / "config.json/calendars"), "kept");
  // Only the original entry remains: no default config beside it, no set-aside copy and no other
  // data file.
  EXPECT_EQ(Files(dir.Path()), std::vector<std::string>{"config.json"});
}

// Data files far larger than any real one are refused before they are read: each is kept aside
// like an undecodable one (an oversized config.json stops the start and stays).
TEST(Store, OversizedDataFilesAreNotRead) {
  testing_util::TempDir dir;
  // Each file starts as valid JSON before being stretched past kMaxDataFile, so its size alone is
  // what gets it set aside.
  for (const char* name : {"events.json", "state.json", "blocks.json"}) {
    Put(dir / name, "[]");
    fs::resize_file(dir / name, kMaxDataFile + 1);  // sparse: costs no disk
  }
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Events().empty());
  for (const char* name : {"events.json", "state.json", "blocks.json"}) {
    // The set-aside copies keep their full size, showing they were renamed rather than read and
    // rewritten.
    EXPECT_EQ(fs::file_size(dir / (std::string(name) + ".unreadable-1772463600")),
              kMaxDataFile + 1);
  }

  testing_util::TempDir dir2;
  Put(dir2 / "config.json", "{}");
  fs::resize_file(dir2 / "config.json", kMaxDataFile + 1);
  // An oversized config.json is not set aside like the others: Open fails and the file stays where
  // it was.
  EXPECT_FALSE(Store::Open(dir2.Path(), FixedClock()));
  EXPECT_EQ(fs::file_size(dir2 / "config.json"), kMaxDataFile + 1);
}

TEST(Store, FolderThatCannotBeCreated) {
  testing_util::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating the data folder must fail.
  Put(dir / "file", "x");
  EXPECT_FALSE(Store::Open(dir / "file/data", FixedClock()));
}

TEST(Store, UnreadableFilesAreMovedAsideNotOverwritten) {
  testing_util::TempDir dir;
  for (const char* name : {"events.json", "state.json", "blocks.json"}) {
    Put(dir / name, "{broken");
  }
  Put(dir / "events.json.unreadable-1772463600", "older copy");  // never overwritten
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Events().empty());
  EXPECT_EQ(*base::ReadFile(dir / "state.json.unreadable-1772463600"), "{broken");
  EXPECT_EQ(*base::ReadFile(dir / "blocks.json.unreadable-1772463600"), "{broken");
  EXPECT_EQ(*base::ReadFile(dir / "events.json.unreadable-1772463600"), "older copy");
  // The taken name gets "-1" appended, so an earlier set-aside copy survives a second failure in
  // the same second.
  EXPECT_EQ(*base::ReadFile(dir / "events.json.unreadable-1772463600-1"), "{broken");
  // Saving writes a fresh events.json and leaves the set-aside copy as it was.
  ASSERT_TRUE(s->SaveLocal(Event{.Title = "new"}));
  EXPECT_EQ(*base::ReadFile(dir / "events.json.unreadable-1772463600-1"), "{broken");

  // A well-formed file of the wrong shape counts as unreadable too.
  testing_util::TempDir dir2;
  Put(dir2 / "events.json", R"([{"title": 5}])");
  auto s2 = OpenOrDie(dir2.Path());
  EXPECT_TRUE(s2->Events().empty());
  EXPECT_TRUE(fs::exists(dir2 / "events.json.unreadable-1772463600"));
}

TEST(Store, SaveAndDeleteLocal) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  base::Time nine = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 9, 0, 0), s->Loc);
  // The given Source "Work" is overwritten, since SaveLocal makes every local meeting's Source
  // "Local".
  ASSERT_TRUE(s->SaveLocal(Event{.Title = "first", .Start = nine, .End = nine, .Source = "Work"}));
  ASSERT_TRUE(s->SaveLocal(Event{.ID = "mine", .Title = "second", .Start = nine, .End = nine}));
  std::vector<Event> events = s->Events();
  // Both meetings start at nine, so meeting order puts "first" before "second" by title.
  ASSERT_EQ(events.size(), 2u);
  const Event& first = events[0];
  EXPECT_EQ(first.Source, "Local");
  // 22 characters is "local-" (6) followed by the 16 hex digits newID produces.
  ASSERT_EQ(first.ID.size(), 22u);
  EXPECT_TRUE(first.ID.starts_with("local-"));
  EXPECT_EQ(first.ID.find_first_not_of("0123456789abcdef", 6), std::string::npos);
  EXPECT_EQ(events[1].ID, "mine");

  // Replacing keeps the position in events.json.
  Event renamed = first;
  // The new title would sort after "second" in meeting order. Finding it earlier in the file shows
  // events.json keeps its own order, not meeting order.
  renamed.Title = "zz renamed";
  ASSERT_TRUE(s->SaveLocal(renamed));
  std::string file = *base::ReadFile(dir / "events.json");
  EXPECT_LT(file.find("zz renamed"), file.find("second"));

  std::string before = file;
  // Deleting an unknown ID succeeds and leaves the file byte for byte as it was.
  ASSERT_TRUE(s->DeleteLocal("nobody"));
  EXPECT_EQ(*base::ReadFile(dir / "events.json"), before);
  ASSERT_TRUE(s->DeleteLocal("mine"));
  EXPECT_EQ(s->Events().size(), 1u);

  // Reopened in another zone: same instants, new zone.
  Put(dir / "config.json", R"({"timezone": "Asia/Tokyo"})");
  // The rewritten config keeps only the zone, which is all this reopen needs.
  auto again = OpenOrDie(dir.Path());
  ASSERT_EQ(again->Events().size(), 1u);
  // The start still equals nine as an instant while its zone is now Tokyo's: local meetings are
  // re-expressed on load, not shifted.
  EXPECT_EQ(again->Events()[0].Start, nine);
  EXPECT_EQ(again->Events()[0].Start.Zone().name(), "Asia/Tokyo");
}

// A change whose file could not be written is not made in memory either: what the screen shows
// after a failure is what the next start reads.
TEST(Store, FailedWriteChangesNothing) {
  struct Case {
    const char* name;
    const char* file;  // the data file the change writes
    std::function<base::Status(Store&)> change;
    std::function<std::string(Store&)> look;  // the in-memory state the change would alter
  };
  auto titles = [](Store& s) {
    std::string out;
    for (const Event& e : s.Events()) out += e.Title + ";";
    return out;
  };
  auto names = [](Store& s) {
    std::string out;
    for (const Calendar& c : s.Calendars()) out += c.Name + ";";
    return out;
  };
  const Case cases[] = {
      {"SaveLocal", "events.json",
       [](Store& s) { return s.SaveLocal(Event{.ID = "b", .Title = "memory only"}); }, titles},
      {"DeleteLocal", "events.json", [](Store& s) { return s.DeleteLocal("a"); }, titles},
      {"SetCalendars", "config.json", [](Store& s) { return s.SetCalendars({}); }, names},
      {"EditCalendars", "config.json",
       [](Store& s) {
         return s.EditCalendars([](std::vector<Calendar>& l) {
           l.push_back({"Home", "https://h.example/b.ics"});
           return true;
         });
       },
       names},
      {"SetNotebook", "state.json", [](Store& s) { return s.SetNotebook(2026, {.UUID = "new"}); },
       [](Store& s) { return s.Notebook(2026) ? s.Notebook(2026)->UUID : ""; }},
      {"SetShareNotes", "state.json", [](Store& s) { return s.SetShareNotes(true); },
       [](Store& s) { return std::string(s.ShareNotes() ? "on" : "off"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_util::TempDir dir;
    auto s = OpenOrDie(dir.Path());
    // Every case starts from the same state, touching all three data files, so each change has
    // something to alter and a file to write.
    ASSERT_TRUE(s->SaveLocal(Event{.ID = "a", .Title = "kept"}));
    ASSERT_TRUE(s->SetCalendars({{"Work", "https://w.example/a.ics"}}));
    ASSERT_TRUE(s->SetNotebook(2026, {.UUID = "old"}));
    // A Work cache file is put in place so that SetCalendars({}) would have to delete it if its
    // change went through.
    const std::string workCache = cacheFile(dir.Path(), "https://w.example/a.ics");
    Put(workCache, "BEGIN:VCALENDAR");
    // File text, in-memory view and snapshot version are captured before the failing change, and
    // all three must match afterwards.
    const std::string before = *base::ReadFile(dir / c.file);
    const std::string state = c.look(*s);
    const uint64_t version = s->Snapshot()->Version();
    {
      testing_util::FileSizeLimit full(1);  // the write fails as on a full disk
      EXPECT_FALSE(c.change(*s));
    }
    EXPECT_EQ(c.look(*s), state);
    EXPECT_EQ(s->Snapshot()->Version(), version) << "no new meetings were published";
    EXPECT_EQ(*base::ReadFile(dir / c.file), before);
    EXPECT_TRUE(fs::exists(workCache)) << "a removal that did not happen keeps the cache";
  }
}

TEST(Store, EventsOrder) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  base::Time midnight = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 0, 0, 0), s->Loc);
  ASSERT_TRUE(s->SaveLocal(Event{.ID = "1", .Title = "b", .Start = midnight, .End = midnight}));
  ASSERT_TRUE(s->SaveLocal(Event{.ID = "2", .Title = "a", .Start = midnight, .End = midnight}));
  ASSERT_TRUE(s->SaveLocal(Event{.ID = "3",
                                 .Title = "z",
                                 .Start = midnight,
                                 .End = midnight + absl::Hours(24),
                                 .AllDay = true}));
  std::vector<std::string> ids;
  for (const Event& e : s->Events()) ids.push_back(e.ID);
  // The two timed meetings share a start, so their order comes from the title, "a" before "b". The
  // all-day one at the same midnight comes ahead of both, giving 3, 2, 1.
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "1"}));
}

// Feed meetings are shown in the user's zone, whatever zone the feed wrote them in: the day a
// meeting is listed under and the times printed beside it must be the same moment for the user.
TEST(Store, EventsAreInTheUsersZone) {
  testing_util::TempDir dir;
  Put(dir / "config.json", R"({"timezone": "Europe/Berlin",
      "calendars": [{"name": "Feed", "url": "https://f.example/a.ics"}]})");
  auto vevent = [](const char* title, const char* start, const char* end) {
    return fmt::format(
        "BEGIN:VEVENT\r\nUID:{0}\r\nSUMMARY:{0}\r\nDTSTART{1}\r\nDTEND{2}\r\n"
        "END:VEVENT\r\n",
        title, start, end);
  };
  // Every feed time carries New York's TZID, while the store's zone is Berlin.
  Put(cacheFile(dir.Path(), "https://f.example/a.ics"),
      "BEGIN:VCALENDAR\r\n" +
          vevent("other zone", ";TZID=America/New_York:20261215T200000",
                 ";TZID=America/New_York:20261215T210000") +
          vevent("midnight here", ";TZID=America/New_York:20261215T173000",
                 ";TZID=America/New_York:20261215T183000") +
          // New York is on summer time from 8 March, Berlin only from 29 March.
          vevent("one zone on summer time", ";TZID=America/New_York:20260320T090000",
                 ";TZID=America/New_York:20260320T100000") +
          vevent("all day", ";VALUE=DATE:20261215", ";VALUE=DATE:20261216") + "END:VCALENDAR\r\n");
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(s);
  std::vector<Event> events = s->Events();

  struct Case {
    std::string title, start, end;
    std::vector<int> listedOn;  // days of the month the meeting is listed under
  };
  // New York is UTC-5 and Berlin UTC+1, so 20:00 becomes 02:00 the next day, listed only on the
  // 16th. 17:30 becomes 23:30 and runs past midnight, so it appears on both days. In the
  // summer-time case New York is UTC-4, so 09:00 is 13:00 UTC and 14:00 in Berlin. The all-day
  // date stays the 15th, Berlin midnight to midnight.
  const Case cases[] = {
      {"other zone", "2026-12-16T02:00:00+01:00", "2026-12-16T03:00:00+01:00", {16}},
      {"midnight here", "2026-12-15T23:30:00+01:00", "2026-12-16T00:30:00+01:00", {15, 16}},
      {"one zone on summer time", "2026-03-20T14:00:00+01:00", "2026-03-20T15:00:00+01:00", {20}},
      {"all day", "2026-12-15T00:00:00+01:00", "2026-12-16T00:00:00+01:00", {15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto e = std::find_if(events.begin(), events.end(),
                          [&](const Event& x) { return x.Title == c.title; });
    ASSERT_NE(e, events.end());
    EXPECT_EQ(base::FormatRFC3339(e->Start), c.start);
    EXPECT_EQ(base::FormatRFC3339(e->End), c.end);
    absl::CivilMonth month(e->Start.Civil());
    std::vector<int> listed;
    // Days 14 to 21 of the meeting's month cover every expected day and its neighbours, so a
    // meeting listed a day early or late is caught.
    for (int d = 14; d <= 21; ++d) {
      base::Time day =
          base::Time::FromCivil(absl::CivilDay(month.year(), month.month(), d), s->Loc);
      for (const Event& x : OnDay(events, day)) {
        if (x.Title == c.title) listed.push_back(d);
      }
    }
    EXPECT_EQ(listed, c.listedOn);
  }
}

TEST(Store, SetCalendarsDropsRemovedCalendar) {
  testing_util::TempDir dir;
  Put(dir / "state.json", R"({"lastSync": "2026-03-01T10:00:00Z", "sources": [
      {"name": "Work", "ok": true, "events": 3, "when": "2026-03-01T10:00:00Z"},
      {"name": "Home", "ok": false, "error": "HTTP 404", "events": 0,
       "when": "2026-03-01T10:00:00Z"}]})");
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(
      s->SetCalendars({{"Work", "https://w.example/a.ics"}, {"Home", "https://h.example/b.ics"}}));
  std::string homeCache = cacheFile(dir.Path(), "https://h.example/b.ics");
  std::string workCache = cacheFile(dir.Path(), "https://w.example/a.ics");
  Put(homeCache, "BEGIN:VCALENDAR");
  Put(workCache, "BEGIN:VCALENDAR");
  // Both statuses come from the state.json written before the store opened, not from a sync.
  EXPECT_EQ(s->Status().second.size(), 2u);

  // Dropping Home must delete its cache file and status, but keep Work's cache, status and the
  // last sync time.
  ASSERT_TRUE(s->SetCalendars({{"Work", "https://w.example/a.ics"}}));
  EXPECT_FALSE(fs::exists(homeCache));
  EXPECT_TRUE(fs::exists(workCache));
  auto [last, sources] = s->Status();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].Name, "Work");
  EXPECT_EQ(base::FormatRFC3339(last), "2026-03-01T10:00:00Z");
  std::string config = *base::ReadFile(dir / "config.json");
  EXPECT_NE(config.find("w.example"), std::string::npos);
  EXPECT_EQ(config.find("h.example"), std::string::npos);
  // The status leaves state.json on disk too, not only memory.
  EXPECT_EQ(base::ReadFile(dir / "state.json")->find("Home"), std::string::npos);
  EXPECT_EQ(s->Calendars().size(), 1u);
}

// Concurrent edits (the web page's requests beside the tablet's Remove) must all be kept, and an
// edit that declines leaves the file untouched.
TEST(Store, EditCalendarsKeepsEveryConcurrentChange) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  std::vector<std::thread> threads;
  // 8 threads each append 10 calendars through EditCalendars, 80 in all. An update lost under
  // contention would show as a smaller count here or after reopening.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 10; ++i) {
        std::string name = "c" + std::to_string(t) + "-" + std::to_string(i);
        ASSERT_TRUE(s->EditCalendars([&](std::vector<Calendar>& list) {
          list.push_back({name, "https://example.test/" + name + ".ics"});
          return true;
        }));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(s->Calendars().size(), 80u);
  auto reopened = OpenOrDie(dir.Path());
  EXPECT_EQ(reopened->Calendars().size(), 80u);

  // With config.json gone, a declining edit must not write it back, and its clearing of the
  // working list must be discarded.
  fs::remove(dir / "config.json");
  ASSERT_TRUE(s->EditCalendars([](std::vector<Calendar>& list) {
    list.clear();
    return false;
  }));
  EXPECT_FALSE(fs::exists(dir / "config.json"));
  EXPECT_EQ(s->Calendars().size(), 80u);
}

TEST(Store, NotebookRecords) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  cal::Notebook r{"6d1a", "paperpro", s->Now(), "abc"};
  ASSERT_TRUE(s->SetNotebook(2026, r));
  ASSERT_TRUE(s->Notebook(2026));
  EXPECT_EQ(*s->Notebook(2026), r);
  EXPECT_FALSE(s->Notebook(2027));
  // The year is a JSON string key, with the record's fields nested one level deeper.
  EXPECT_NE(base::ReadFile(dir / "state.json")->find("\"2026\": {\n      \"uuid\": \"6d1a\""),
            std::string::npos);
  auto again = OpenOrDie(dir.Path());
  EXPECT_EQ(again->Notebook(2026)->UUID, "6d1a");
}

// Sharing notes is off in a new data folder and in a state.json written before the setting
// existed; once turned on it survives a restart, and turning it off takes the key out again.
TEST(Store, ShareNotesSetting) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  EXPECT_FALSE(s->ShareNotes());
  ASSERT_TRUE(s->SetNotebook(2026, {.UUID = "6d1a"}));
  // Writing state.json while sharing is off leaves the shareNotes key out, so it matches a file
  // written before the setting existed.
  EXPECT_EQ(base::ReadFile(dir / "state.json")->find("shareNotes"), std::string::npos);
  ASSERT_TRUE(s->SetShareNotes(true));
  EXPECT_NE(base::ReadFile(dir / "state.json")->find("\"shareNotes\": true"), std::string::npos);
  auto again = OpenOrDie(dir.Path());
  EXPECT_TRUE(again->ShareNotes());
  EXPECT_EQ(again->Notebook(2026)->UUID, "6d1a") << "the rest of the state is kept";
  ASSERT_TRUE(again->SetShareNotes(false));
  EXPECT_FALSE(OpenOrDie(dir.Path())->ShareNotes());
}

TEST(Store, BusyLevels) {
  struct Case {
    int medium, high;
    std::vector<int> levels;  // for counts 0, 1, 2, ...
  } cases[] = {
      {0, 0, {0, 1, 2, 2, 3, 3}},       {3, 3, {0, 1, 1, 2, 3, 3}},
      {5, 0, {0, 1, 1, 1, 1, 2, 3, 3}}, {1, 2, {0, 2, 3}},
      {2, 7, {0, 1, 2, 2, 2, 2, 2, 3}},
  };
  // With medium 3 and high 3, count 3 gives level 2 and count 4 level 3, so a high not above
  // medium acts as medium plus one, as BusyLevelHigh(5, 0) = 6 shows. With both 0, levels 2 and 3
  // start at counts 2 and 4, matching BusyLevelHigh(0, 0) = 4.
  for (const Case& c : cases) {
    for (size_t n = 0; n < c.levels.size(); ++n) {
      EXPECT_EQ(BusyLevel(static_cast<int>(n), c.medium, c.high), c.levels[n])
          << "medium " << c.medium << " high " << c.high << " count " << n;
    }
  }
  EXPECT_EQ(BusyLevelHigh(0, 0), 4);
  EXPECT_EQ(BusyLevelHigh(5, 0), 6);
}

// Saves, deletes, slot calls and reads from several threads at once (run under the tsan preset
// to check the locking).
TEST(Store, ConcurrentUse) {
  testing_util::TempDir dir;
  auto s = OpenOrDie(dir.Path());
  // day is the store's current time, so every save and slot call in every thread falls on the same
  // day.
  base::Time day = s->Now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        ASSERT_TRUE(s->SaveLocal(Event{.ID = id, .Title = id, .Start = day, .End = day}));
        std::vector<Event> events = s->Events();
        // The inked callback calls back into the store, which works only because Slots runs it
        // without holding the lock.
        s->MeetingBlocks(day, OnDay(events, day), 4, [&](int) {
          return !s->Events().empty();  // the callback may use the store
        });
        (void)s->SaveBlocks();
        // Deleting at i = 0, 3, ..., 48 removes 17 of each thread's 50 meetings, leaving 33, so 4
        // threads leave 132.
        if (i % 3 == 0) {
          ASSERT_TRUE(s->DeleteLocal(id));
        }
        (void)s->Status();
        (void)s->Calendars();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(s->Events().size(), 4u * 33u);
  auto again = OpenOrDie(dir.Path());
  EXPECT_EQ(again->Events().size(), 4u * 33u);
}

// A change of zone applies at once and as the next start would read it: timed meetings keep
// their instants, dates stay dates, a feed's floating times mean the new zone's clock, and the
// week start follows. The calendar list written afterwards keeps the settings.
TEST(Store, SetSettingsAppliesAtOnce) {
  testing_util::TempDir dir;
  Put(dir / "config.json", R"({"timezone": "America/Toronto", "weekStart": "monday",
      "calendars": [{"name": "Feed", "url": "https://f.example/a.ics"}]})");
  // The feed holds a floating time and an all-day date, the two kinds whose meaning depends on the
  // store's zone.
  Put(cacheFile(dir.Path(), "https://f.example/a.ics"),
      testing::Feed("BEGIN:VEVENT\nUID:float\nSUMMARY:floating\nDTSTART:20260302T090000\n"
                    "DTEND:20260302T100000\nEND:VEVENT\nBEGIN:VEVENT\nUID:date\nSUMMARY:feed day\n"
                    "DTSTART;VALUE=DATE:20260303\nDTEND;VALUE=DATE:20260304\nEND:VEVENT"));
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(s);
  auto at = [](absl::CivilSecond cs, const char* zone) {
    return base::Time::FromCivil(cs, *base::LoadZone(zone));
  };
  // Toronto is UTC-5 on these days, so nine is 14:00 UTC. After the switch to Berlin (UTC+1) the
  // local timed meeting must read 15:00, while the floating feed one stays at 09:00.
  const base::Time nine = at(absl::CivilSecond(2026, 3, 2, 9, 0, 0), "America/Toronto");
  const base::Time day = at(absl::CivilSecond(2026, 3, 4, 0, 0, 0), "America/Toronto");
  ASSERT_TRUE(s->SaveLocal(Event{.Title = "timed", .Start = nine, .End = nine + absl::Hours(1)}));
  ASSERT_TRUE(s->SaveLocal(
      Event{.Title = "local day", .Start = day, .End = day + absl::Hours(24), .AllDay = true}));
  // The version is kept to prove SetSettings publishes a new snapshot.
  const uint64_t before = s->Snapshot()->Version();

  ASSERT_TRUE(s->SetSettings({.Timezone = "Europe/Berlin", .FirstDay = Weekday::kSunday}));
  EXPECT_GT(s->Snapshot()->Version(), before);
  // What a reopened store sees must be what this one shows.
  auto reopened = OpenOrDie(dir.Path());
  ASSERT_TRUE(reopened);
  // The same checks run on the changed store and on a freshly opened one, so memory must agree
  // with what config.json now says.
  for (Store* st : {s.get(), reopened.get()}) {
    SCOPED_TRACE(st == s.get() ? "changed" : "reopened");
    EXPECT_EQ(st->Loc.Get().name(), "Europe/Berlin");
    EXPECT_EQ(st->Snapshot()->Zone().name(), "Europe/Berlin");
    EXPECT_EQ(st->FirstWeekday(), Weekday::kSunday);
    EXPECT_EQ(st->CurrentSettings().Timezone, "Europe/Berlin");
    struct Want {
      const char* title;
      const char* start;
      std::vector<int> listedOn;  // days of March 2026 in Berlin
    } wants[] = {
        {"floating", "2026-03-02T09:00:00+01:00", {2}},
        {"feed day", "2026-03-03T00:00:00+01:00", {3}},
        {"timed", "2026-03-02T15:00:00+01:00", {2}},
        {"local day", "2026-03-04T00:00:00+01:00", {4}},
    };
    std::vector<Event> events = st->Events();
    ASSERT_EQ(events.size(), 4u);
    for (const Want& w : wants) {
      SCOPED_TRACE(w.title);
      auto e = std::find_if(events.begin(), events.end(),
                            [&](const Event& x) { return x.Title == w.title; });
      ASSERT_NE(e, events.end());
      EXPECT_EQ(base::FormatRFC3339(e->Start), w.start);
      std::vector<int> listed;
      for (int d = 1; d <= 6; ++d) {
        auto on =
            st->Snapshot()->OnDay(at(absl::CivilSecond(2026, 3, d, 0, 0, 0), "Europe/Berlin"));
        for (const Event& x : on) {
          if (x.Title == w.title) listed.push_back(d);
        }
      }
      EXPECT_EQ(listed, w.listedOn);
    }
  }
  // A calendar list change rebuilds config.json from the stored zone and week start, so the new
  // settings must survive it.
  ASSERT_TRUE(s->EditCalendars([](std::vector<Calendar>& l) {
    l.push_back({"Two", "https://t.example/b.ics"});
    return true;
  }));
  const std::string cfg = *base::ReadFile(dir / "config.json");
  EXPECT_NE(cfg.find("\"timezone\": \"Europe/Berlin\""), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\"weekStart\": \"sunday\""), std::string::npos) << cfg;
}

// A refused change (a zone the program does not carry, or a file that cannot be written) leaves
// the store and config.json exactly as they were.
TEST(Store, SetSettingsRefusedChangesNothing) {
  testing_util::TempDir dir;
  Put(dir / "config.json", R"({"timezone": "America/Toronto", "weekStart": "monday"})");
  auto s = OpenOrDie(dir.Path());
  ASSERT_TRUE(s);
  const std::string file = *base::ReadFile(dir / "config.json");
  const uint64_t version = s->Snapshot()->Version();
  // None of these is a name the program carries as given: empty, unknown, wrongly cased, a path,
  // or one with a trailing newline. Each must fail with kUnknownZone as kInvalid.
  for (const char* zone : {"", "Mars/Olympus", "europe/berlin", "../zoneinfo/UTC", "/etc/localtime",
                           "localtime", "Europe/Berlin\n"}) {
    SCOPED_TRACE(zone);
    base::Status st = s->SetSettings({.Timezone = zone, .FirstDay = Weekday::kSunday});
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(base::Code::kInvalid));
    EXPECT_EQ(st.error().message(), kUnknownZone);
  }
  {
    // A valid zone whose write fails must also change nothing: not the zone, the week start, the
    // file or the snapshot.
    testing_util::FileSizeLimit full(4);
    EXPECT_FALSE(s->SetSettings({.Timezone = "Asia/Tokyo", .FirstDay = Weekday::kSunday}));
  }
  EXPECT_EQ(*base::ReadFile(dir / "config.json"), file);
  EXPECT_EQ(s->Loc.Get().name(), "America/Toronto");
  EXPECT_EQ(s->FirstWeekday(), Weekday::kMonday);
  EXPECT_EQ(s->Snapshot()->Version(), version);
}

}  // namespace
}  // namespace cal
