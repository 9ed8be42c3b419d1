/*
 * Tests the lines parser against files built with the testenc encoder, mostly as Header() followed
 * by Line or Block pieces, comparing Parse's strokes field by field. They cover header errors,
 * both point record layouts, tool filtering, the ARGB field, skipping of unusable items and
 * foreign blocks, a quiet stop when a block overruns the end, and robustness against every prefix
 * and many byte flips. Further tests cover field-run decoding, the reader cursor, Bounds,
 * ReadFile's error pass-through, and agreement with the totals in a manifest of files from real
 * tablets.
 */
#include "ink/ink.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file.h"
#include "ink/reader.h"
#include "ink/test_encoder.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"

namespace ink {
namespace {

using namespace testenc;

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Records a failure without aborting and returns an empty vector on error, so the caller's own
// assertions still run.
std::vector<Stroke> MustParse(const std::string& data) {
  auto r = Parse(data);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : std::vector<Stroke>{};
}

TEST(InkParse, HeaderErrors) {
  const std::string magic = "reMarkable .lines file, version=";
  // The "42 bytes" case has the right magic and digit but is one byte short of the 43-byte header;
  // "version 5 with lines" shows that the version is rejected before any block is read.
  struct Case {
    std::string name, data, want;
  } cases[] = {
      {"empty", "", "not a reMarkable lines file"},
      {"42 bytes", magic + "6" + std::string(9, ' '), "not a reMarkable lines file"},
      {"wrong magic", "reMarkable .lines file, versi0n=6" + std::string(10, ' '),
       "not a reMarkable lines file"},
      {"version 5", Header('5'), "lines format version 5 is not supported"},
      {"version 5 with lines", Header('5') + Line(2, 0, {{1, 2, 3, 0.5f}}),
       "lines format version 5 is not supported"},
  };
  for (const Case& c : cases) {
    auto r = Parse(c.data);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    EXPECT_EQ(r.error().code(), base::Code::kInvalid) << c.name;
  }
}

// Seven trailing bytes are one short of an 8-byte block header, so the block loop never starts.
TEST(InkParse, HeaderOnlyIsEmpty) {
  EXPECT_TRUE(MustParse(Header()).empty());
  // Trailing bytes too few for a block header are ignored.
  EXPECT_TRUE(MustParse(Header() + "1234567").empty());
}

// Line() always writes thickness 2.0. Width 2.5 and pressure 1.0 survive the quarter-pixel and
// byte encodings exactly, and zeros stay zero.
TEST(InkParse, Version2Points) {
  auto got = MustParse(Header() + Line(17, 4, {{-10.5f, 20.25f, 2.5f, 1.0f}, {3, 4, 0, 0}}));
  ASSERT_EQ(got.size(), 1u);
  const Stroke& s = got[0];
  EXPECT_EQ(s.Tool, 17u);
  EXPECT_EQ(s.Color, 4u);
  EXPECT_EQ(s.Thickness, 2.0);
  ASSERT_EQ(s.Points.size(), 2u);
  EXPECT_EQ(s.Points[0].X, -10.5f);
  EXPECT_EQ(s.Points[0].Y, 20.25f);
  EXPECT_EQ(s.Points[0].Width, 2.5f);     // stored as 10 quarter pixels
  EXPECT_EQ(s.Points[0].Pressure, 1.0f);  // byte 255
  EXPECT_EQ(s.Points[1].Width, 0.0f);
  EXPECT_EQ(s.Points[1].Pressure, 0.0f);
}

// Version-1 records keep width and pressure as floats, so values such as 3.3f and 0.42f come back
// exactly instead of being quantised as in version 2.
TEST(InkParse, Version1PointsAsStored) {
  auto got = MustParse(Header() + Line(2, 1, {{1, 2, 3.3f, 0.42f}}, /*version=*/1));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].Points.size(), 1u);
  EXPECT_EQ(got[0].Points[0].X, 1.0f);
  EXPECT_EQ(got[0].Points[0].Y, 2.0f);
  EXPECT_EQ(got[0].Points[0].Width, 3.3f);
  EXPECT_EQ(got[0].Points[0].Pressure, 0.42f);
}

