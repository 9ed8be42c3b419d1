/*
 * Converts between UTF-8 bytes and code points, and moves byte offsets onto character boundaries.
 * DecodeUTF8 sorts each lead byte by length, gathers the continuation bits, then checks the value.
 * Any failure emits U+FFFD and moves on by a single byte. The boundary helpers look only at
 * IsContinuationByte, so they count a stray byte as a character of its own instead of validating
 * it.
 */
#include "base/utf8.h"

#include <cstdint>

namespace base {

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  // There is at most one code point per byte, so this reserve is always enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      out += static_cast<char32_t>(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0, min = 0;
    // A lead byte of 110xxxxx starts 2 bytes, 1110xxxx starts 3, and 11110xxx starts 4. A
    // continuation byte or F8 to FF leaves len at 0 and is invalid. `min` is the smallest value
    // that needs that length.
    if ((b0 & 0xE0) == 0xC0)
      len = 2, c = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
      len = 3, c = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
      len = 4, c = b0 & 0x07, min = 0x10000;
    // A sequence cut short by the end of the text fails here.
    bool ok = len > 0 && i + len <= s.size();
    // The loop stops at the first byte that is not a continuation byte, so that byte is decoded
    // afresh on a later pass. For example, E2 C3 A9 gives U+FFFD and then é.
    for (int k = 1; ok && k < len; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters; one U+FFFD per
    // byte lets the next byte start afresh, so one bad byte never swallows a good character.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    // For example, C0 AF gathers 0x2F, which is below min 0x80. C0 becomes U+FFFD, and AF, on its
    // own, becomes another.
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += c;
    i += len;
  }
  return out;
}

// The value's range picks the length. For example, U+2026 gives 0xE0|2, 0x80|0 and 0x80|0x26,
// which are the bytes E2 80 A6.
void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string EncodeUTF8(std::u32string_view s) {
  std::string out;
  // Every code point takes at least one byte, so this reserve is a lower bound.
  out.reserve(s.size());
  for (char32_t c : s) AppendUTF8(out, c);
  return out;
}

size_t CountCodePoints(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte, so a stray lead byte counts as a character
  // and a stray continuation byte adds nothing.
  for (char c : s) n += !IsContinuationByte(c);
  return n;
}

// Pops continuation bytes until it has popped one non-continuation byte; on an empty string it
// does nothing.
void PopCodePoint(std::string& s) {
  while (!s.empty()) {
    const char c = s.back();
    s.pop_back();
    if (!IsContinuationByte(c)) break;
  }
}

// Walks back while byte n is a continuation byte. For example, in "aé…" (1, 2 and 3 bytes), n = 5
// falls back to 3, the start of "…".
size_t BoundaryAtOrBefore(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && IsContinuationByte(s[n])) --n;
  return n;
}

// The step before the loop makes the result greater than pos whenever pos is inside the text. For
// example, pos 1 in "aé…" skips é's second byte and returns 3.
size_t NextBoundary(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && IsContinuationByte(s[pos])) ++pos;
  return pos;
}

}  // namespace base
