#include "base/file.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace base {
namespace {

TEST(File, AtomicWriteReplacesAndLeavesNoTemp) {
  testing_util::TempDir dir;
  std::string path = dir / "state.json";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_TRUE(WriteFileAtomic(path, "new"));
  EXPECT_EQ(*ReadFile(path), "new");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(File, FailedWriteKeepsTarget) {
  testing_util::TempDir dir;
  std::string path = dir / "events.json";
  ASSERT_TRUE(WriteFileAtomic(path, "keep"));
  // A folder where the temporary file should go makes the write fail before the rename.
  std::filesystem::create_directory(path + ".tmp");
  Status st = WriteFileAtomic(path, "lost");
  EXPECT_FALSE(st);
  EXPECT_EQ(*ReadFile(path), "keep");
}

TEST(File, LibraryVariantUsesHiddenTemp) {
  testing_util::TempDir dir;
  std::string path = dir / "abc.content";
  std::filesystem::create_directory(dir / ".almara-abc.content.tmp");  // blocks the temp name
  EXPECT_FALSE(WriteLibraryFileAtomic(path, "x"));
  std::filesystem::remove(dir / ".almara-abc.content.tmp");
  ASSERT_TRUE(WriteLibraryFileAtomic(path, "x"));
  EXPECT_EQ(*ReadFile(path), "x");
}

TEST(File, MissingFileIsNotFound) {
  testing_util::TempDir dir;
  Result<std::string> r = ReadFile(dir / "nope");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(Code::kNotFound));
}

}  // namespace
}  // namespace base
