/*
 * Checks a store's snapshots against a plain scan of the same meetings. The fixture writes a
 * config and a feed cache file, opens a store with a fixed clock and saves local meetings. The
 * first test compares the day index with a full scan for every day over two stretches, and also
 * checks day ranges, years and fingerprints. The second test checks that saves and calendar edits
 * publish newer snapshots while older ones keep their meetings.
 */
#include "cal/snapshot.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cal/days.h"
#include "cal/store.h"
#include "cal/sync.h"
#include "testing/temp_dir.h"

namespace cal {
namespace {

// 2026-03-02 fixes the store's window to 2025-01-01 .. 2028-01-01, so the ranges below know where
// the index begins and ends.
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 2, 15, 0, 0), absl::UTCTimeZone());

// Each title ends with ';', so an empty list gives an empty string and two lists match only if
// their order matches too.
std::string Titles(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) out += e.Title + ";";
  return out;
}

// A store in Berlin with one feed and local meetings of every shape the index must place: runs
// over several days, meetings across midnight and a clock change, points in time, meetings far
// outside the indexed window and ties between a local and a feed meeting.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache file below is read as this calendar's feed because its path comes from this same
    // link.
    std::ofstream(dir_ / "config.json") << R"({"timezone": "Europe/Berlin",
        "calendars": [{"name": "Feed", "url": "https://f.example/a.ics"}]})";
    auto vevent = [](const char* title, const char* start, const char* end) {
      return fmt::format(
          "BEGIN:VEVENT\r\nUID:{0}\r\nSUMMARY:{0}\r\nDTSTART{1}\r\nDTEND{2}\r\nEND:VEVENT\r\n",
          title, start, end);
    };
    // Written before Open, so Open reads it as the cached feed; the options do not defer feeds, so
    // its meetings are in the first snapshot.
    std::ofstream(cacheFile(dir_.Path(), "https://f.example/a.ics"))
        << "BEGIN:VCALENDAR\r\n"
        << vevent("new york evening", ";TZID=America/New_York:20261215T200000",
                  ";TZID=America/New_York:20261215T210000")
        << vevent("across midnight", ":20260328T223000Z", ":20260329T013000Z")
        << vevent("week away", ";VALUE=DATE:20260330", ";VALUE=DATE:20260406")
        << vevent("tie", ":20260302T090000Z", ":20260302T100000Z")
        << vevent("point", ":20260302T120000Z", ":20260302T120000Z")
        << vevent("reaches past the window", ";VALUE=DATE:20271230", ";VALUE=DATE:20280110")
        << "END:VCALENDAR\r\n";
    // A fixed clock keeps window() and so the indexed days the same on every run.
    auto s = Store::Open(dir_.Path(), {.now = [] { return kNow; }});
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
    const absl::TimeZone& z = store_->Loc;
    auto at = [&](int y, int m, int d, int h, int min) {
      return base::Time::FromCivil(absl::CivilSecond(y, m, d, h, min, 0), z);
    };
    // Same start and title as the feed's "tie": the local one comes first.
    ASSERT_TRUE(store_->SaveLocal(
        {.ID = "t", .Title = "tie", .Start = at(2026, 3, 2, 10, 0), .End = at(2026, 3, 2, 11, 0)}));
    ASSERT_TRUE(store_->SaveLocal({.ID = "old",
                                   .Title = "long ago, for long",
                                   .Start = at(2010, 5, 1, 9, 0),
                                   .End = at(2010, 6, 1, 9, 0)}));
    ASSERT_TRUE(store_->SaveLocal({.ID = "all",
                                   .Title = "all day local",
                                   .Start = at(2026, 3, 2, 0, 0),
                                   .End = at(2026, 3, 3, 0, 0),
                                   .AllDay = true}));
    ASSERT_TRUE(store_->SaveLocal({.ID = "late",
                                   .Title = "late",
                                   .Start = at(2026, 3, 2, 23, 0),
                                   .End = at(2026, 3, 3, 1, 0)}));
  }

  testing_util::TempDir dir_;
  std::unique_ptr<Store> store_;
};

