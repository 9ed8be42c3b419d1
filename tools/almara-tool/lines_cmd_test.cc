/*
 * Tests the lines subcommand by calling RunLines with string streams in place of the real output.
 * Each test writes a synthetic lines file with the ink test encoder, then checks the per-stroke
 * JSON printed to stdout. It decodes the PNG the command draws and probes single pixels, and it
 * checks the exact error text and exit status for bad input. The last test runs the command over
 * every .rm file in a shared test-data folder.
 */
#include <png.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file.h"
#include "commands.h"
#include "ink/test_encoder.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"
#include "ui/screen.h"

namespace almara_tool {
namespace {

using namespace ink::testenc;

// The exit status of one run, plus everything the command wrote to its two streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Passing string streams instead of stdout and stderr lets the tests compare the command's exact
// text.
Outcome Lines(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = RunLines(args, out, err);
  return {status, out.str(), err.str()};
}

// Decoded RGBA pixels of a PNG file, with its size.
std::vector<uint8_t> ReadPNG(const std::string& path, unsigned& w, unsigned& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // Any read failure returns an empty vector and leaves w and h untouched, so callers set them to
  // 0 first.
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  // Asking for RGBA makes every pixel 4 bytes, so pixel (x, y) starts at byte (y * w + x) * 4.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pix(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pix.data(), 0, nullptr)) return {};
  w = img.width, h = img.height;
  return pix;
}

TEST(LinesCommand, PrintsStrokesAndDrawsPNG) {
  testing_util::TempDir dir;
  const std::string file = dir / "page.rm";
  ASSERT_TRUE(base::WriteFile(
                  file, Header() + Line(17, 6, {{-100, 200, 10, 1}, {100, 220, 10, 1}}) +
                            Line(6, 0, {{0, 0, 1, 1}}) + Line(18, 3, {{0.5f, 300.25f, 0, 0}}, 1))
                  .has_value());
  Outcome r = Lines({file});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only two of the three strokes written above are printed: the tool 17 and tool 18 ones.
  // Fractional coordinates such as 0.5 and 300.25 appear exactly as written.
  EXPECT_EQ(r.out,
            "{\"tool\":17,\"color\":6,\"thickness\":2,\"points\":2,"
            "\"first\":{\"x\":-100,\"y\":200,\"width\":10,\"pressure\":1}}\n"
            "{\"tool\":18,\"color\":3,\"thickness\":2,\"points\":1,"
            "\"first\":{\"x\":0.5,\"y\":300.25,\"width\":0,\"pressure\":0}}\n");

  // Each device name selects its own picture size: move gives 954x1696 and paperpro gives
  // 1620x2160.
  for (auto [device, w, h] : {std::tuple{"move", 954u, 1696u}, {"paperpro", 1620u, 2160u}}) {
    const std::string png = dir / (std::string(device) + ".png");
    r = Lines({file, "--png", png, "--device", device});
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned pw = 0, ph = 0;
    auto pix = ReadPNG(png, pw, ph);
    ASSERT_FALSE(pix.empty()) << device;
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    // The pen stroke runs across the page centre at y 200..220, in navy (colour 6).
    const size_t mid = (static_cast<size_t>(210) * w + w / 2) * 4;
    EXPECT_EQ(pix[mid], 0) << device;
    EXPECT_EQ(pix[mid + 1], 40) << device;
    EXPECT_EQ(pix[mid + 2], 155) << device;
  }
}

TEST(LinesCommand, PictureGrowsToHoldTheInk) {
  // A page the user extended on the tablet holds ink below the first screen (and, zoomed out,
  // beside it): the picture grows to hold all of it, one pixel per page pixel, the page's
  // centre in the middle. A corrupt coordinate cannot make it enormous.
  testing_util::TempDir dir;
  // Each case gives the expected picture size, one page point that must be inked, and whether
  // stderr must report ink that was left out.
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    unsigned w, h;
    Pt probe;  // a page point (X from the centre) that must be inked
    bool cut;
  } cases[] = {
      {"on the first screen",
       {{-100, 200, 8, 1}, {100, 220, 8, 1}},
       1620,
       2160,
       {0, 210, 0, 0},
       false},
      {"extended downwards",
       {{-100, 3000, 8, 1}, {100, 5000, 8, 1}},
       1620,
       5010,
       {100, 5000, 0, 0},
       false},
      {"beyond the sides",
       {{-1000, 100, 8, 1}, {-900, 120, 8, 1}},
       2020,
       2160,
       {-1000, 100, 0, 0},
       false},
      {"corrupt far point",
       {{0, 100, 8, 1}, {0, 1e9f, 8, 1}},
       1620,
       8 * 2160,
       {0, 110, 0, 0},
       true},
  };
  // In "beyond the sides", the leftmost point lies 1000 from the centre, so the width is 2 * 1010
  // = 2020 with the centre still in the middle. In the corrupt case, the height stops at 8 * 2160
  // = 17280 instead of reaching y 1e9.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string file = dir / "page.rm", png = dir / "page.png";
    ASSERT_TRUE(base::WriteFile(file, Header() + Line(15, 0, k.pts)).has_value());
    Outcome r = Lines({file, "--png", png});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the corrupt case should mention "left out". It must still exit with status 0.
    EXPECT_EQ(r.err.find("left out") != std::string::npos, k.cut) << r.err;
    unsigned w = 0, h = 0;
    auto pix = ReadPNG(png, w, h);
    ASSERT_FALSE(pix.empty());
    EXPECT_EQ(w, k.w);
    EXPECT_EQ(h, k.h);
    // Probe X is measured from the page centre, so half the width is added. For "beyond the sides"
    // that gives -1000 + 1010 = 10, so column 10, row 100.
    const size_t x = static_cast<size_t>(double(k.probe.x) + w / 2.0),
                 y = static_cast<size_t>(k.probe.y);
    if (x < w && y < h) {
      // A red byte of 0 counts as ink; only the red channel is checked.
      EXPECT_EQ(pix[(y * w + x) * 4], 0) << "no ink at the probe";
    }
  }
}

