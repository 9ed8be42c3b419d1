#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include <absl/time/clock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "library/library.h"
#include "library/write.h"
#include "testing/file_limit.h"
#include "testing/temp_dir.h"

namespace library {
namespace {

namespace fs = std::filesystem;

const absl::Time kNow = absl::FromUnixMillis(1767225600123);  // 2026-01-01T00:00:00.123Z

std::string Read(const std::string& path) { return *base::ReadFile(path); }

// Every file of a folder tree, relative path -> bytes ("/" for folders).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "/" : Read(e.path().string());
  }
  return out;
}

TEST(Install, NewDocumentWritesTheLibraryFiles) {
  testing_util::TempDir dir;
  base::Result<Installed> got = Install(dir.Path(), "", "Almara 2026", "%PDF-1", kNow);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->created);
  EXPECT_TRUE(ValidUUID(got->UUID)) << got->UUID;
  const std::string base = dir / got->UUID;

  EXPECT_EQ(Read(base + ".pdf"), "%PDF-1");
  EXPECT_EQ(Read(base + ".content"),
            "{\n    \"fileType\": \"pdf\",\n    \"orientation\": \"portrait\"\n}");
  EXPECT_EQ(Read(base + ".metadata"),
            R"({
    "deleted": false,
    "lastModified": "1767225600123",
    "lastOpened": "",
    "lastOpenedPage": 0,
    "metadatamodified": false,
    "modified": false,
    "parent": "",
    "pinned": false,
    "synced": false,
    "type": "DocumentType",
    "version": 0,
    "visibleName": "Almara 2026"
})");
  // Exactly the three files, readable by the document application, no temporary left behind.
  EXPECT_EQ(Snapshot(dir.Path()).size(), 3u);
  for (const char* ext : {".pdf", ".content", ".metadata"}) {
    struct stat st {};
    ASSERT_EQ(::stat((base + ext).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << ext;
  }
  EXPECT_TRUE(Exists(dir.Path(), got->UUID));
}

// The update in place is what keeps handwriting on its pages: only the PDF, the metadata's
// "lastModified" and the previews may change.
TEST(Install, UpdateInPlaceKeepsPageMapAndInk) {
  testing_util::TempDir dir;
  Installed first = *Install(dir.Path(), "", "Almara 2026", "old pdf", kNow);
  const std::string base = dir / first.UUID;
  // What the tablet adds over time: its own content record, ink, previews, renamed document.
  const std::string content = R"({"cPages":{"pages":[{"id":"p-1","redir":{"value":13}}]},"x":1})";
  ASSERT_TRUE(base::WriteFile(base + ".content", content));
  ASSERT_TRUE(base::MakeDirs(base));
  ASSERT_TRUE(base::WriteFile(base + "/p-1.rm", "ink bytes"));
  ASSERT_TRUE(base::MakeDirs(base + ".thumbnails"));
  ASSERT_TRUE(base::WriteFile(base + ".thumbnails/p-1.png", "png"));
  ASSERT_TRUE(base::WriteFile(base + ".metadata",
                              R"({"visibleName":"My year","lastOpenedPage":40,"parent":"",)"
                              R"("lastModified":"1","pinned":true,"extra":[1.5,"x"]})"));

  base::Result<Installed> got =
      Install(dir.Path(), first.UUID, "Almara 2026", "new pdf", kNow + absl::Seconds(5));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->UUID, first.UUID);
  EXPECT_FALSE(got->created);
  EXPECT_EQ(Read(base + ".pdf"), "new pdf");
  EXPECT_EQ(Read(base + ".content"), content);
  EXPECT_EQ(Read(base + "/p-1.rm"), "ink bytes");
  EXPECT_FALSE(fs::exists(base + ".thumbnails"));
  nlohmann::json meta = nlohmann::json::parse(Read(base + ".metadata"));
  EXPECT_EQ(meta, nlohmann::json::parse(R"({"visibleName":"My year","lastOpenedPage":40,)"
                                        R"("parent":"","lastModified":"1767225605123",)"
                                        R"("pinned":true,"extra":[1.5,"x"]})"));
  // Nothing else appeared: no second document, no temporary files.
  std::map<std::string, std::string> files = Snapshot(dir.Path());
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  EXPECT_EQ(names,
            (std::set<std::string>{first.UUID + ".pdf", first.UUID + ".content",
                                   first.UUID + ".metadata", first.UUID, first.UUID + "/p-1.rm"}));
}

