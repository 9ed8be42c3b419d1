// UTF-8 to code points and back. Invalid bytes decode as U+FFFD, so text from a feed never
// stops a page from being drawn.
#pragma once

#include <string>
#include <string_view>

namespace pdfgen::detail {

std::u32string DecodeUTF8(std::string_view s);
void AppendUTF8(std::string& out, char32_t c);
std::string EncodeUTF8(std::u32string_view s);

}  // namespace pdfgen::detail
