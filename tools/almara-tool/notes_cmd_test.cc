/*
 * Tests RunNotes against folders built in SetUp. The data folder holds one meeting on 10 March
 * 2026 and a 2026 notebook registered under a fixed UUID. The library folder holds that notebook
 * with one stroke on both its meetings page and its day page. One test renders the meeting as a
 * PDF and the day as a PNG. The other checks each failure's status and message, and checks that no
 * output file or mistyped folder is left behind.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/store.h"
#include "commands.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"
#include "pdfgen/tool_runner.h"
#include "testing/png_decode.h"
#include "testing/temp_dir.h"

namespace almara_tool {
namespace {

// One fixed UUID names both the notebook recorded in the store and the library's files, so the two
// agree.
constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// A copied data folder with one meeting on 10 March 2026 and a library folder whose notebook
// has ink in that meeting's block and on the day's notes page.
class NotesCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = cal::Store::Open(data_);
    ASSERT_TRUE(store);
    cal::Event e{.Title = "Budget review"};
    e.Start = base::Time::FromCivil(absl::CivilSecond(2026, 3, 10, 10, 0, 0), (*store)->Loc);
    e.End = e.Start + absl::Hours(1);
    ASSERT_TRUE((*store)->SaveLocal(e));
    // The meeting's ID is read back from the store because the tests pass it to --meeting.
    id_ = (*store)->Events().at(0).ID;
    ASSERT_TRUE((*store)->SetNotebook(2026, {.UUID = kUUID, .Device = "paperpro"}));

    const std::filesystem::path lib = lib_;
    std::filesystem::create_directories(lib / kUUID);
    // The library entry is laid out as .metadata, .pdf and .content files next to a folder named
    // by the UUID.
    std::ofstream(lib / (std::string(kUUID) + ".metadata")) << "{}";
    std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF-1.7";
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(lib / (std::string(kUUID) + ".content")) << "{\"pages\": [" << pages << "]}";
    const pdfgen::Device d = pdfgen::PaperPro();
    // GetYearDay counts from 1: 10 March 2026 is day 31 + 28 + 10 = 69, so the index is 68.
    const int day = absl::GetYearDay(absl::CivilDay(2026, 3, 10)) - 1;
    const pdfgen::Rect b = pdfgen::Places(d).Blocks[0];
    // The block's rectangle is in points. Multiplying by PxPerPt gives pixels, and subtracting
    // half the panel width makes X relative to the page centre.
    const double k = d.PxPerPt();
    std::vector<ink::testenc::Pt> pts;
    // Eight points run from 20% to 76% of the block's width (0.2 + 0.08 * 7), along its vertical
    // middle, with width 3 and pressure 0.5.
    for (int i = 0; i < 8; ++i) {
      pts.push_back({float(k * (b.X + b.W * (0.2 + 0.08 * i)) - d.WPx / 2.0),
                     float(k * (b.Y + b.H * 0.5)), 3, 0.5f});
    }
    const std::string lines = ink::testenc::Header() + ink::testenc::Line(2, 0, pts);
    // The same stroke goes onto both pages. The file names p<index>.rm match the page IDs in the
    // .content list.
    for (int page : {pdfgen::MeetingsPageIndex(day), pdfgen::DayPageIndex(day)}) {
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", page), std::ios::binary) << lines;
    }
  }

  // err_ is cleared first, so each check sees only the latest run's message.
  int Run(Args args) {
    err_.str("");
    return RunNotes(args, err_);
  }

  testing_util::TempDir dir_;
  // These members are declared after dir_, so dir_ is built first and both paths lie inside the
  // temporary directory.
  std::string data_ = dir_ / "data", lib_ = dir_ / "library";
  std::string id_;
  std::ostringstream err_;
};

TEST_F(NotesCmdTest, MeetingAsPdfAndDayAsPicture) {
  const std::string pdf = dir_ / "budget.pdf", png = dir_ / "day.png";
  ASSERT_EQ(Run({"--library", lib_, "--data", data_, "--meeting", id_, "--out", pdf}), 0)
      << err_.str();
  auto text = pdfgen::readers::RunOut("pdftotext " + pdf + " -");
  EXPECT_NE(text.out.find("Budget review"), std::string::npos) << text.out;

  // The flags here come in a different order from the first run, and they parse the same.
  ASSERT_EQ(Run({"--day", "2026-03-10", "--out", png, "--data", data_, "--library", lib_}), 0)
      << err_.str();
  const testing_util::RGBImage img = testing_util::DecodePNG(*base::ReadFile(png));
  ASSERT_EQ(img.w, 780);
  int ink = 0;
  // Stepping by 3 reads the red byte of each RGB pixel. More than 100 zero-red pixels shows the
  // stroke was drawn.
  for (size_t i = 0; i < img.rgb.size(); i += 3) ink += img.rgb[i] == 0;
  EXPECT_GT(ink, 100);
}

TEST_F(NotesCmdTest, UsageAndFailures) {
  const std::string out = dir_ / "x.pdf";
  struct Case {
    Args args;
    int status;
    std::string err;  // the start of what standard error says
  } cases[] = {
      {{"--library", lib_, "--data", data_, "--out", out}, 2, "usage:"},
      {{"--library", lib_, "--data", data_, "--day", "2026-03-10", "--meeting", id_, "--out", out},
       2,
       "usage:"},
      {{"--library", lib_, "--data", data_, "--day", "2026-03-10", "--out", dir_ / "x.txt"},
       2,
       "usage:"},
      {{"--library", lib_, "--data", data_, "--day", "2026-03-10", "--out"}, 2, "usage:"},
      {{"--library", lib_, "--data", data_, "--day", "10.3.2026", "--out", out},
       2,
       "almara-tool notes: 10.3.2026 is not a date (YYYY-MM-DD)"},
      {{"--library", lib_, "--data", dir_ / "nope", "--day", "2026-03-10", "--out", out},
       1,
       "almara-tool notes: " + (dir_ / "nope") + ": no such folder"},
      {{"--library", lib_, "--data", data_, "--meeting", "other", "--out", out},
       1,
       "almara-tool notes: other: no meeting with that ID"},
      {{"--library", lib_, "--data", data_, "--day", "2027-01-04", "--out", out},
       1,
       "almara-tool notes: 2027-01-04: no Almara 2027 notebook in the library"},
  };
  // No case may create the .pdf output. The 2027 case fails because only a 2026 notebook is
  // registered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_TRUE(err_.str().starts_with(c.err)) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nope")) << "a mistyped folder is not created";
}

}  // namespace
}  // namespace almara_tool