// When the previous document is gone (or unusable), a second document is made and the old files
// are left exactly as they were.
TEST(Install, PreviousDocumentGoneMakesANewOne) {
  constexpr const char* kOld = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
  struct Case {
    const char* name;
    const char* previous;
    const char* metadata;  // nullptr: none
    bool pdf;
  } cases[] = {
      {"trashed", kOld, R"({"parent":"trash","visibleName":"Almara 2026"})", true},
      {"deleted", kOld, R"({"deleted":true})", true},
      {"pdf removed", kOld, R"({"visibleName":"Almara 2026"})", false},
      {"metadata not JSON", kOld, R"({"visibleName":)", true},
      {"never installed", "", nullptr, false},
      {"not a library identity", "../0a1b2c3d", R"({})", true},
  };
  for (const Case& c : cases) {
    testing_util::TempDir dir;
    std::string old = dir / c.previous;
    if (c.metadata) {
      ASSERT_TRUE(base::WriteFile(old + ".metadata", c.metadata));
    }
    if (c.pdf) {
      ASSERT_TRUE(base::WriteFile(old + ".pdf", "old"));
    }
    std::map<std::string, std::string> before = Snapshot(dir.Path());
    base::Result<Installed> got = Install(dir.Path(), c.previous, "Almara 2026", "new", kNow);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_TRUE(got->created) << c.name;
    EXPECT_NE(got->UUID, c.previous) << c.name;
    EXPECT_TRUE(Exists(dir.Path(), got->UUID)) << c.name;
    std::map<std::string, std::string> after = Snapshot(dir.Path());
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << c.name << " " << name;
    EXPECT_EQ(after.size(), before.size() + 3) << c.name;
  }
}

TEST(Install, Failures) {
  testing_util::TempDir dir;
  base::Result<Installed> none = Install(dir / "missing", "", "Almara 2026", "pdf", kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "reMarkable library not found (is this running on the tablet?)");

  // A PDF that cannot be written (the file size limit, as a full disk) leaves the installed
  // document as it was, and no temporary file behind.
  Installed first = *Install(dir.Path(), "", "Almara 2026", "old pdf", kNow);
  std::map<std::string, std::string> before = Snapshot(dir.Path());
  base::Result<Installed> blocked;
  {
    testing_util::FileSizeLimit limit(8);
    blocked = Install(dir.Path(), first.UUID, "Almara 2026", "new pdf, longer than the limit",
                      kNow + absl::Hours(1));
  }
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message().find(".almara-" + first.UUID + ".pdf.tmp-"),
            std::string::npos)
      << blocked.error().message();
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

