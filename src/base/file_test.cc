#include "base/file.h"

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "testing/file_limit.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

// Every entry of a folder by name.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

TEST(File, AtomicWriteReplacesAndLeavesNoTemp) {
  testing_util::TempDir dir;
  std::string path = dir / "state.json";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_TRUE(WriteFileAtomic(path, "new"));
  EXPECT_EQ(*ReadFile(path), "new");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"state.json"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A write that fails (here the file size limit, as a full disk would) leaves the target as it
// was and takes its temporary file away again.
TEST(File, FailedWriteKeepsTargetAndRemovesItsTemp) {
  testing_util::TempDir dir;
  std::string path = dir / "events.json";
  ASSERT_TRUE(WriteFileAtomic(path, "keep"));
  {
    testing_util::FileSizeLimit limit(4);
    Status st = WriteFileAtomic(path, "lost, being longer than the limit");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("events.json.tmp-"), std::string::npos)
        << st.error().message();
    EXPECT_FALSE(WriteFileAtomicVia(dir / ".hidden.tmp", path, "lost as well"));
  }
  EXPECT_EQ(*ReadFile(path), "keep");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"events.json"});
  // A folder in the target's place makes the rename fail: the temporary file goes all the same.
  ASSERT_TRUE(MakeDirs(dir / "folder/inside"));
  EXPECT_FALSE(WriteFileAtomic(dir / "folder", "x"));
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"events.json", "folder"}));
}

// Symbolic links planted at the names a writer could be expected to use (the fixed names of
// earlier versions) point at a file outside; no write goes through them, and the target ends up
// a file of its own.
TEST(File, WritesNeverFollowALinkAtATemporaryName) {
  testing_util::TempDir dir, outside;
  ASSERT_TRUE(WriteFile(outside / "victim", "untouched"));
  for (const char* link : {"state.json.tmp", ".hidden.tmp"}) {
    std::filesystem::create_symlink(outside / "victim", dir / link);
  }
  ASSERT_TRUE(WriteFileAtomic(dir / "state.json", "state"));
  ASSERT_TRUE(WriteFileAtomicVia(dir / ".hidden.tmp", dir / "abc.content", "content"));
  EXPECT_EQ(*ReadFile(outside / "victim"), "untouched");
  EXPECT_EQ(*ReadFile(dir / "state.json"), "state");
  EXPECT_EQ(*ReadFile(dir / "abc.content"), "content");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "state.json"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "abc.content"));

  // Unique names: each write gets its own, shaped for IsTempName, and never an existing one.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Result<std::pair<int, std::string>> f = CreateUniqueFile(dir / "x.json.tmp", 0644);
    ASSERT_TRUE(f) << f.error().message();
    ::close(f->first);
    std::string name = std::filesystem::path(f->second).filename().string();
    EXPECT_TRUE(IsTempName(name, "x.json.tmp")) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(File, TempNamesAndTheirRemovalAtStart) {
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {"config.json.tmp", true},        // the fixed name of earlier versions
      {"state.json.tmp-Ab12Cd", true},  // a unique one
      {"blocks.json.tmp-000000", true},
      {"events.json.tmp-zzzzzz", true},
      {"state.json", false},  // the data themselves
      {"events.json", false},
      {"state.json.tmp-Ab12C", false},  // not our shape
      {"state.json.tmp-Ab12Cde", false},
      {"state.json.tmp-Ab.2Cd", false},
      {"state.json.tmpAb12Cd", false},
      {"state.json.unreadable-1767225600", false},
      {"notes.json.tmp", false},  // not one of the named targets
      {"cache-0123456789ab.ics.tmp-Ab12Cd", false},
      {"almara.log", false},
  };
  testing_util::TempDir dir;
  for (const Case& c : cases) ASSERT_TRUE(WriteFile(dir / c.name, "x"));
  // A folder at such a name is not something a write made.
  ASSERT_TRUE(MakeDirs(dir / "blocks.json.tmp/inside"));
  EXPECT_EQ(
      RemoveTempFiles(dir.Path(), {"config.json", "events.json", "state.json", "blocks.json"}), 4);
  for (const Case& c : cases) {
    EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "blocks.json.tmp/inside"));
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
