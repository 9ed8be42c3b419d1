// The shared real-world test data: feeds exported by calendar programs and lines files written
// by real tablets, in ../shared/testdata beside the checkout.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_util {

// The folder, or "" when it is not beside the checkout.
inline std::string SharedTestdata() {
  const char* src = std::getenv("ALMARA_SOURCE_DIR");
  std::filesystem::path p = std::filesystem::path(src ? src : ".") / ".." / "shared" / "testdata";
  return std::filesystem::exists(p) ? p.string() : std::string();
}

// Whether a missing folder must fail the run: in CI (CI=true) and under scripts/test --full
// (ALMARA_REQUIRE_TESTDATA=1), a run without the data would pass while testing less.
inline bool TestdataRequired() {
  const char* req = std::getenv("ALMARA_REQUIRE_TESTDATA");
  const char* ci = std::getenv("CI");
  return (req != nullptr && *req != '\0' && std::string_view(req) != "0") ||
         (ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1"));
}

}  // namespace testing_util

// Declares `const std::string var`, the shared test data folder, in a test body. When the folder
// is missing the test ends there: it fails where the data is required (above), and elsewhere is
// skipped with one line saying what went untested (`what`, a string literal).
#define ALMARA_SHARED_TESTDATA(var, what)                                      \
  const std::string var = ::testing_util::SharedTestdata();                    \
  if (var.empty()) {                                                           \
    if (::testing_util::TestdataRequired()) {                                  \
      FAIL() << "../shared/testdata is missing, so " what " cannot be tested"; \
    }                                                                          \
    GTEST_SKIP() << "../shared/testdata is missing: skipped " what;            \
  }                                                                            \
  static_assert(true, "")