// A new document whose ".content" or ".metadata" cannot be written is taken out again: a PDF
// without metadata is never listed by the library and would stay for good.
TEST(Install, UnfinishedNewDocumentIsTakenOut) {
  for (const char* blocked : {".content", ".metadata"}) {
    testing_util::TempDir dir;
    std::string uuid;
    InstallHooks hooks;
    hooks.beforeNew = [&](const std::string& id) {
      uuid = id;
      // A folder in the file's place makes its rename fail.
      return base::MakeDirs(dir / (id + blocked) + "/x");
    };
    base::Result<Installed> got = Install(dir.Path(), "", "Almara 2026", "pdf", kNow, hooks);
    ASSERT_FALSE(got) << blocked;
    std::map<std::string, std::string> left = Snapshot(dir.Path());
    EXPECT_EQ(left, (std::map<std::string, std::string>{{uuid + blocked, "/"},
                                                        {uuid + blocked + "/x", "/"}}))
        << blocked;
  }
  // The caller's refusal to record the new UUID stops the install before any file is written.
  testing_util::TempDir dir;
  InstallHooks refuse;
  refuse.beforeNew = [](const std::string&) {
    return base::Status(base::Error("state.json: disk full", base::Code::kIO));
  };
  base::Result<Installed> got = Install(dir.Path(), "", "Almara 2026", "pdf", kNow, refuse);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "state.json: disk full");
  EXPECT_TRUE(Snapshot(dir.Path()).empty());
}

// What a power cut at each step leaves, and how SettleNewDocument treats it: a document with its
// PDF and metadata is whole and kept; anything less is removed, temporary files included, and
// nothing of other documents is touched.
TEST(Install, SettleNewDocumentAfterACutAtEachStep) {
  constexpr const char* kOther = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
  struct Case {
    const char* name;
    std::optional<Step> stopAfter;  // none: cut before the PDF's rename
    bool whole;
  } cases[] = {
      {"PDF half written", std::nullopt, false},
      {"after the PDF", Step::kPdf, false},
      {"after the content", Step::kContent, false},
      {"after the metadata", Step::kMetadata, true},
  };
  for (const Case& c : cases) {
    testing_util::TempDir dir;
    ASSERT_TRUE(base::WriteFile(dir / (std::string(kOther) + ".pdf"), "other"));
    ASSERT_TRUE(base::WriteFile(dir / (".almara-" + std::string(kOther) + ".pdf.tmp-Ab12Cd"), "o"));
    std::string uuid;
    InstallHooks hooks;
    hooks.beforeNew = [&](const std::string& id) {
      uuid = id;
      return base::Ok();
    };
    hooks.stopAfter = [&](Step step) {
      if (step == Step::kRecorded && !c.stopAfter) {
        // The PDF's temporary file as a cut leaves it: partly written, under both name shapes.
        EXPECT_TRUE(
            base::WriteFile(dir / (".almara-" + uuid + ".pdf.tmp-Zz99zz"), "%PDF-1.7 half"));
        EXPECT_TRUE(base::WriteFile(dir / (".almara-" + uuid + ".pdf.tmp"), "%PDF-1.7 half"));
        return true;
      }
      return c.stopAfter == step;
    };
    base::Result<Installed> got = Install(dir.Path(), "", "Almara 2026", "%PDF", kNow, hooks);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), kStopped) << c.name;
    std::map<std::string, std::string> before = Snapshot(dir.Path());

    base::Result<bool> whole = SettleNewDocument(dir.Path(), uuid);
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().message();
    EXPECT_EQ(*whole, c.whole) << c.name;
    std::map<std::string, std::string> after = Snapshot(dir.Path());
    if (c.whole) {
      EXPECT_EQ(after, before) << c.name;
      EXPECT_TRUE(Exists(dir.Path(), uuid)) << c.name;
    } else {
      EXPECT_EQ(after, (std::map<std::string, std::string>{
                           {std::string(kOther) + ".pdf", "other"},
                           {".almara-" + std::string(kOther) + ".pdf.tmp-Ab12Cd", "o"}}))
          << c.name;
    }
  }
  testing_util::TempDir dir;
  ASSERT_TRUE(base::WriteFile(dir / "x.pdf", "x"));
  EXPECT_FALSE(*SettleNewDocument(dir.Path(), "../x"));  // not an identity: nothing touched
  EXPECT_TRUE(fs::exists(dir / "x.pdf"));
}