TEST(InkParse, PointTailIgnored) {
  for (uint8_t version : {2, 1}) {
    std::string pts = version == 1 ? PointsV1({{1, 1, 1, 1}, {2, 2, 2, 1}})
                                   : PointsV2({{1, 1, 1, 1}, {2, 2, 2, 1}});
    // 30 = 2×14 + 2 and 50 = 2×24 + 2; the integer division in parseLineItem keeps exactly two
    // points.
    pts += "\x01\x02";  // 30 bytes in version 2, 50 in version 1
    auto got = MustParse(Header() + Block(5, version, LineItemPayload(LineValue(2, 0, 1, pts))));
    ASSERT_EQ(got.size(), 1u) << int(version);
    EXPECT_EQ(got[0].Points.size(), 2u) << int(version);
    EXPECT_EQ(got[0].Points[1].X, 2.0f);
  }
}

// Tools 6 and 8 are dropped as erasers, 5 and 18 are kept as highlighters, and other codes are
// kept as plain strokes.
TEST(InkParse, ToolsKeptAndDropped) {
  struct Case {
    uint32_t tool;
    bool kept, highlighter;
  } cases[] = {{6, false, false}, {8, false, false}, {5, true, true},
               {18, true, true},  {2, true, false},  {15, true, false}};
  for (const Case& c : cases) {
    auto got = MustParse(Header() + Line(c.tool, 3, {{0, 0, 1, 1}}));
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.tool;
    if (c.kept) {
      EXPECT_EQ(got[0].Highlighter(), c.highlighter) << c.tool;
    }
  }
}

TEST(InkParse, StoredColourValue) {
  // Newer tablets store the colour itself (ARGB, field 8) beside the code; older files have
  // none, and a field 8 of another type is not it.
  auto got = MustParse(
      Header() + Line(23, 9, {{1, 2, 3, 1}}, 2, 0x40211E1Cu) +
      Line(18, 9, {{1, 2, 3, 1}}, 2, 0xFFFFED75u) + Line(15, 11, {{1, 2, 3, 1}}) +
      // The last line's field 8 is an 8-byte float: not a colour.
      Block(5, 2,
            LineItemPayload(LineValue(15, 0, 2, PointsV2({{1, 1, 1, 1}})) + FieldF64(8, 1.0))));
  // The fourth line's field 8 has type 0x8, while only type 0x4 fills argb, so its argb stays 0
  // and the line is still kept.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].argb, 0x40211E1Cu);
  EXPECT_TRUE(got[0].Shader());
  EXPECT_FALSE(got[0].Highlighter());
  EXPECT_EQ(got[1].argb, 0xFFFFED75u);
  EXPECT_TRUE(got[1].Highlighter());
  EXPECT_EQ(got[2].argb, 0u);
  EXPECT_EQ(got[2].Color, 11u);
  EXPECT_EQ(got[3].argb, 0u);
}

TEST(InkParse, UnusableItemsDropped) {
  const std::string good = Line(2, 0, {{5, 6, 1, 1}});
  const std::string pts = PointsV2({{1, 1, 1, 1}});
  struct Case {
    std::string name, block;
  } cases[] = {
      {"no points", Line(2, 0, {})},
      {"deleted (no value)", Block(5, 2, FieldID(1, 1) + FieldID(2, 9) + FieldU32(5, 4))},
      {"not a line kind", Block(5, 2, LineItemPayload("\x02" + LineValue(2, 0, 1, pts).substr(1)))},
      {"value one byte", Block(5, 2, LineItemPayload("\x03"))},
      {"value as wrong type", Block(5, 2, FieldU32(6, 3))},
      {"points as wrong type", Block(5, 2, LineItemPayload("\x03" + FieldU32(5, 1)))},
      {"truncated field run",
       Block(5, 2, LineItemPayload("\x03" + FieldU32(1, 2) + Tag(5, 0xC) + U32(100) + pts))},
  };
  // Each bad block comes before a good line, which shows that a dropped item neither stops the
  // block walk nor shifts the next block. In the truncated case the sub-block claims 100 bytes but
  // fewer remain, so ForEachField stops before the points and the item has none.
  for (const Case& c : cases) {
    auto got = MustParse(Header() + c.block + good);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Points[0].X, 5.0f) << c.name;
  }
}

