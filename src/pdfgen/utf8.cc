/*
 * Turns UTF-8 bytes into code points and back. DecodeUTF8 replaces each malformed piece with
 * U+FFFD: a bad lead byte, a cut-short or broken continuation, an overlong form, a surrogate or a
 * value past U+10FFFF. After such a piece it goes on one byte later. AppendUTF8 writes one code
 * point as one to four bytes, and EncodeUTF8 applies it to a whole string.
 */
#include "pdfgen/utf8.h"

namespace pdfgen::detail {

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  // No input decodes to more code points than it has bytes.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t c = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence that runs past the end of the input fails. So does one that meets a byte outside
    // 0x80..0xBF.
    bool ok = i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 gives 0, which is below kMin[2] = 0x80, so this overlong form becomes U+FFFD.
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the bytes after it are read again as possible lead bytes.
      // "\xE2\x82A" gives U+FFFD, U+FFFD, 'A'.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

// The length follows the value range. U+20AC gives E2 82 AC.
void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUTF8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) AppendUTF8(out, c);
  return out;
}

}  // namespace pdfgen::detail