// Links planted at the names the library's temporary files had point outside the library; an
// install never writes through them.
TEST(Write, NoWriteFollowsALinkAtATemporaryName) {
  testing_util::TempDir dir, outside;
  ASSERT_TRUE(base::WriteFile(outside / "victim", "untouched"));
  Installed first = *Install(dir.Path(), "", "Almara 2026", "old pdf", kNow);
  for (const char* ext : {".pdf", ".metadata", ".content"}) {
    fs::create_symlink(outside / "victim", dir / (".almara-" + first.UUID + ext + ".tmp"));
  }
  ASSERT_TRUE(Install(dir.Path(), first.UUID, "Almara 2026", "new pdf", kNow));
  EXPECT_EQ(Read(outside / "victim"), "untouched");
  EXPECT_EQ(Read(dir / (first.UUID + ".pdf")), "new pdf");
  EXPECT_FALSE(fs::is_symlink(dir / (first.UUID + ".pdf")));
  EXPECT_FALSE(fs::is_symlink(dir / (first.UUID + ".metadata")));
}

TEST(Write, TemporaryNamesAndTheirRemovalAtStart) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".almara-0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.pdf.tmp", true},
      {".almara-0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.pdf.tmp-Ab12Cd", true},
      {".almara-x.metadata.tmp-000000", true},
      {".almara-x.tmp", true},
      {".almara-.tmp", false},
      {".almara-x.pdf.tmp-Ab12C", false},
      {".almara-x.pdf.tmp-Ab_2Cd", false},
      {".almara-x.pdf", false},
      {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.pdf", false},
      {"x.pdf.tmp", false},
      {".other-x.pdf.tmp", false},
  };
  testing_util::TempDir dir;
  int ours = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(IsTempName(c.name), c.ours) << c.name;
    ASSERT_TRUE(base::WriteFile(dir / c.name, "x"));
    ours += c.ours;
  }
  ASSERT_TRUE(base::MakeDirs(dir / ".almara-folder.tmp/inside"));  // not a file we write
  EXPECT_EQ(RemoveTempFiles(dir.Path()), ours);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.ours) << c.name;
  EXPECT_TRUE(fs::exists(dir / ".almara-folder.tmp/inside"));
}

TEST(Write, JSONInTheLibrarysLayout) {
  testing_util::TempDir dir;
  nlohmann::json v = {{"b", {{"z", 1}, {"a", nlohmann::json::array({true, "x<y"})}}}, {"B", {}}};
  ASSERT_TRUE(writeJSON(dir / "v.json", v));
  EXPECT_EQ(Read(dir / "v.json"), R"({
    "B": null,
    "b": {
        "a": [
            true,
            "x\u003cy"
        ],
        "z": 1
    }
})");
}

TEST(Write, NewUUIDIsRandomVersion4) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newUUID();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_TRUE(ValidUUID(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// The restart goes through whatever "systemctl" comes first on PATH; here a recording stand-in
// that blocks until the test lets it finish, which proves Restart does not wait for it.
TEST(Restart, StartsSystemctlWithoutWaiting) {
  testing_util::TempDir dir;
  const std::string gate = dir / "gate", record = dir / "record";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ASSERT_TRUE(base::WriteFile(dir / "systemctl", "#!/bin/sh\nread line < '" + gate +
                                                     "'\necho \"$@\" > '" + record + ".tmp'\nmv '" +
                                                     record + ".tmp' '" + record + "'\n"));
  fs::permissions(dir / "systemctl", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
  base::Status st = Restart();
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_FALSE(fs::exists(record));  // still blocked on the gate: Restart did not wait
  std::ofstream(gate) << "go\n";
  for (int i = 0; i < 500 && !fs::exists(record); ++i) absl::SleepFor(absl::Milliseconds(10));
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(Read(record), "restart xochitl\n");

  ::setenv("PATH", dir.Path().c_str(), 1);
  fs::remove(dir / "systemctl");
  base::Status missing = Restart();
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "systemctl: No such file or directory");
}

}  // namespace
}  // namespace library