// Bad arguments exit with status 2 and print either the usage line or the device message. A file
// that is not a lines file exits with status 1. Nothing may reach stdout in any case.
TEST(LinesCommand, Errors) {
  testing_util::TempDir dir;
  ASSERT_TRUE(base::WriteFile(dir / "bad.rm", "hello").has_value());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "usage: almara-tool lines FILE [--png OUT --device paperpro|move]\n"},
      {{dir / "bad.rm", "--bogus"},
       2,
       "usage: almara-tool lines FILE [--png OUT --device paperpro|move]\n"},
      {{dir / "bad.rm", "--device", "kindle"},
       2,
       "almara-tool lines: unknown device kindle (paperpro or move)\n"},
      {{dir / "bad.rm"},
       1,
       "almara-tool lines: " + dir / "bad.rm" + ": not a reMarkable lines file\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Lines(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  Outcome missing = Lines({dir / "none.rm"});
  EXPECT_EQ(missing.status, 1);
  // The message for a missing file ends with the system's own error text, so only its start is
  // compared.
  EXPECT_TRUE(missing.err.starts_with("almara-tool lines: " + dir / "none.rm" + ": "))
      << missing.err;
}

// Every .rm file must draw without error. All runs write to the same out.png, so each run
// overwrites the last.
TEST(LinesCommand, RealFiles) {
  ALMARA_SHARED_TESTDATA(root, "drawing real tablets' lines files with almara-tool lines");
  testing_util::TempDir dir;
  for (const auto& e : std::filesystem::directory_iterator(root + "/rm")) {
    if (e.path().extension() != ".rm") continue;
    Outcome r = Lines({e.path().string(), "--png", dir / "out.png"});
    EXPECT_EQ(r.status, 0) << e.path() << r.err;
    unsigned w = 0, h = 0;
    EXPECT_FALSE(ReadPNG(dir / "out.png", w, h).empty()) << e.path();
  }
}

}  // namespace
}  // namespace almara_tool
