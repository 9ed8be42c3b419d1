/*
 * Decodes tablet lines files into strokes. Parse checks the 43-byte header and its version digit,
 * then walks length-prefixed blocks and hands the payload of each type-5 block to parseLineItem.
 * parseLineItem uses ForEachField to find the value sub-block and its tool, colour, thickness,
 * points and ARGB fields, then unpacks points from fixed-size records whose size depends on the
 * block's version byte. ReadFile and the string_view overload only adapt their input to Parse, and
 * Bounds is a separate scan of Y extents.
 */
#include "ink/ink.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/file.h"
#include "ink/reader.h"

namespace ink {
namespace detail {

// The sub spans in the returned fields still point into b, so b must outlive the vector.
std::vector<field> fields(std::span<const uint8_t> b) {
  std::vector<field> out;
  ForEachField(b, [&](const field& f) { out.push_back(f); });
  return out;
}

std::optional<Stroke> parseLineItem(std::span<const uint8_t> payload, uint8_t version) {
  // The item's value sub-block; when there are several, the last one counts.
  std::span<const uint8_t> value;
  bool haveValue = false;
  ForEachField(payload, [&](const field& f) {
    if (f.idx == 6 && f.typ == 0xC) {
      value = f.sub;
      haveValue = true;
    }
  });
  // A deleted item has no value; kind 3 is "line".
  if (!haveValue || value.size() < 2 || value[0] != 3) return std::nullopt;

  Stroke s;
  std::span<const uint8_t> points;
  // value[0] is the kind byte, so fields start after it; a repeated field overwrites the earlier
  // one, and a field with a known index but the wrong type matches no branch and is ignored.
  ForEachField(value.subspan(1), [&](const field& f) {
    if (f.idx == 1 && f.typ == 0x4)
      s.Tool = static_cast<uint32_t>(f.u);
    else if (f.idx == 2 && f.typ == 0x4)
      s.Color = static_cast<uint32_t>(f.u);
    else if (f.idx == 3 && f.typ == 0x8)
      s.Thickness = f.f64;
    else if (f.idx == 5 && f.typ == 0xC)
      points = f.sub;
    else if (f.idx == 8 && f.typ == 0x4)
      s.argb = static_cast<uint32_t>(f.u);
  });
  // Checked only after the whole run is read, since the tool field may come anywhere in it.
  if (s.Eraser()) return std::nullopt;

  // Version-1 records are six 4-byte floats; other records are 14 bytes: two floats, two u16
  // values and two single bytes.
  const size_t rec = version == 1 ? 24 : 14;
  // For example, 30 bytes of 14-byte records give n = 2, and the 2 extra bytes are dropped.
  const size_t n = points.size() / rec;  // a shorter tail is ignored
  if (n == 0) return std::nullopt;
  s.Points.resize(n);
  const uint8_t* p = points.data();
  for (size_t i = 0; i < n; ++i, p += rec) {
    Point& pt = s.Points[i];
    std::memcpy(&pt.X, p, 4);
    std::memcpy(&pt.Y, p + 4, 4);
    // In 24-byte records bytes 8 to 15 are skipped; width and pressure are the last two floats,
    // stored as is.
    if (rec == 24) {
      std::memcpy(&pt.Width, p + 16, 4);
      std::memcpy(&pt.Pressure, p + 20, 4);
    } else {
      uint16_t w;
      std::memcpy(&w, p + 10, 2);
      // Width is stored in quarter pixels (10 becomes 2.5), and pressure as a byte scaled to 0..1
      // (255 becomes 1.0).
      pt.Width = static_cast<float>(w) * 0.25f;
      pt.Pressure = static_cast<float>(p[13]) / 255.0f;
    }
  }
  return s;
}

}  // namespace detail

namespace {
constexpr std::string_view kMagic = "reMarkable .lines file, version=";
constexpr size_t kHeaderSize = 43;
constexpr uint8_t kLineItemBlock = 5;
}  // namespace

base::Result<std::vector<Stroke>> Parse(std::span<const uint8_t> data) {
  if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic.data(), kMagic.size()) != 0) {
    return base::Error("not a reMarkable lines file", base::Code::kInvalid);
  }
  // Index 32 is the character right after the 32-byte magic text.
  if (data[32] != '6') {
    return base::Error(
        fmt::format("lines format version {} is not supported", static_cast<char>(data[32])),
        base::Code::kInvalid);
  }
  std::vector<Stroke> strokes;
  size_t off = kHeaderSize;
  // Each block starts with an 8-byte header: a 4-byte length, an unexamined byte, the minimum
  // version, the current version at byte 6 and the type at byte 7. off never exceeds data.size(),
  // so this subtraction cannot wrap.
  while (data.size() - off >= 8) {
    uint32_t len;
    std::memcpy(&len, data.data() + off, 4);
    const uint8_t version = data[off + 6];
    const uint8_t type = data[off + 7];
    // Compared as a remainder so that no sum can wrap.
    if (len > data.size() - off - 8) break;
    if (type == kLineItemBlock) {
      if (auto s = detail::parseLineItem(data.subspan(off + 8, len), version)) {
        strokes.push_back(std::move(*s));
      }
    }
    // The length check above keeps off at or below data.size() after this step.
    off += 8 + static_cast<size_t>(len);
  }
  return strokes;
}

base::Result<std::vector<Stroke>> Parse(std::string_view data) {
  return Parse(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

base::Result<std::vector<Stroke>> ReadFile(const std::string& path) {
  std::string bytes = TRY(base::ReadFile(path));
  return Parse(std::string_view(bytes));
}

YBounds Bounds(std::span<const Stroke> strokes) {
  // Starting values that any real Y replaces; they are returned unchanged when there are no
  // points.
  YBounds b{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), false};
  size_t count = 0;
  for (const Stroke& s : strokes) {
    for (const Point& p : s.Points) {
      b.min = std::min(b.min, p.Y);
      b.max = std::max(b.max, p.Y);
      ++count;
    }
  }
  b.any = count >= 1;
  return b;
}

}  // namespace ink
