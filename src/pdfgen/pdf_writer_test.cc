#include "pdfgen/pdf_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/resources.h"
#include "pdfgen/pdf_objects.h"
#include "pdfgen/tool_runner.h"
#include "testing/temp_dir.h"

namespace pdfgen::pdf {
namespace {

using pdfgen::readers::RunOut;
using pdfgen::readers::RunTool;

TEST(PdfObjectsTest, Numbers) {
  EXPECT_EQ(Num(0), "0");
  EXPECT_EQ(Num(-0.0001), "0");
  EXPECT_EQ(Num(12), "12");
  EXPECT_EQ(Num(1.5), "1.5");
  EXPECT_EQ(Num(-2.25), "-2.25");
  EXPECT_EQ(Num(679.1266375545852), "679.127");
  EXPECT_EQ(Num(0.05), "0.05");
  EXPECT_EQ(TextString("Almara 2026"), "<FEFF0041006C006D00610072006100200032003000320036>");
  EXPECT_EQ(TextString("\xF0\x9F\x93\x85"), "<FEFFD83DDCC5>");  // outside the BMP: a pair
}

// Writes a small document: two pages, a link on page 1 made before page 2 exists, text outside
// ASCII, an outline.
std::string SmallDoc() {
  Document doc(300, 400);
  int regular = doc.AddFont(base::FontRegular());
  int bold = doc.AddFont(base::FontBold());
  doc.SetTitle("Almara 2026");
  doc.SetCreator("Corvane Almara");
  int toSecond = doc.AddLink();
  doc.AddPage();
  doc.SaveState();
  doc.Translate(20, 0);
  doc.SetFont(regular, 12);
  doc.SetTextColor(RGB{20, 20, 20});
  doc.Text(10, 50, "Caf\u00e9 \u2013 \u2039next\u203a \u2026 \xF0\x9F\x93\x85");
  doc.SetFont(bold, 14);
  doc.Text(10, 80, "Bold\theading");
  doc.SetDrawColor(RGB{150, 150, 150});
  doc.SetLineWidth(0.5);
  doc.Line(0, 100, 200, 100);
  doc.RoundedRect(10, 120, 80, 24, 5, Document::Style::kStroke);
  doc.SetFillColor(RGB{215, 45, 45});
  doc.Circle(50, 200, 8, Document::Style::kFill);
  doc.RestoreState();
  doc.Link(30, 120, 80, 24, toSecond);
  doc.AddOutline("First", 0, 0, 0);
  doc.AddPage();
  doc.SetLink(toSecond, 1, 100);
  doc.SetFont(regular, 10);
  doc.Text(10, 30, "Second page");
  doc.AddOutline("Second", 1, 1, 0);
  auto out = doc.Output();
  EXPECT_TRUE(out.has_value()) << out.error().message();
  return out ? *out : "";
}

TEST(DocumentTest, ReadersAcceptIt) {
  testing_util::TempDir dir;
  std::string path = dir / "small.pdf";
  ASSERT_TRUE(base::WriteFile(path, SmallDoc()));

  auto check = RunTool("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;

  // Text comes back through the ToUnicode map, characters outside ASCII included.
  auto text = RunOut("pdftotext -enc UTF-8 " + path + " -");
  EXPECT_NE(text.out.find("Caf\u00e9 \u2013 \u2039next\u203a \u2026"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Bold heading"), std::string::npos);
  EXPECT_NE(text.out.find("Second page"), std::string::npos);

  auto info = RunOut("pdfinfo " + path);
  EXPECT_NE(info.out.find("Title:           Almara 2026"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Creator:         Corvane Almara"), std::string::npos);
  EXPECT_NE(info.out.find("Page size:       300 x 400 pts"), std::string::npos);

  auto fonts = RunOut("pdffonts " + path);
  EXPECT_NE(fonts.out.find("DejaVuSans "), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("DejaVuSans-Bold"), std::string::npos);
  EXPECT_NE(fonts.out.find("CID TrueType"), std::string::npos);
  EXPECT_NE(fonts.out.find("Identity-H"), std::string::npos);

  // The link points at the second page, 100 pt below its top; its rectangle ignores the
  // translation of the content.
  auto js = RunOut("qpdf --json " + path);
  auto j = nlohmann::json::parse(js.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  auto& objs = j["qpdf"][1];
  std::string page1 = j["pages"][0]["object"], page2 = j["pages"][1]["object"];
  auto& annots = objs["obj:" + page1]["value"]["/Annots"];
  ASSERT_EQ(annots.size(), 1u);
  auto& a = objs["obj:" + annots[0].get<std::string>()]["value"];
  EXPECT_EQ(a["/Rect"], nlohmann::json::parse("[30, 256, 110, 280]"));
  EXPECT_EQ(a["/Dest"][0], page2);
  EXPECT_EQ(a["/Dest"][1], "/XYZ");
  EXPECT_EQ(a["/Dest"][3], 300);
  auto& outlines = j["outlines"];
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0]["title"], "First");
  EXPECT_EQ(outlines[0]["destpageposfrom1"], 1);
  ASSERT_EQ(outlines[0]["kids"].size(), 1u);
  EXPECT_EQ(outlines[0]["kids"][0]["title"], "Second");
  EXPECT_EQ(outlines[0]["kids"][0]["destpageposfrom1"], 2);

  // The embedded faces are cut down to the glyphs used.
  size_t fontBytes = 0;
  for (auto& [key, v] : objs.items()) {
    if (v.contains("stream") && v["stream"]["dict"].contains("/Length1"))
      fontBytes += v["stream"]["dict"]["/Length"].get<size_t>();
  }
  EXPECT_GT(fontBytes, 0u);
  EXPECT_LT(fontBytes, 40000u);
}

TEST(DocumentTest, OtherScriptsComeFromFallbackFacesAndStaySearchable) {
  // DejaVu draws what it has; CJK, Hangul and emoji come from the fallbacks, measured by the
  // face that draws them; a character no face has is DejaVu's box, its text kept as
  // /ActualText. Every one of them comes back out of the text layer.
  auto lazy = [](base::FontId id) { return [id] { return base::FontData(id); }; };
  Document doc(400, 200);
  int regular = doc.AddFont(lazy(base::FontId::kRegular));
  int cjk = doc.AddFont(lazy(base::FontId::kFallbackCJK));
  int symbols = doc.AddFont(lazy(base::FontId::kFallbackSymbols));
  doc.AddFont(lazy(base::FontId::kCondensed));  // never used: not written
  doc.SetFallbacks(regular, {cjk, symbols});
  doc.AddPage();
  doc.SetFont(regular, 10);
  const std::string lines[] = {
      "Q3 项目会议 review",    // 项目会议
      "打ち合わせ 주간 회의",  // 打ち合わせ 주간 회의
      "Launch 🚀🎉 party",
      "Odd 􏿽 mark",
  };
  for (size_t i = 0; i < std::size(lines); ++i) doc.Text(10, 30 + 30 * i, lines[i]);
  // An ideograph is one em wide in its own face; a width from DejaVu's box would be narrower.
  EXPECT_NEAR(doc.StringWidth("会"), 10, 0.01);
  // Joiners and variation selectors are part of the text, not marks: no room, no glyph.
  EXPECT_DOUBLE_EQ(doc.StringWidth("👍️"), doc.StringWidth("👍"));
  auto out = doc.Output();
  ASSERT_TRUE(out.has_value()) << out.error().message();

  testing_util::TempDir dir;
  std::string path = dir / "scripts.pdf";
  ASSERT_TRUE(base::WriteFile(path, *out));
  auto check = RunTool("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
  auto text = RunOut("pdftotext -enc UTF-8 " + path + " -");
  for (const std::string& line : lines) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  auto fonts = RunOut("pdffonts " + path);
  EXPECT_NE(fonts.out.find("DroidSansFallback"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("Symbola"), std::string::npos) << fonts.out;
  EXPECT_EQ(fonts.out.find("Condensed"), std::string::npos) << fonts.out;
  // Each face is cut down to what was drawn: the fallbacks are megabytes whole.
  EXPECT_LT(out->size(), 60000u);
}

TEST(DocumentTest, ControlCharactersAreSpaces) {
  Document doc(100, 100);
  doc.SetFont(doc.AddFont(base::FontRegular()), 10);
  EXPECT_DOUBLE_EQ(doc.StringWidth("a\nb\tc"), doc.StringWidth("a b c"));
}

TEST(DocumentTest, FirstErrorWins) {
  static const uint8_t kJunk[] = {0, 1, 0, 0, 'j', 'u', 'n', 'k'};
  Document doc(100, 100);
  EXPECT_EQ(doc.AddFont(kJunk), -1);
  ASSERT_FALSE(doc.Ok());
  EXPECT_EQ(doc.Error()->message(), "pdf: font: not a TrueType font");
  doc.AddPage();  // ignored
  EXPECT_EQ(doc.PageCount(), 0);
  auto out = doc.Output();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "pdf: font: not a TrueType font");
}

TEST(DocumentTest, LinksMustLandOnAPage) {
  Document doc(100, 100);
  int unset = doc.AddLink();
  doc.AddPage();
  doc.Link(0, 0, 10, 10, unset);
  auto out = doc.Output();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "pdf: link 0 points at page 0 of 1");

  Document later(100, 100);
  int l = later.AddLink();
  later.SetLink(l, 3, 0);
  later.AddPage();
  later.Link(0, 0, 10, 10, l);
  EXPECT_EQ(later.Output().error().message(), "pdf: link 0 points at page 4 of 1");

  Document bad(100, 100);
  bad.AddPage();
  bad.Link(0, 0, 10, 10, 7);
  EXPECT_EQ(bad.Output().error().message(), "pdf: no link 7");
}

TEST(DocumentTest, TextWithoutFontIsAnError) {
  Document doc(100, 100);
  doc.AddPage();
  doc.Text(0, 10, "x");
  EXPECT_EQ(doc.Output().error().message(), "pdf: text drawn without a font");
}

}  // namespace
}  // namespace pdfgen::pdf
