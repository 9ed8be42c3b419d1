/*
 * Checks Exists against one metadata and PDF combination per case, and checks that identities not
 * of the lowercase 8-4-4-4-12 shape are refused by both ValidUUID and Exists even when files at
 * the path they spell are really there.
 */
#include "library/library.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace library {
namespace {

constexpr const char* kID = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// Only a boolean true "deleted" and a "parent" of exactly "trash" hide a document, so the text
// "true" and any other parent still count as present.
TEST(Library, ExistsTable) {
  struct Case {
    const char* name;
    const char* metadata;  // nullptr: no metadata file
    bool pdf;
    bool want;
  } cases[] = {
      {"present", R"({"visibleName": "Almara 2026"})", true, true},
      {"no pdf", R"({})", false, false},
      {"no metadata", nullptr, true, false},
      {"deleted", R"({"deleted": true})", true, false},
      {"deleted as text", R"({"deleted": "true"})", true, true},
      {"trashed", R"({"parent": "trash"})", true, false},
      {"in a folder", R"({"parent": "5"})", true, true},
      {"bad json", "{", true, false},
      {"not an object", "[1]", true, false},
  };
  for (const Case& c : cases) {
    // A fresh folder per case, so no file from an earlier case can change the answer.
    testing_util::TempDir dir;
    if (c.metadata) std::ofstream(dir / (std::string(kID) + ".metadata")) << c.metadata;
    if (c.pdf) std::ofstream(dir / (std::string(kID) + ".pdf")) << "%PDF";
    EXPECT_EQ(Exists(dir.Path(), kID), c.want) << c.name;
  }
}

TEST(Library, IdentityShapeAndFolder) {
  testing_util::TempDir dir;
  std::filesystem::create_directory(dir / "x");
  // These files sit directly in the temporary folder, where "x/../evil" leads, so only the shape
  // check keeps Exists from finding them.
  std::ofstream(dir / "x/../evil.metadata") << "{}";
  std::ofstream(dir / "x/../evil.pdf") << "%PDF";
  // The uppercase and the undashed forms spell the same digits as kID and still fail.
  for (const char* id : {"", "x/../evil", "0A1B2C3D-4E5F-4A6B-8C7D-0123456789AB",
                         "0a1b2c3d4e5f4a6b8c7d0123456789ab"}) {
    EXPECT_FALSE(ValidUUID(id)) << id;
    EXPECT_FALSE(Exists(dir.Path(), id)) << id;
  }
  EXPECT_TRUE(ValidUUID(kID));
  EXPECT_TRUE(Available(dir.Path()));
  EXPECT_FALSE(Available(dir / "missing"));
  EXPECT_FALSE(Available(dir / "x/../evil.pdf"));
}

}  // namespace
}  // namespace library
