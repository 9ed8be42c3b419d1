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

TEST(File, AtomicWriteViaNamedTemp) {
  testing_util::TempDir dir;
  std::string path = dir / "abc.content";
  std::filesystem::create_directory(dir / ".hidden.tmp");  // blocks the temp name
  EXPECT_FALSE(WriteFileAtomicVia(dir / ".hidden.tmp", path, "x"));
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove(dir / ".hidden.tmp");
  ASSERT_TRUE(WriteFileAtomicVia(dir / ".hidden.tmp", path, "x"));
  EXPECT_EQ(*ReadFile(path), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / ".hidden.tmp"));
}

// Files other programs write are read only when they are regular files within the limit; a FIFO
// in their place must not block the reader.
TEST(File, BoundedReadRefusesWhatCouldHangOrExhaust) {
  testing_util::TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "ten", "0123456789"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    size_t limit;
    const char* want;  // the text read, or nullptr for an error
    Code code;
  } cases[] = {
      {"ten", 10, "0123456789", Code::kUnknown},  {"ten", 100000, "0123456789", Code::kUnknown},
      {"ten", 9, nullptr, Code::kInvalid},        {"fifo", 100, nullptr, Code::kInvalid},
      {"missing", 100, nullptr, Code::kNotFound},
  };
  for (const Case& c : cases) {
    Result<std::string> r = ReadFileBounded(dir / c.name, c.limit);
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Is(c.code)) << c.name << ": " << r.error().message();
    }
  }
  Result<std::string> big = ReadFileBounded(dir / "ten", 9);
  EXPECT_EQ(big.error().message(), dir / "ten" + ": larger than 9 bytes");
  ASSERT_TRUE(WriteFile(dir / "empty", ""));
  EXPECT_EQ(*ReadFileBounded(dir / "empty", 0), "");
}

TEST(File, MissingFileIsNotFound) {
  testing_util::TempDir dir;
  Result<std::string> r = ReadFile(dir / "nope");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(Code::kNotFound));
}

}  // namespace
}  // namespace base
