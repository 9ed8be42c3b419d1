/*
 * Tests Store's sticky slot assignment and SlotsKeptByOthers through a fixture that opens a store
 * in a temporary directory with a fixed clock and a fixed afternoon as the day. The fixture wraps
 * the ink question in a callback that counts its calls, so tests can check when ink is asked for.
 * Assignments are also checked in blocks.json, which SaveBlocks writes only when something
 * changed. The table tests trace the keep-then-fill rules step by step, each case in a fresh
 * store.
 */
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/slots.h"
#include "cal/store.h"
#include "testing/file_limit.h"
#include "testing/temp_dir.h"

namespace cal {
namespace {

class SlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::Open(dir_.Path(), {.now = [] { return absl::UnixEpoch(); }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    // Any hour of the day gives the same key, since DayKey uses only the civil day.
    day_ = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 14, 0, 0), store_->Loc);
  }

  static std::vector<Event> Meet(const std::vector<const char*>& ids) {
    std::vector<Event> out;
    for (const char* id : ids) out.push_back(Event{.ID = id, .Title = id});
    return out;
  }

  // An ink callback that counts its calls and reports the given slots as written on.
  Store::Inked Ink(std::set<int> inked) {
    // The slot set is captured by value, and the counter is reached through this, so the count
    // outlives each Blocks call.
    return [this, inked](int slot) {
      ++inkCalls_;
      return inked.contains(slot);
    };
  }

  Assignment Blocks(const std::vector<const char*>& ids, int n, std::set<int> inked = {}) {
    return store_->MeetingBlocks(day_, Meet(ids), n, Ink(std::move(inked)));
  }

  std::string BlocksFile() {
    auto text = base::ReadFile(dir_ / "blocks.json");
    // A missing file reads as "", which lets tests check that nothing was written.
    return text ? *text : "";
  }

  testing_util::TempDir dir_;
  std::unique_ptr<Store> store_;
  base::Time day_;
  int inkCalls_ = 0;
};

TEST_F(SlotsTest, FirstCallPlacesInOrderAndIsSavedOnce) {
  EXPECT_EQ(Blocks({"A", "B", "C"}, 4), (Assignment{{"A", 0}, {"B", 1}, {"C", 2}}));
  // A key's first call takes the plain in-order branch, which never asks about ink.
  EXPECT_EQ(inkCalls_, 0);
  // Slots only marks the assignments dirty; nothing reaches the file until SaveBlocks.
  EXPECT_EQ(BlocksFile(), "");
  ASSERT_TRUE(store_->SaveBlocks());
  EXPECT_EQ(BlocksFile(),
            "{\n  \"2026-03-02\": {\n    \"A\": 0,\n    \"B\": 1,\n    \"C\": 2\n  }\n}");

  // Same meetings in another order: no change, no ink asked, nothing dirty.
  std::filesystem::remove(dir_ / "blocks.json");
  // The same ids in another order are not a change, so ink is not asked, the stored slots come
  // back as they are, and nothing is marked dirty.
  EXPECT_EQ(Blocks({"C", "A", "B"}, 4), (Assignment{{"A", 0}, {"B", 1}, {"C", 2}}));
  EXPECT_EQ(inkCalls_, 0);
  ASSERT_TRUE(store_->SaveBlocks());
  EXPECT_EQ(BlocksFile(), "") << "nothing dirty, nothing written";
}

TEST_F(SlotsTest, FirstCallBeyondCapacityAndEmptyDay) {
  // Placement stops at n, so E, the fifth meeting, gets no slot.
  EXPECT_EQ(Blocks({"A", "B", "C", "D", "E"}, 4),
            (Assignment{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}}));
  base::Time other = AddDays(day_, 1);
  // An empty day still stores an empty assignment, which the file check below expects under the
  // suffixed key.
  EXPECT_TRUE(store_->Slots(other, "rows", {}, 4, nullptr).empty());
  // With zero slots nobody is placed, even on a new key.
  EXPECT_TRUE(store_->Slots(AddDays(day_, 2), "", Meet({"A"}), 0, nullptr).empty());
  ASSERT_TRUE(store_->SaveBlocks());
  EXPECT_NE(BlocksFile().find("\"2026-03-03/rows\": {}"), std::string::npos) << BlocksFile();
}

