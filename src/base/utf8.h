// UTF-8 to code points and back, and the byte-level steps that keep a cut on a character boundary.
// Text comes from feeds and the keyboard, so nothing here trusts it: an invalid byte decodes as
// U+FFFD and a cut never lands inside a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Every byte of an invalid sequence (stray continuation, truncated sequence, overlong form,
// surrogate, value past U+10FFFF) becomes one U+FFFD, so a bad feed still draws.
std::u32string DecodeUTF8(std::string_view s);
void AppendUTF8(std::string& out, char32_t c);
std::string EncodeUTF8(std::u32string_view s);

// True for the second and later bytes of a multi-byte sequence.
inline bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters: bytes that start a sequence (a stray lead byte counts as one).
size_t CountCodePoints(std::string_view s);

// Removes the last character (its lead byte and any continuation bytes after it).
void PopCodePoint(std::string& s);

// The largest character boundary at or before byte `n` (n past the end means s.size()): where
// to cut so that no sequence is split.
size_t BoundaryAtOrBefore(std::string_view s, size_t n);

// The first character boundary after byte `pos` (s.size() at the end): the length of the first
// character when pos is 0.
size_t NextBoundary(std::string_view s, size_t pos);

}  // namespace base
