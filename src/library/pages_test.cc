/*
 * Exercises the page lookup at two levels. ParseContent is checked on in-memory records: both
 * record forms, the index limit, and text that must be refused. Through a fixture that writes a
 * content record and lines files into a temporary library folder, it checks PageInk, PageMap and
 * HasInk against real files, including identities that would leave the document's folder.
 * ValidPageID's accepted shapes are listed, and lines files from real tablets are read as mapped
 * pages.
 */
#include "library/pages.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.h"
#include "ink/test_encoder.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using namespace ink::testenc;

// Has the library's UUID shape, so PageMap goes on to the file system for it, unlike the "x"
// identity used further down.
constexpr const char* kID = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

TEST(PageMap, BothContentForms) {
  // Each case names the rule it shows. For example, a redirection map of one entry for three pages
  // is ignored, so page i takes index i; and an empty cPages still counts, hiding the older list.
  struct Case {
    const char* name;
    const char* content;
    Pages want;
  } cases[] = {
      {"cPages in order",
       R"({"cPages":{"pages":[{"id":"a","redir":{"value":0}},{"id":"b","redir":{"value":1}}]}})",
       {{0, "a"}, {1, "b"}}},
      {"cPages deleted page",
       R"({"cPages":{"pages":[{"id":"a","redir":{"value":0}},
           {"id":"b","redir":{"value":1},"deleted":{"value":1}},
           {"id":"c","redir":{"value":2},"deleted":{"value":0}}]}})",
       {{0, "a"}, {2, "c"}}},
      {"cPages inserted page keeps the others' indexes",
       R"({"cPages":{"pages":[{"id":"a","redir":{"value":0}},{"id":"new"},
           {"id":"neg","redir":{"value":-1}},{"id":"b","redir":{"value":1}}]}})",
       {{0, "a"}, {1, "b"}}},
      {"cPages later entry wins",
       R"({"cPages":{"pages":[{"id":"a","redir":{"value":5}},{"id":"b","redir":{"value":5}}]}})",
       {{5, "b"}}},
      {"cPages empty hides the older form", R"({"cPages":{"pages":[]},"pages":["a","b"]})", {}},
      {"cPages null falls back to the older form",
       R"({"cPages":null,"pages":["a","b"]})",
       {{0, "a"}, {1, "b"}}},
      {"older form with a full redirection map",
       R"({"pages":["a","b","c"],"redirectionPageMap":[0,-1,1]})",
       {{0, "a"}, {1, "c"}}},
      {"older form with a short redirection map",
       R"({"pages":["a","b","c"],"redirectionPageMap":[2]})",
       {{0, "a"}, {1, "b"}, {2, "c"}}},
      {"older form, later entry wins",
       R"({"pages":["a","b"],"redirectionPageMap":[3,3]})",
       {{3, "b"}}},
      {"neither form", R"({"fileType":"pdf","orientation":"portrait"})", {}},
  };
  // ASSERT rather than EXPECT, so a decoding failure prints its message and skips the map
  // comparison for that case.
  for (const Case& c : cases) {
    base::Result<Pages> got = ParseContent(c.content);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Only the notebook's own pages are kept, in both record forms, however many the record lists.
TEST(PageMap, KeepsOnlyIndexesBelowTheLimit) {
  // The first form has no redirection map, so positions are the indexes. All three list four pages
  // with indexes 0 to 3.
  const char* forms[] = {
      R"({"pages":["a","b","c","d"]})",
      R"({"pages":["a","b","c","d"],"redirectionPageMap":[0,1,2,3]})",
      R"({"cPages":{"pages":[{"id":"a","redir":{"value":0}},{"id":"b","redir":{"value":1}},
          {"id":"c","redir":{"value":2}},{"id":"d","redir":{"value":3}}]}})",
  };
  for (const char* content : forms) {
    // With maxIndex 2 only indexes 0 and 1 survive, since the limit is exclusive.
    base::Result<Pages> got = ParseContent(content, 2);
    ASSERT_TRUE(got) << content;
    EXPECT_EQ(*got, (Pages{{0, "a"}, {1, "b"}})) << content;
  }
}