TEST_F(SlotsTest, KeepingAndPlacingRules) {
  struct Step {
    std::vector<const char*> ids;
    int n;
    std::set<int> inked;
    Assignment want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"newcomer takes the free slot",
       {{{"A", "B", "C"}, 4, {}, {{"A", 0}, {"B", 1}, {"C", 2}}},
        {{"A", "B", "C", "D"}, 4, {}, {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}}}}},
      {"departed meeting keeps its inked slot",
       {{{"A", "B", "C"}, 4, {}, {{"A", 0}, {"B", 1}, {"C", 2}}},
        {{"A", "C", "E"}, 4, {1}, {{"A", 0}, {"B", 1}, {"C", 2}, {"E", 3}}}}},
      {"departed meeting without ink frees its slot",
       {{{"A", "B", "C"}, 4, {}, {{"A", 0}, {"B", 1}, {"C", 2}}},
        {{"A", "C", "E"}, 4, {}, {{"A", 0}, {"C", 2}, {"E", 1}}}}},
      {"ink on an empty day keeps the slot free", {{{}, 4, {}, {}}, {{"F"}, 4, {0}, {{"F", 1}}}}},
      {"fewer slots move the last meeting",
       {{{"A", "B", "C", "D"}, 4, {}, {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}}},
        {{"A", "C", "D"}, 3, {}, {{"A", 0}, {"C", 2}, {"D", 1}}}}},
      {"no slot left",
       {{{"A", "B"}, 2, {}, {{"A", 0}, {"B", 1}}},
        {{"A", "B", "C"}, 2, {0, 1}, {{"A", 0}, {"B", 1}}}}},
  };
  // Each case gets its own directory and store, so one case's stored slots cannot leak into the
  // next.
  for (const Case& c : cases) {
    testing_util::TempDir dir;
    auto s = Store::Open(dir.Path());
    ASSERT_TRUE(s);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      std::set<int> inked = step.inked;
      Assignment got = (*s)->MeetingBlocks(day_, Meet(step.ids), step.n,
                                           [&](int slot) { return inked.contains(slot); });
      EXPECT_EQ(got, step.want) << c.name << ", step " << i;
    }
  }
}

TEST_F(SlotsTest, KindsAreSeparateAndAFailedWriteIsTriedAgain) {
  EXPECT_EQ(Blocks({"A", "B"}, 4), (Assignment{{"A", 0}, {"B", 1}}));
  // The "rows" suffix makes a separate key, so list order starts over here: B gets 0 and A gets 1.
  EXPECT_EQ(store_->Slots(day_, "rows", Meet({"B", "A"}), 8, nullptr),
            (Assignment{{"A", 1}, {"B", 0}}));
  {
    // The write fails, and SaveBlocks marks the assignments dirty again before returning the
    // failure.
    testing_util::FileSizeLimit full(4);  // the write fails as on a full disk
    EXPECT_FALSE(store_->SaveBlocks());
  }
  EXPECT_EQ(BlocksFile(), "");
  // No change happened in between, yet this save writes because the failed one left the dirty flag
  // set.
  EXPECT_TRUE(store_->SaveBlocks());
  EXPECT_NE(BlocksFile().find("\"2026-03-02/rows\""), std::string::npos)
      << "the next save writes what the failed one could not";
  Blocks({"A", "B", "C"}, 4);
  ASSERT_TRUE(store_->SaveBlocks());
  EXPECT_NE(BlocksFile().find("\"2026-03-02/rows\""), std::string::npos);

  // Reopening keeps every assignment.
  auto again = Store::Open(dir_.Path());
  ASSERT_TRUE(again);
  int calls = 0;
  EXPECT_EQ(
      (*again)->MeetingBlocks(day_, Meet({"C", "B", "A"}), 4, [&](int) { return ++calls, false; }),
      (Assignment{{"A", 0}, {"B", 1}, {"C", 2}}));
  // The reopened store holds the same set of ids for the day, so nothing counts as changed and ink
  // is never asked.
  EXPECT_EQ(calls, 0);
}

// Why a meeting has no slot: the plain case (it comes after the first n, which hold every slot)
// against slots kept by meetings placed before (a meeting among the first n has none).
TEST_F(SlotsTest, SlotsKeptByOthers) {
  struct Case {
    const char* what;
    Assignment held;
    std::vector<const char*> day;  // in meeting order
    int n;
    const char* id;
    bool kept;
  };
  const Case cases[] = {
      {"has a slot", {{"A", 0}, {"B", 1}}, {"A", "B"}, 4, "B", false},
      {"fifth of five from the start",
       {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}},
       {"A", "B", "C", "D", "E"},
       4,
       "E",
       false},
      {"new first meeting",
       {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}},
       {"X", "A", "B", "C", "D"},
       4,
       "X",
       true},
      {"last, behind a newcomer that has none",
       {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}},
       {"X", "A", "B", "C", "D", "E"},
       4,
       "E",
       true},
      {"a departed meeting's inked slot",
       {{"Z", 0}, {"A", 1}, {"B", 2}, {"C", 3}},
       {"A", "B", "C", "D"},
       4,
       "D",
       true},
      {"no slots at all", {}, {"A"}, 0, "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlotsKeptByOthers(c.held, Meet(c.day), c.n, c.id), c.kept) << c.what;
  }

  // As the store hands them out: A to D printed, X added before them later.
  ASSERT_EQ(Blocks({"A", "B", "C", "D"}, 4).size(), 4u);
  // A to D keep slots 0 to 3, so X finds every slot used and gets none, which is the case
  // SlotsKeptByOthers reports.
  const Assignment now = Blocks({"X", "A", "B", "C", "D"}, 4);
  EXPECT_FALSE(now.contains("X"));
  EXPECT_TRUE(SlotsKeptByOthers(now, Meet({"X", "A", "B", "C", "D"}), 4, "X"));
}

}  // namespace
}  // namespace cal
