/*
 * Calls NotebookCmd directly with argument lists. One test saves a meeting into a fresh data
 * folder, builds the PDF, checks its text through pdftotext, and checks that blocks.json was not
 * created. The other test checks the exit status for each bad command line and for a missing data
 * folder.
 */
#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/store.h"
#include "commands.h"
#include "testing/temp_dir.h"

namespace almara_tool {
namespace {

// Reads pdftotext's UTF-8 output through a pipe. If the pipe cannot be opened it returns an empty
// string, so the searches that follow fail.
std::string Text(const std::string& pdf) {
  std::string out;
  FILE* p = ::popen(("pdftotext -enc UTF-8 " + pdf + " - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(NotebookCmdTest, BuildsFromADataFolder) {
  testing_util::TempDir dir;
  std::string data = dir / "data";
  {
    auto store = cal::Store::Open(data);
    ASSERT_TRUE(store.has_value());
    cal::Event e;
    e.Title = "Dentist";
    e.Start = base::Time::FromCivil(absl::CivilSecond(2026, 3, 5, 9, 30, 0), (*store)->Loc);
    e.End = e.Start + absl::Hours(1);
    ASSERT_TRUE((*store)->SaveLocal(e));
  }
  std::string out = dir / "nb.pdf";
  ASSERT_EQ(NotebookCmd({"--year", "2026", "--data", data, "--device", "move", "--out", out}), 0);
  std::string text = Text(out);
  EXPECT_NE(text.find("Dentist"), std::string::npos);
  EXPECT_NE(text.find("09:30"), std::string::npos);
  // A preview leaves the data folder as it was.
  EXPECT_FALSE(Exists(data + "/blocks.json"));
}

TEST(NotebookCmdTest, Errors) {
  testing_util::TempDir dir;
  std::string out = dir / "nb.pdf";
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--out", out}, 2},
      {{"--year", "2026"}, 2},
      {{"--year", "20x6", "--out", out}, 2},
      {{"--year", "2026", "--device", "kindle", "--out", out}, 2},
      {{"--year", "2026", "--out", out, "--extra"}, 2},
      {{"--year"}, 2},
      {{"--year", "2026", "--data", dir / "missing", "--out", out}, 1},
  };
  // c.args[0] labels a failing case; every case has at least one argument.
  for (const Case& c : cases) EXPECT_EQ(NotebookCmd(c.args), c.status) << c.args[0];
  // After all cases, the mistyped data folder must still not exist and no case may have written
  // the PDF.
  EXPECT_FALSE(Exists(dir / "missing"));  // never created
  EXPECT_FALSE(Exists(out));
}

}  // namespace
}  // namespace almara_tool