TEST(PageMap, UndecodableRecordsAreErrors) {
  // Each text must fail as kInvalid, not kNotFound. The cases are text that is not complete JSON,
  // a top level that is not an object, and members of the wrong type, such as a fractional or
  // bare-number redir.
  for (const char* content : {
           "",
           "{",
           "[]",
           R"({"pages":"a"})",
           R"({"pages":[1]})",
           R"({"pages":["a"],"redirectionPageMap":["0"]})",
           R"({"cPages":[]})",
           R"({"cPages":{"pages":[{"id":7,"redir":{"value":0}}]}})",
           R"({"cPages":{"pages":[{"id":"a","redir":{"value":1.5}}]}})",
           R"({"cPages":{"pages":[{"id":"a","redir":3}]}})",
       }) {
    base::Result<Pages> got = ParseContent(content);
    ASSERT_FALSE(got) << content;
    EXPECT_TRUE(got.error().Is(base::Code::kInvalid)) << content;
  }
}

// A library folder holding one document whose content record the test writes.
class PageInkTest : public ::testing::Test {
 protected:
  // The document's folder must exist before any page file is written into it.
  void SetUp() override { ASSERT_TRUE(base::MakeDirs(lib_ / kID)); }
  // Writes the record PageMap reads for kID, beside the document's folder rather than inside it.
  void Content(const std::string& text) {
    ASSERT_TRUE(base::WriteFile(lib_ / (std::string(kID) + ".content"), text));
  }
  // The lines file of identity id inside the document's folder.
  std::string Page(const std::string& id) { return lib_ / (std::string(kID) + "/" + id + ".rm"); }

  testing_util::TempDir lib_;
};

TEST_F(PageInkTest, ReadsTheMappedPagesStrokes) {
  // "ins" has no redir and is left out of the map. Index 13 maps to p13, 14 to bad, 15 to an
  // identity that leaves the folder, and 16 to gone, which gets no file.
  Content(R"({"cPages":{"pages":[{"id":"ins"},{"id":"p13","redir":{"value":13}},
              {"id":"bad","redir":{"value":14}},{"id":"../escape","redir":{"value":15}},
              {"id":"gone","redir":{"value":16}}]}})");
  // One stroke of two points; the second point's X of 30 is what the read is checked against
  // below.
  std::string lines = Header() + Line(2, 0, {{-10, 200, 2, 0.5f}, {30, 210, 2, 0.5f}});
  ASSERT_TRUE(base::WriteFile(Page("p13"), lines));
  // A header the lines reader refuses, giving the error message expected for index 14.
  ASSERT_TRUE(base::WriteFile(Page("bad"), "reMarkable .lines file, version=3          "));
  // A file that the identity "../escape" would reach if it were joined into the path.
  ASSERT_TRUE(base::WriteFile(lib_ / "escape.rm", lines));
  // Access and modification times are both set to one whole second, so modified can be compared
  // exactly to that Unix second.
  struct timespec times[2] = {{1767225600, 0}, {1767225600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Page("p13").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, Page("bad").c_str(), times, 0), 0);

  // Goes through the map to p13's file.
  PageStrokes got = PageInk(lib_.Path(), kID, 13);
  // A base::Status converts to true when there is no error.
  ASSERT_TRUE(got.Err) << got.Err.error().message();
  ASSERT_EQ(got.strokes.size(), 1u);
  EXPECT_EQ(got.strokes[0].Points[1].X, 30);
  EXPECT_EQ(got.modified.Unix(), 1767225600);

  // Index 14 reaches "bad". The decode error comes back with the file's time still set and no
  // strokes.
  PageStrokes damaged = PageInk(lib_.Path(), kID, 14);
  ASSERT_FALSE(damaged.Err);
  EXPECT_EQ(damaged.Err.error().message(), "lines format version 3 is not supported");
  EXPECT_EQ(damaged.modified.Unix(), 1767225600);
  EXPECT_TRUE(damaged.strokes.empty());

  // Not a page (inserted, beyond the document, an identity that would leave the folder) or no
  // lines file: an empty page, not an error.
  for (int64_t index : {0, 15, 16, 9999, -1}) {
    // Index 15 comes back empty even though escape.rm exists and holds a stroke: the identity is
    // never joined into a path.
    PageStrokes none = PageInk(lib_.Path(), kID, index);
    EXPECT_TRUE(none.Err) << index;
    EXPECT_TRUE(none.strokes.empty()) << index;
    EXPECT_TRUE(none.modified.IsZero()) << index;
  }
}

