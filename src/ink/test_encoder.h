// A small writer of lines files for tests, benchmarks and fuzz seeds. Header-only; the program
// itself never writes lines files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ink::testenc {

inline std::string Header(char version = '6') {
  std::string h = "reMarkable .lines file, version=";
  h += version;
  h += std::string(10, ' ');
  return h;
}

inline void PutLE(std::string& out, const void* p, size_t n) {
  out.append(static_cast<const char*>(p), n);
}
inline std::string U32(uint32_t v) {
  std::string s;
  PutLE(s, &v, 4);
  return s;
}

inline std::string Varuint(uint64_t v) {
  std::string s;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    s += static_cast<char>(b);
  } while (v);
  return s;
}

inline std::string Tag(uint64_t idx, uint8_t typ) { return Varuint(idx << 4 | typ); }
inline std::string FieldU8(uint64_t idx, uint8_t v) { return Tag(idx, 0x1) + static_cast<char>(v); }
inline std::string FieldU32(uint64_t idx, uint32_t v) { return Tag(idx, 0x4) + U32(v); }
inline std::string FieldF64(uint64_t idx, double v) {
  std::string s = Tag(idx, 0x8);
  PutLE(s, &v, 8);
  return s;
}
inline std::string FieldSub(uint64_t idx, std::string_view content) {
  return Tag(idx, 0xC) + U32(static_cast<uint32_t>(content.size())) + std::string(content);
}
// An identifier field: one byte, then a varuint.
inline std::string FieldID(uint64_t idx, uint64_t v) { return Tag(idx, 0xF) + '\0' + Varuint(v); }

// A block: length, an unexamined byte, minimum version, current version, type, payload.
inline std::string Block(uint8_t type, uint8_t version, std::string_view payload) {
  std::string s = U32(static_cast<uint32_t>(payload.size()));
  s += '\0';
  s += static_cast<char>(1);
  s += static_cast<char>(version);
  s += static_cast<char>(type);
  s += payload;
  return s;
}

struct Pt {
  float x, y;
  float width;     // page pixels
  float pressure;  // 0..1
};

// Point records for block version 1: six floats each.
inline std::string PointsV1(const std::vector<Pt>& pts) {
  std::string s;
  for (const Pt& p : pts) {
    float rec[6] = {p.x, p.y, 1.5f, 0.25f, p.width, p.pressure};
    PutLE(s, rec, sizeof rec);
  }
  return s;
}

// Point records for block version 2: x, y floats, speed u16, width u16 (quarter pixels),
// direction byte, pressure byte.
inline std::string PointsV2(const std::vector<Pt>& pts) {
  std::string s;
  for (const Pt& p : pts) {
    PutLE(s, &p.x, 4);
    PutLE(s, &p.y, 4);
    uint16_t speed = 7, width = static_cast<uint16_t>(p.width * 4);
    PutLE(s, &speed, 2);
    PutLE(s, &width, 2);
    s += static_cast<char>(9);
    s += static_cast<char>(static_cast<uint8_t>(p.pressure * 255));
  }
  return s;
}

// The value sub-block of a line: kind 3, then tool, colour, thickness and points, and (as newer
// tablets write it) the colour as ARGB when argb is not 0.
inline std::string LineValue(uint32_t tool, uint32_t color, double thickness,
                             std::string_view points, uint32_t argb = 0) {
  std::string v = std::string(1, '\3') + FieldU32(1, tool) + FieldU32(2, color) +
                  FieldF64(3, thickness) + FieldF64(4, 0) + FieldSub(5, points);
  if (argb != 0) v += FieldID(6, 1) + FieldU32(8, argb);
  return v;
}

// A line item block's payload the way the tablet lays it out: parent, item and left/right
// identifiers, a deleted-length field, then the value.
inline std::string LineItemPayload(std::string_view value) {
  return FieldID(1, 1) + FieldID(2, 17) + FieldID(3, 0) + FieldID(4, 0) + FieldU32(5, 0) +
         FieldSub(6, value);
}

// A whole line block (type 5).
inline std::string Line(uint32_t tool, uint32_t color, const std::vector<Pt>& pts,
                        uint8_t version = 2, uint32_t argb = 0) {
  std::string points = version == 1 ? PointsV1(pts) : PointsV2(pts);
  return Block(5, version, LineItemPayload(LineValue(tool, color, 2.0, points, argb)));
}

}  // namespace ink::testenc
