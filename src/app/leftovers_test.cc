#include "app/leftovers.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/store.h"
#include "library/library.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Every file of a folder tree, relative path -> bytes ("/" for folders).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "/" : *base::ReadFile(e.path().string());
  }
  return out;
}

// The documents of a library: every UUID with a ".metadata".
std::set<std::string> Documents(const std::string& lib) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(lib)) {
    if (e.path().extension() == ".metadata") out.insert(e.path().stem().string());
  }
  return out;
}

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base::MakeDirs(lib_)); }

  std::unique_ptr<cal::Store> Open() {
    auto s = cal::Store::Open(data_.Path());
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }
  cal::Notebook Record() const { return cal::Notebook{"", "paperpro", {}, "hash-1"}; }

  testing_util::TempDir data_, libRoot_;
  const std::string lib_ = libRoot_ / "xochitl";
};

// A power cut (simulated by stopping the install) at each step of the first install, then a
// start: the notebook is either adopted whole or gone without a trace, and the next build makes
// no second one.
TEST_F(Leftovers, KillDuringTheFirstInstallLeavesOneNotebookOrNone) {
  struct Case {
    const char* name;
    library::Step stopAfter;
    bool adopted;
    bool startFirst;  // the start's clean-up runs before the next build
  } cases[] = {
      {"after recording", library::Step::kRecorded, false, true},
      {"after the PDF", library::Step::kPdf, false, true},
      {"after the content", library::Step::kContent, false, true},
      {"after the metadata", library::Step::kMetadata, true, true},
      {"after the metadata, built again at once", library::Step::kMetadata, true, false},
      {"after the PDF, built again at once", library::Step::kPdf, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_util::TempDir data, libRoot;
    const std::string lib = libRoot.Path();
    std::string uuid;
    {
      auto store = *cal::Store::Open(data.Path());
      library::InstallHooks hooks;
      hooks.stopAfter = [&](library::Step step) {
        if (step == library::Step::kRecorded) {
          // The UUID is in state.json before any library file exists.
          std::optional<cal::Notebook> pending = store->PendingNotebooks()[2026];
          uuid = pending ? pending->UUID : "";
          EXPECT_TRUE(library::ValidUUID(uuid));
          std::string state = *base::ReadFile(data / "state.json");
          EXPECT_NE(state.find("\"pendingNotebooks\""), std::string::npos) << state;
          EXPECT_NE(state.find(uuid), std::string::npos) << state;
          EXPECT_TRUE(Snapshot(lib).empty());
          // What a cut while writing the PDF leaves: its temporary file, half written.
          EXPECT_TRUE(base::WriteFile(lib + "/.almara-" + uuid + ".pdf.tmp-Qw3rty", "%PDF half"));
        }
        return step == c.stopAfter;
      };
      base::Result<library::Installed> got =
          InstallNotebook(*store, lib, 2026, "%PDF-1.7 whole", Record(), hooks);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), library::kStopped);
      EXPECT_FALSE(store->Notebook(2026));
    }

    // The next start.
    auto store = *cal::Store::Open(data.Path());
    if (c.startFirst) {
      CleanUpAtStart(*store, lib);
      EXPECT_TRUE(store->PendingNotebooks().empty());
      std::optional<cal::Notebook> recorded = store->Notebook(2026);
      if (c.adopted) {
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->UUID, uuid);
        EXPECT_EQ(recorded->Hash, "hash-1");
        EXPECT_TRUE(library::Exists(lib, uuid));
        EXPECT_EQ(Snapshot(lib).size(), 3u);  // the PDF, content and metadata, nothing else
      } else {
        EXPECT_FALSE(recorded);
        EXPECT_TRUE(Snapshot(lib).empty()) << "no partial document, no temporary file";
      }
      // What the start decided is in state.json too.
      auto reopened = *cal::Store::Open(data.Path());
      EXPECT_EQ(reopened->Notebook(2026).has_value(), c.adopted);
      EXPECT_TRUE(reopened->PendingNotebooks().empty());
    }

    // The next build: one notebook for the year, the adopted one updated in place.
    base::Result<library::Installed> again =
        InstallNotebook(*store, lib, 2026, "%PDF-1.7 again", Record());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->created, !c.adopted);
    if (c.adopted) {
      EXPECT_EQ(again->UUID, uuid);
    }
    EXPECT_EQ(Documents(lib), std::set<std::string>{again->UUID});
    EXPECT_EQ(*base::ReadFile(lib + "/" + again->UUID + ".pdf"), "%PDF-1.7 again");
    EXPECT_EQ(store->Notebook(2026)->UUID, again->UUID);
    EXPECT_TRUE(store->PendingNotebooks().empty());
    EXPECT_EQ(Snapshot(lib).size(), 3u);
  }
}

