/*
 * Checks the start-up helpers against fixed inputs: option parsing and the usage text, model
 * detection from a temporary device-tree folder, panel size with its exact error text, the profile
 * and density chosen from a panel, the log line with its quoting, and the web page's address. For
 * each bad input the test expects either the default or the precise message a person would see.
 */
#include "cmd/almara/startup.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace almara {
namespace {

TEST(Startup, Options) {
  auto o = ParseOptions({"-screen", "954x1696", "--data=/x/data"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->screen, "954x1696");
  EXPECT_EQ(o->data, "/x/data");
  // Parsing stops at "extra", so the unknown "-bogus" after it is never looked at and the result
  // is not an error.
  EXPECT_EQ(ParseOptions({"-data", "d", "extra", "-bogus"})->data, "d") << "stops at a non-option";
  EXPECT_TRUE(ParseOptions({"-h"})->help);
  // An unknown flag, a flag with no value left after it, and an unknown flag given with "=" each
  // fail.
  for (auto bad : std::vector<std::vector<std::string>>{{"-bogus"}, {"-screen"}, {"-x=1"}}) {
    EXPECT_FALSE(ParseOptions(bad)) << bad[0];
  }
  EXPECT_NE(Usage().find("panel size WxH (default: detect; Paper Pro 1620x2160, Move 954x1696)"),
            std::string::npos);
  EXPECT_NE(Usage().find("data folder (default: $HOME/.local/share/almara)"), std::string::npos);
  // Never beside the program: on the tablet that is the package, which an update deletes.
  EXPECT_EQ(DefaultDataDir("/home/ann"), "/home/ann/.local/share/almara");
  EXPECT_EQ(DefaultDataDir(""), "/home/root/.local/share/almara");
  EXPECT_EQ(DefaultDataDir(nullptr), "/home/root/.local/share/almara");
}

// Each case writes only the files it names into a fresh folder, so a null model or empty
// compatible stands for a missing file.
TEST(Startup, DetectModel) {
  struct Case {
    const char* model;
    std::string_view compatible;
    int w, h;
    bool known;
    const char* text;
  } cases[] = {
      {"reMarkable Chiappa\n", {}, 954, 1696, true, "remarkable chiappa"},
      {nullptr, std::string_view("rm,ferrari\0fsl,imx8", 19), 1620, 2160, true,
       "rm,ferrari fsl,imx8"},
      {"reMarkable 2.0", "rm,zero-sugar", 0, 0, false, "remarkable 2.0 rm,zero-sugar"},
      {nullptr, {}, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    testing_util::TempDir dir;
    if (c.model) std::ofstream(dir / "model") << c.model;
    // Written in binary with an explicit length so the embedded NUL survives: the 19 bytes
    // "rm,ferrari\0fsl,imx8" must read back as "rm,ferrari fsl,imx8".
    if (!c.compatible.empty()) {
      std::ofstream f(dir / "compatible", std::ios::binary);
      f.write(c.compatible.data(), static_cast<std::streamsize>(c.compatible.size()));
    }
    Model m = detectModel(dir.Path());
    EXPECT_EQ(m.width, c.w);
    EXPECT_EQ(m.height, c.h);
    EXPECT_EQ(m.known, c.known);
    EXPECT_EQ(m.text, c.text);
  }
}

TEST(Startup, PanelProfileAndDensity) {
  Model chiappa{954, 1696, "chiappa", true};
  // A known model wins over -screen.
  EXPECT_EQ(*PanelSize(chiappa, "1620x2160"), std::make_pair(954, 1696)) << "-screen ignored";
  Model unknown;
  EXPECT_EQ(*PanelSize(unknown, ""), std::make_pair(1620, 2160));
  EXPECT_EQ(*PanelSize(unknown, "1404x1872"), std::make_pair(1404, 1872));
  // Text after the height is ignored, so a trailing " px" still gives 1404x1872.
  EXPECT_EQ(*PanelSize(unknown, "1404x1872 px"), std::make_pair(1404, 1872));
  // Upper-case X, no width, no separator, a zero size and no number at all: each gives the same
  // message with the text quoted.
  for (const char* bad : {"1404X1872", "x", "1404", "0x10", "big"}) {
    auto r = PanelSize(unknown, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "bad -screen " + Quote(bad) + ": want WxH");
  }
  EXPECT_EQ(PanelSize(unknown, "1404X1872").error().message(),
            "bad -screen \"1404X1872\": want WxH");

  EXPECT_EQ(ProfileFor(954, 1696).Name, "move");
  EXPECT_EQ(ProfileFor(1404, 1872).Name, "paperpro");
  EXPECT_EQ(DefaultDensity(ProfileFor(954, 1696)), 0.95);
  EXPECT_EQ(DefaultDensity(ProfileFor(1620, 2160)), 0.8);
}

TEST(Startup, LogLine) {
  Model m{954, 1696, "remarkable \"chiappa\"", true};
  // Quote escapes the quotes inside the model text, and the density prints with two decimals.
  EXPECT_EQ(LogLine("2026-12-15T11:08:05Z", 954, 1696, ProfileFor(954, 1696), m, "", 0.95),
            "2026-12-15T11:08:05Z screen 954x1696 (move) model=\"remarkable \\\"chiappa\\\"\" "
            "known=true -screen=\"\" density=0.95\n");
  // A backslash, a tab and a control byte each take their own escape form, the last as two hex
  // digits.
  EXPECT_EQ(Quote("a\\b\tc\x01"), "\"a\\\\b\\tc\\x01\"");
}

// The page's address: every address on 8765 unless a development run names HOST:PORT.
TEST(Startup, WebAddr) {
  const std::pair<std::string, int> all{"", 8765};
  EXPECT_EQ(WebAddr(nullptr), all);
  EXPECT_EQ(WebAddr("127.0.0.1:18765"), std::make_pair(std::string("127.0.0.1"), 18765));
  EXPECT_EQ(WebAddr("127.0.0.1:0"), std::make_pair(std::string("127.0.0.1"), 0));
  // No colon, a colon first, an empty port, a non-digit port, a port too large and a negative port
  // all fall back.
  for (const char* bad : {"", "127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:x", "h:65536", "h:-1"}) {
    EXPECT_EQ(WebAddr(bad), all) << bad;
  }
}

}  // namespace
}  // namespace almara