TEST(InkParse, OtherBlocksBetweenLinesAndLastFieldWins) {
  // A value with repeated and mistyped fields: the last of each counts; a wrong type is ignored.
  std::string value = std::string("\x03") + FieldU32(1, 9) + FieldU32(1, 17) + FieldU8(2, 7) +
                      FieldU32(2, 6) + FieldF64(3, 1.5) + FieldSub(5, PointsV2({{9, 9, 1, 1}})) +
                      FieldSub(5, PointsV2({{1, 2, 1, 1}, {3, 4, 1, 1}})) + FieldU32(99, 1);
  // Blocks of types 4, 7 and 0 are skipped by their lengths. The last block appends a second field
  // 6 after the payload's own, so that later value counts: tool 17, colour 6 from the u32 (the u8
  // is ignored), the two-point run, and no effect from field 99.
  std::string data = Header() + Block(4, 1, "layer-ish payload") + Line(2, 0, {{1, 1, 1, 1}}) +
                     Block(7, 1, std::string(300, '\xff')) + Block(0, 0, "") +
                     Block(5, 2, LineItemPayload("\x03") + FieldSub(6, value));
  auto got = MustParse(data);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Tool, 17u);
  EXPECT_EQ(got[1].Color, 6u);
  EXPECT_EQ(got[1].Thickness, 1.5);
  ASSERT_EQ(got[1].Points.size(), 2u);
  EXPECT_EQ(got[1].Points[1].Y, 4.0f);
}

TEST(InkParse, BlockOverrunEndsQuietly) {
  std::string a = Line(2, 0, {{1, 1, 1, 1}}), b = Line(2, 1, {{2, 2, 1, 1}});
  std::string data = Header() + a + b;
  EXPECT_EQ(MustParse(data).size(), 2u);
  // The last block's declared length runs past the end.
  std::string cut = data.substr(0, data.size() - 1);
  auto got = MustParse(cut);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Color, 0u);
  // A huge declared length must not wrap around.
  std::string huge = Header() + Block(5, 2, "") + a;
  // Offset 43 is the first block's length field, directly after the header. 0xFFFFFFFF exceeds the
  // remainder, so the read stops before a and nothing is returned.
  huge.replace(43, 4, U32(0xFFFFFFFF));
  EXPECT_TRUE(MustParse(huge).empty());
}

TEST(InkParse, EveryPrefixAndByteFlipIsSafe) {
  std::string data = Header() + Line(2, 0, {{1, 1, 1, 1}, {2, 2, 2, 1}}) + Block(3, 1, "xyz") +
                     Line(5, 3, {{3, 3, 1, 1}}, 1) + Line(6, 0, {{1, 1, 1, 1}});
  // Below 43 bytes the header check fails. From 43 bytes on Parse succeeds with at most two
  // strokes, because the tool-6 line is an eraser and is dropped.
  for (size_t n = 0; n <= data.size(); ++n) {
    auto r = Parse(std::string_view(data).substr(0, n));
    if (n < 43) {
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_TRUE(r.has_value()) << n;
      EXPECT_LE(r->size(), 2u);
    }
  }
  // Flips start at byte 43, so the header stays valid and Parse must always succeed; every stroke
  // it returns must still have points and must not be an eraser.
  for (size_t i = 43; i < data.size(); ++i) {
    for (uint8_t x : {0x01, 0x80, 0xFF}) {
      std::string m = data;
      m[i] = static_cast<char>(m[i] ^ x);
      auto r = Parse(m);
      ASSERT_TRUE(r.has_value()) << i;
      for (const Stroke& s : *r) {
        EXPECT_FALSE(s.Points.empty());
        EXPECT_FALSE(s.Eraser());
      }
    }
  }
}

// want counts the fields yielded before the stop. An unknown type (0x2) stops the run even though
// a valid field follows. A 0x80 byte with nothing after it truncates the identifier's varuint, and
// ten continuation bytes push the shift past 63.
TEST(InkFields, StopsAtFirstProblem) {
  using detail::fields;
  auto sub = FieldSub(3, "abc");
  struct Case {
    std::string name, data;
    size_t want;
  } cases[] = {
      {"all types", FieldU8(1, 7) + FieldU32(2, 8) + FieldF64(3, 1) + sub + FieldID(4, 300), 5},
      {"truncated u32", FieldU8(1, 7) + Tag(2, 0x4) + "ab", 1},
      {"truncated f64", Tag(2, 0x8) + "abcdefg", 0},
      {"sub longer than rest", FieldU8(1, 7) + Tag(3, 0xC) + U32(4) + "abc", 1},
      {"sub length truncated", Tag(3, 0xC) + "ab", 0},
      {"unknown type", FieldU8(1, 7) + Tag(2, 0x2) + FieldU8(3, 1), 1},
      {"identifier truncated", FieldU8(1, 7) + Tag(2, 0xF) + '\0' + '\x80', 1},
      {"tag too long", FieldU8(1, 7) + std::string(10, '\x80') + '\x01', 1},
      {"tag truncated", FieldU8(1, 7) + '\x81', 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields(Bytes(c.data)).size(), c.want) << c.name;
  }
  auto all = fields(Bytes(cases[0].data));
  EXPECT_EQ(all[0].u, 7u);
  EXPECT_EQ(all[1].u, 8u);
  EXPECT_EQ(all[2].f64, 1.0);
  EXPECT_EQ(std::string(all[3].sub.begin(), all[3].sub.end()), "abc");
  EXPECT_EQ(all[3].idx, 3);
  EXPECT_EQ(all[3].typ, 0xC);
  EXPECT_EQ(all[4].u, 300u);
  // A ten-byte varuint is fine; big field indexes survive.
  auto big = fields(Bytes(Tag(uint64_t{1} << 59, 0x1) + '\x05'));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].idx, int64_t{1} << 59);
}