// The index answers every day exactly as a scan of the whole list does: in the window, at its
// edges and outside it, around the clock change.
TEST_F(SnapshotTest, DayLookupsAgreeWithAScan) {
  SnapshotPtr snap = store_->Snapshot();
  const std::vector<Event> all = snap->Events();
  // Six feed meetings and four local ones.
  ASSERT_EQ(all.size(), 10u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), Before));
  // The first range starts a week before the window and ends two weeks past it, so both edges are
  // crossed. The second range lies wholly outside the window, around the 2010 local meeting, so it
  // only finds meetings that fall outside the index.
  const absl::CivilDay ranges[][2] = {
      {absl::CivilDay(2024, 12, 25), absl::CivilDay(2028, 1, 15)},
      {absl::CivilDay(2010, 4, 28), absl::CivilDay(2010, 6, 3)},
  };
  int seen = 0;
  for (const auto& [from, to] : ranges) {
    for (absl::CivilDay d = from; d < to; ++d) {
      base::Time day = base::Time::FromCivil(absl::CivilSecond(d), store_->Loc);
      // The reference answer comes from the plain list, which knows nothing of the index.
      std::vector<Event> want = OnDay(all, day);
      std::vector<Event> got = snap->OnDay(day);
      ASSERT_EQ(Titles(got), Titles(want)) << d;
      // Titles alone cannot tell the two "tie" meetings apart, so IDs are compared as well.
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].ID, want[i].ID) << d;
      seen += static_cast<int>(got.size());
    }
  }
  // The month-long 2010 meeting alone fills 32 days (May 1 .. June 1), so a run listed only on its
  // first day would fall short.
  EXPECT_GT(seen, 40) << "the runs were listed on each of their days";

  base::Time march = base::Time::FromCivil(absl::CivilSecond(2026, 3, 1, 0, 0, 0), store_->Loc);
  auto want = ByDay(all, march, 42);
  auto got = snap->ByDay(march, 42);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(Titles(got[k]), Titles(want[k])) << k;
  // The local tie starts at 10:00 Berlin, which is 09:00Z, the same instant as the feed's; the
  // point at 12:00Z is 13:00 in Berlin.
  EXPECT_EQ(Titles(snap->OnDay(cal::AddDays(march, 1))), "all day local;tie;tie;point;late;");
  EXPECT_EQ(snap->OnDay(cal::AddDays(march, 1))[1].ID, "t") << "local before feed on a tie";

  for (int year = 2025; year <= 2027; ++year) {
    // Checks the value the snapshot caches per year against one worked out from scratch over all
    // meetings.
    EXPECT_EQ(snap->Fingerprint(year), Fingerprint(all, year, store_->Loc)) << year;
    EXPECT_EQ(Titles(snap->Year(year)), Titles([&] {
                base::Time a =
                    base::Time::FromCivil(absl::CivilSecond(year, 1, 1, 0, 0, 0), store_->Loc);
                std::vector<Event> out;
                for (const Event& e : all) {
                  if (e.Overlaps(a, base::Time::FromCivil(
                                        absl::CivilSecond(year + 1, 1, 1, 0, 0, 0), store_->Loc)))
                    out.push_back(e);
                }
                return out;
              }()))
        << year;
  }
}

// A snapshot never changes once handed out; each change of the meetings makes a newer one, and
// only a change makes one.
TEST_F(SnapshotTest, ChangesMakeNewerSnapshotsAndLeaveOldOnesAlone) {
  SnapshotPtr before = store_->Snapshot();
  const std::string fingerprint = before->Fingerprint(2026);
  base::Time nine = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 9, 0, 0), store_->Loc);
  // With no ID, SaveLocal makes one, so this adds a meeting rather than replacing one.
  ASSERT_TRUE(store_->SaveLocal({.Title = "added", .Start = nine, .End = nine + absl::Hours(1)}));
  SnapshotPtr saved = store_->Snapshot();
  EXPECT_GT(saved->Version(), before->Version());
  EXPECT_EQ(before->size() + 1, saved->size());
  // This snapshot was made before the save, so its cached fingerprint must not change.
  EXPECT_EQ(before->Fingerprint(2026), fingerprint);
  EXPECT_NE(saved->Fingerprint(2026), fingerprint);

  // Unlinking the only feed drops its meetings, leaving the four fixture meetings plus "added".
  ASSERT_TRUE(store_->SetCalendars({}));
  SnapshotPtr removed = store_->Snapshot();
  EXPECT_GT(removed->Version(), saved->Version());
  EXPECT_EQ(removed->size(), 5u) << "the feed's meetings went with its calendar";
  EXPECT_EQ(saved->size(), 11u) << "the older snapshot still holds them";

  EXPECT_TRUE(store_->EditCalendars([](std::vector<Calendar>&) { return false; }));
  // The snapshot pointer itself is compared: a declined edit returns before PublishLocked, so no
  // new snapshot is made.
  EXPECT_EQ(store_->Snapshot(), removed) << "an edit that declined publishes nothing";
}

}  // namespace
}  // namespace cal
