// Byte-level decoding of lines files, shared by the parser and its tests. Not for other modules.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "ink/ink.h"

namespace ink::detail {

// A cursor over bytes. Every read checks what is left first; a read past the end does not move
// beyond the end, marks the cursor failed and yields 0.
class reader {
 public:
  explicit reader(std::span<const uint8_t> b) : p_(b.data()), end_(b.data() + b.size()) {}

  size_t left() const { return static_cast<size_t>(end_ - p_); }
  bool Failed() const { return failed_; }
  const uint8_t* Pos() const { return p_; }

  uint8_t u8() { return Fixed<uint8_t>(); }
  uint16_t u16() { return Fixed<uint16_t>(); }
  uint32_t u32() { return Fixed<uint32_t>(); }
  float f32() { return Fixed<float>(); }
  double f64() { return Fixed<double>(); }

  // Unsigned LEB128. More than ten bytes (a shift past 63 bits) counts as a failed read; bits
  // beyond 64 are dropped.
  uint64_t varuint() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (shift > 63 || p_ == end_) return Fail<uint64_t>();
      uint8_t b = *p_++;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
  }

  // Takes the next n bytes as a view; fails (taking nothing) when fewer remain.
  std::span<const uint8_t> Bytes(size_t n) {
    if (left() < n) return Fail<std::span<const uint8_t>>();
    std::span<const uint8_t> s(p_, n);
    p_ += n;
    return s;
  }

  void Skip(size_t n) { (void)Bytes(n); }

 private:
  template <class T>
  T Fail() {
    p_ = end_;
    failed_ = true;
    return T{};
  }
  // Little-endian on the host (x86-64 and the tablets' ARM); memcpy keeps unaligned reads legal.
  template <class T>
  T Fixed() {
    if (left() < sizeof(T)) return Fail<T>();
    T v;
    std::memcpy(&v, p_, sizeof(T));
    p_ += sizeof(T);
    return v;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};
static_assert(std::endian::native == std::endian::little, "lines files are little-endian");

// One tagged field.
struct field {
  int64_t idx = 0;               // tag >> 4
  int typ = 0;                   // tag & 0x0F
  uint64_t u = 0;                // byte, 4-byte and identifier values
  double f64 = 0;                // 8-byte values
  std::span<const uint8_t> sub;  // sub-block content: a view into the input
};

// Calls fn(const field&) for each field of a run, in order, stopping quietly at the first
// truncated value or unknown type. Allocates nothing.
template <class Fn>
void ForEachField(std::span<const uint8_t> b, Fn&& fn) {
  reader r(b);
  while (r.left() > 0) {
    uint64_t tag = r.varuint();
    if (r.Failed()) return;
    field f;
    f.idx = static_cast<int64_t>(tag >> 4);
    f.typ = static_cast<int>(tag & 0x0F);
    switch (f.typ) {
      case 0x1: f.u = r.u8(); break;
      case 0x4: f.u = r.u32(); break;
      case 0x8: f.f64 = r.f64(); break;
      case 0xC: {
        uint32_t n = r.u32();
        if (r.Failed() || r.left() < n) return;
        f.sub = r.Bytes(n);
        break;
      }
      case 0xF:
        r.Skip(1);
        f.u = r.varuint();
        break;
      default: return;
    }
    if (r.Failed()) return;
    fn(f);
  }
}

// The fields of a run, in order (see forEachField).
std::vector<field> fields(std::span<const uint8_t> b);

// Decodes a line item block's payload; `version` is the block's current version byte, which
// picks the point layout (1: 24-byte float records; anything else: 14-byte packed records).
// Gives nothing for deleted items, other item kinds, erasers and lines without points.
std::optional<Stroke> parseLineItem(std::span<const uint8_t> payload, uint8_t version);

}  // namespace ink::detail