TEST_F(PageInkTest, MissingOrUnreadableContentRecord) {
  // No record was written in this fixture, so the read reports kNotFound.
  base::Result<Pages> missing = PageMap(lib_.Path(), kID);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::Code::kNotFound));
  // PageInk hands the PageMap error over unchanged in Err, with no time.
  PageStrokes ink = PageInk(lib_.Path(), kID, 13);
  ASSERT_FALSE(ink.Err);
  EXPECT_TRUE(ink.Err.error().Is(base::Code::kNotFound));
  EXPECT_TRUE(ink.modified.IsZero());

  // A content record in a shape that is not the library's never reaches the file system.
  ASSERT_TRUE(base::WriteFile(lib_ / "x.content", R"({"pages":["a"]})"));
  // x.content exists and is well formed, yet "x" is not of the UUID shape and reads as missing.
  EXPECT_FALSE(PageMap(lib_.Path(), "x"));

  // A FIFO in place of the record is refused at once instead of blocking the screen.
  ASSERT_EQ(::mkfifo((lib_ / (std::string(kID) + ".content")).c_str(), 0644), 0);
  // If the record were opened for reading with no writer on the FIFO, this call would not return.
  EXPECT_FALSE(PageMap(lib_.Path(), kID));
}

TEST_F(PageInkTest, HasInkLooksAtTheSize) {
  // The two sizes straddle the 120-byte limit: 120 bytes reads as no ink, 121 as ink.
  ASSERT_TRUE(base::WriteFile(Page("p120"), std::string(120, 'x')));
  ASSERT_TRUE(base::WriteFile(Page("p121"), std::string(121, 'x')));
  // A large file that "../escape" would reach if joined into the path, so a false result below
  // shows the identity was refused rather than merely missing.
  ASSERT_TRUE(base::WriteFile(lib_ / "escape.rm", std::string(500, 'x')));
  EXPECT_FALSE(HasInk(lib_.Path(), kID, "p120"));
  EXPECT_TRUE(HasInk(lib_.Path(), kID, "p121"));
  EXPECT_FALSE(HasInk(lib_.Path(), kID, "missing"));
  EXPECT_FALSE(HasInk(lib_.Path(), kID, "../escape"));
  // A document identity that leaves the library folder is refused in the same way.
  EXPECT_FALSE(HasInk(lib_.Path(), "../" + std::string(kID), "p121"));
}

TEST(PageID, Shapes) {
  // A single dot inside an identity is allowed.
  for (const char* id : {"a", "5e1b6c0a-1f2e-4c3d-9a8b-7c6d5e4f3a2b", "page.1"}) {
    EXPECT_TRUE(ValidPageID(id)) << id;
  }
  // ".." is refused anywhere in the identity, not only as a whole component. The NUL case passes
  // an explicit length of 3 so the view is not cut short at the NUL.
  for (std::string_view id : {std::string_view(""), std::string_view("a/b"), std::string_view(".."),
                              std::string_view("a..b"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(ValidPageID(id)) << id;
  }
}

// Lines files written by real tablets, placed as the pages of an installed notebook.
TEST_F(PageInkTest, RealTabletFilesAsPages) {
  ALMARA_SHARED_TESTDATA(root, "real tablets' lines files as notebook pages");
  const char* files[] = {"rmscene__Color_and_tool_v3.14.4.rm", "rmscene__Lines_v2.rm",
                         "rmscene__Normal_A_stroke_2_layers_v3.3.2.rm"};
  // The older form, with a redirection map sending the three pages to indexes 13, 14 and 15, so
  // index 13 + i reads file i.
  Content(R"({"pages":["p0","p1","p2"],"redirectionPageMap":[13,14,15]})");
  for (int i = 0; i < 3; ++i) {
    fs::copy_file(root + "/rm/" + files[i], Page("p" + std::to_string(i)));
    PageStrokes got = PageInk(lib_.Path(), kID, 13 + i);
    ASSERT_TRUE(got.Err) << files[i] << ": " << got.Err.error().message();
    EXPECT_FALSE(got.strokes.empty()) << files[i];
    EXPECT_FALSE(got.modified.IsZero()) << files[i];
    // Each real file is also above the 120-byte limit.
    EXPECT_TRUE(HasInk(lib_.Path(), kID, "p" + std::to_string(i))) << files[i];
  }
}

}  // namespace
}  // namespace library