TEST(InkReader, ReadPastEndFailsWithoutMoving) {
  const std::string data = "\x01\x02\x03";
  detail::reader r(Bytes(data));
  // The bytes 01 02 read little-endian as 0x0201. The u32 that follows has only one byte left, so
  // it fails, moves to the end and yields 0, and every later read also yields 0.
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.left(), 1u);
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.left(), 0u);
  EXPECT_EQ(r.u8(), 0u);
}

TEST(InkBounds, MinMaxAndEmpty) {
  // Both an empty span and strokes without points give the sentinel bounds; after that the
  // extremes are taken across all strokes, here -4 and 90.5.
  EXPECT_FALSE(Bounds({}).any);
  std::vector<Stroke> none(2);
  auto b = Bounds(none);
  EXPECT_FALSE(b.any);
  EXPECT_EQ(b.min, std::numeric_limits<float>::max());
  EXPECT_EQ(b.max, -std::numeric_limits<float>::max());
  none[1].Points = {{0, 30, 0, 0}, {0, -4, 0, 0}};
  none.push_back(Stroke{.Points = {{0, 7, 0, 0}, {0, 90.5f, 0, 0}}});
  b = Bounds(none);
  EXPECT_TRUE(b.any);
  EXPECT_EQ(b.min, -4.0f);
  EXPECT_EQ(b.max, 90.5f);
}

TEST(InkReadFile, PassesReadErrorsAndParses) {
  testing_util::TempDir dir;
  auto missing = ReadFile(dir / "nope.rm");
  ASSERT_FALSE(missing.has_value());
  // The read error's kNotFound code comes back through ReadFile unchanged.
  EXPECT_TRUE(missing.error().Is(base::Code::kNotFound));
  ASSERT_TRUE(base::WriteFile(dir / "p.rm", Header() + Line(2, 0, {{1, 1, 1, 1}})).has_value());
  auto got = ReadFile(dir / "p.rm");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 1u);
}

// Files written by real tablets: the stroke and point totals match their manifest.
TEST(InkRealFiles, MatchManifest) {
  ALMARA_SHARED_TESTDATA(root, "real tablets' lines files against their manifest");
  std::ifstream manifest(root + "/rm/MANIFEST.tsv");
  ASSERT_TRUE(manifest) << "rm/MANIFEST.tsv missing";
  std::string line;
  std::getline(manifest, line);  // column names
  int files = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    // Column 0 holds the file name, column 7 the expected stroke count and column 9 the expected
    // point count.
    ASSERT_GE(cols.size(), 10u) << line;
    const std::string& name = cols[0];
    size_t wantLines = std::stoul(cols[7]), wantPoints = std::stoul(cols[9]);
    auto got = ReadFile(root + "/rm/" + name);
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().message();
    size_t points = 0;
    for (const Stroke& s : *got) {
      points += s.Points.size();
      for (const Point& p : s.Points) {
        // Real files must decode to pressures in 0..1 and widths that are not negative.
        EXPECT_GE(p.Pressure, 0.0f) << name;
        EXPECT_LE(p.Pressure, 1.0f) << name;
        EXPECT_GE(p.Width, 0.0f) << name;
      }
    }
    EXPECT_EQ(got->size(), wantLines) << name;
    EXPECT_EQ(points, wantPoints) << name;
    ++files;
  }
  // Fails on a manifest with no data rows, so an empty manifest cannot pass silently.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace ink
