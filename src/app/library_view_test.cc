// The library view: what a refresh reads and what it keeps, including a content record padded to
// just under the read limit, read once per change rather than once per frame.
#include "app/library_view.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ink/test_encoder.h"
#include "library/library.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace ink::testenc;

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
constexpr int64_t kPages = 743;

class LibraryViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / kUUID);
    std::ofstream(Base() + ".metadata") << R"({"deleted": false, "parent": ""})";
    std::ofstream(Base() + ".pdf") << "%PDF-1.7";
  }
  std::string Base() const { return dir_ / kUUID; }
  // A content record listing `pages` pages as "p<index>", padded with spaces to `size` bytes.
  void WriteContent(int pages, size_t size = 0) {
    std::string text = "{\"pages\": [";
    for (int i = 0; i < pages; ++i) text += fmt::format("{}\"p{}\"", i ? "," : "", i);
    text += "]";
    if (text.size() + 1 < size) text.append(size - text.size() - 1, ' ');
    text += "}";
    std::ofstream(Base() + ".content") << text;
  }
  void WritePage(int64_t index, int strokes) {
    std::string file = Header();
    for (int s = 0; s < strokes; ++s) {
      file += Line(2, 0, {{0, static_cast<float>(100 + 10 * s), 3, 0.5f}, {50, 120, 3, 0.5f}});
    }
    std::ofstream(Base() + fmt::format("/p{}.rm", index), std::ios::binary) << file;
  }
  // Moves a file's modification time, as a later write would.
  void Touch(const std::string& path, int seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }
  std::vector<LibraryWant> Want(std::vector<int64_t> strokes, std::vector<int64_t> marks = {}) {
    return {{.UUID = kUUID, .pageCount = kPages, .strokes = strokes, .marks = marks}};
  }

  testing_util::TempDir dir_;
  LibraryView view_{dir_.Path()};
};

// A record near the 64 MiB limit is read on the first refresh and then not again while its stamp
// stays; a new modification time reads it once more. The view keeps only the page map of the
// notebook's pages, whatever the record lists.
TEST_F(LibraryViewTest, BigContentRecordReadOncePerChange) {
  WriteContent(5000, library::kMaxFileBytes - 4096);
  WritePage(13, 3);
  const std::string content = Base() + ".content";
  Touch(content, 1'000'000);

  view_.Refresh(Want({13}));
  const int64_t first = view_.Reads();
  EXPECT_EQ(first, 3) << "metadata, content record, one page";
  std::optional<LibraryPage> page = view_.Page(kUUID, 13);
  ASSERT_TRUE(page && page->strokes);
  EXPECT_EQ(page->strokes->size(), 3u);
  EXPECT_EQ(page->err, "");
  for (int i = 0; i < 5; ++i) view_.Refresh(Want({13}));
  EXPECT_EQ(view_.Reads(), first) << "unchanged files are only looked at";

  base::Result<std::shared_ptr<const library::Pages>> map = view_.PageMap(kUUID, kPages);
  ASSERT_TRUE(map);
  EXPECT_EQ((*map)->size(), static_cast<size_t>(kPages)) << "indexes past the notebook dropped";
  EXPECT_EQ((*map)->rbegin()->first, kPages - 1);
  EXPECT_EQ(view_.Reads(), first) << "the build's page map comes from the same reading";

  Touch(content, 1'000'100);
  view_.Refresh(Want({13}));
  EXPECT_EQ(view_.Reads(), first + 1) << "the changed record is read again, the page is not";
  view_.Refresh(Want({13}));
  EXPECT_EQ(view_.Reads(), first + 1);
}

// Pages are read when first wanted and when their file changes; marks only look at the size;
// what a refresh no longer wants is dropped.
TEST_F(LibraryViewTest, PagesFollowTheirFiles) {
  WriteContent(kPages);
  WritePage(13, 2);
  WritePage(15, 9);
  view_.Refresh(Want({13}, {15, 17}));
  EXPECT_TRUE(view_.Present(kUUID));
  EXPECT_TRUE(view_.Available());
  ASSERT_TRUE(view_.Page(kUUID, 13));
  EXPECT_EQ(view_.Page(kUUID, 13)->strokes->size(), 2u);
  ASSERT_TRUE(view_.Page(kUUID, 15));
  EXPECT_TRUE(view_.Page(kUUID, 15)->inked);
  EXPECT_FALSE(view_.Page(kUUID, 15)->strokes) << "a mark only: not read";
  EXPECT_FALSE(view_.Page(kUUID, 17)->inked) << "no lines file";
  const int64_t reads = view_.Reads();

  WritePage(13, 4);  // a different size
  view_.Refresh(Want({13}));
  EXPECT_EQ(view_.Page(kUUID, 13)->strokes->size(), 4u);
  EXPECT_EQ(view_.Reads(), reads + 1);
  EXPECT_FALSE(view_.Page(kUUID, 15)) << "no longer wanted";

  // The document moved to the trash: absent with the next refresh.
  std::ofstream(Base() + ".metadata") << R"({"deleted": false, "parent": "trash"})";
  Touch(Base() + ".metadata", 2'000'000);
  view_.Refresh(Want({13}));
  EXPECT_FALSE(view_.Present(kUUID));

  // A damaged record: every wanted page carries its error.
  std::ofstream(Base() + ".content") << "{not json";
  view_.Refresh(Want({13}));
  ASSERT_TRUE(view_.Page(kUUID, 13));
  EXPECT_NE(view_.Page(kUUID, 13)->err, "");
}

// Going back to a page drawn a few frames before takes its strokes as they were read (the same
// list, so the screens can reuse the ink they drew from it) while its file is unchanged, even when
// the frames between showed it as a mark only; a changed file is read again; only the last
// kKeptPages pages are kept.
TEST_F(LibraryViewTest, PagesDrawnLatelyAreKeptWhileUnchanged) {
  WriteContent(kPages);
  for (int64_t i : {13, 15, 17}) WritePage(i, static_cast<int>(i));
  view_.Refresh(Want({13}, {15}));
  const auto first = view_.Page(kUUID, 13)->strokes;
  view_.Refresh(Want({15}, {13}));
  EXPECT_FALSE(view_.Page(kUUID, 13)->strokes) << "a mark in this frame";
  const int64_t reads = view_.Reads();
  view_.Refresh(Want({13}, {15}));
  EXPECT_EQ(view_.Page(kUUID, 13)->strokes, first) << "the strokes read two frames ago";
  EXPECT_EQ(view_.Reads(), reads);

  WritePage(13, 5);
  view_.Refresh(Want({17}));
  view_.Refresh(Want({13}));
  ASSERT_TRUE(view_.Page(kUUID, 13)->strokes);
  EXPECT_EQ(view_.Page(kUUID, 13)->strokes->size(), 5u) << "the file changed: read again";
  EXPECT_EQ(view_.Reads(), reads + 2);

  // Many pages later the first ones are gone and read again.
  for (int64_t i = 0; i < static_cast<int64_t>(LibraryView::kKeptPages) + 2; ++i) {
    WritePage(101 + 2 * i, 1);
    view_.Refresh(Want({101 + 2 * i}));
  }
  const int64_t before = view_.Reads();
  view_.Refresh(Want({13}));
  EXPECT_EQ(view_.Reads(), before + 1);
  view_.Refresh(Want({101 + 2 * static_cast<int64_t>(LibraryView::kKeptPages)}));
  EXPECT_EQ(view_.Reads(), before + 1) << "a recent one is still kept";
}

}  // namespace
}  // namespace app