// A failed install (not a cut) cleans up after itself at once: no files, no pending record.
TEST_F(Leftovers, FailedFirstInstallLeavesNothing) {
  auto store = Open();
  library::InstallHooks hooks;
  hooks.stopAfter = [&](library::Step step) {
    if (step == library::Step::kRecorded) {
      // A folder where the metadata goes makes its rename fail.
      std::string uuid = store->PendingNotebooks()[2026].UUID;
      EXPECT_TRUE(base::MakeDirs(lib_ + "/" + uuid + ".metadata/x"));
    }
    return false;
  };
  base::Result<library::Installed> got =
      InstallNotebook(*store, lib_, 2026, "%PDF", Record(), hooks);
  ASSERT_FALSE(got);
  EXPECT_TRUE(store->PendingNotebooks().empty());
  EXPECT_FALSE(store->Notebook(2026));
  for (const auto& [name, bytes] : Snapshot(lib_)) EXPECT_EQ(bytes, "/") << name;
}

// The start removes what writes cut short left in the data folder and the library (both name
// shapes), and nothing else.
TEST_F(Leftovers, StartRemovesOurTemporaryFilesOnly) {
  auto store = Open();
  ASSERT_TRUE(store->SaveLocal(cal::Event{.ID = "a", .Title = "kept"}));
  const std::map<std::string, std::string> dataBefore = Snapshot(data_.Path());
  const std::map<std::string, std::string> libBefore = {
      {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.pdf", "pdf"},
      {"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.metadata", "{}"},
      {"notes.tmp", "theirs"},
  };
  for (const auto& [name, bytes] : libBefore)
    ASSERT_TRUE(base::WriteFile(lib_ + "/" + name, bytes));
  for (const char* name : {"config.json.tmp", "state.json.tmp", "blocks.json.tmp",
                           "events.json.tmp-Ab12Cd", "state.json.tmp-zz00ZZ"}) {
    ASSERT_TRUE(base::WriteFile(data_ / name, "{half"));
  }
  for (const char* name : {".almara-0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.pdf.tmp",
                           ".almara-0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab.metadata.tmp-Ab12Cd"}) {
    ASSERT_TRUE(base::WriteFile(lib_ + "/" + name, "half"));
  }
  CleanUpAtStart(*store, lib_);
  EXPECT_EQ(Snapshot(data_.Path()), dataBefore);
  EXPECT_EQ(Snapshot(lib_), libBefore);

  // Without a library folder the data folder is still cleaned, and a pending record waits.
  ASSERT_TRUE(
      store->SetPendingNotebook(2027, cal::Notebook{"0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab"}));
  ASSERT_TRUE(base::WriteFile(data_ / "state.json.tmp", "{half"));
  CleanUpAtStart(*store, libRoot_ / "missing");
  EXPECT_FALSE(fs::exists(data_ / "state.json.tmp"));
  EXPECT_EQ(store->PendingNotebooks().size(), 1u);
}

}  // namespace
}  // namespace app
