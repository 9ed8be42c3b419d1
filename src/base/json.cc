#include "base/json.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.h"

namespace base {

namespace {

// Escapes what an HTML-safe encoder escapes. These bytes can only occur inside strings of the
// encoded text, so replacing them everywhere is exact.
std::string HtmlSafe(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < in.size() && in[i + 1] == '\x80' &&
               (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
      out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

template <class J>
std::string Encode(const J& value, int indent) {
  return HtmlSafe(value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace));
}

}  // namespace

std::string EncodeJSON(const nlohmann::ordered_json& value, int indent) {
  return Encode(value, indent);
}
std::string EncodeJSON(const nlohmann::json& value, int indent) { return Encode(value, indent); }

Status WriteJSON(const std::string& path, const nlohmann::ordered_json& value) {
  return WriteFileAtomic(path, EncodeJSON(value, 2));
}
Status WriteJSON(const std::string& path, const nlohmann::json& value) {
  return WriteFileAtomic(path, EncodeJSON(value, 2));
}

Result<nlohmann::json> ParseJSON(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_discarded()) return j;
  // Re-run with exceptions only to learn where the text breaks; caught right here. The parser's
  // own message quotes the last token it read, which may be a private link or whatever else the
  // file holds, so only the position is kept.
  size_t byte = text.size();
  try {
    nlohmann::json ignored = nlohmann::json::parse(text);
    (void)ignored;
  } catch (const nlohmann::json::parse_error& e) {
    byte = e.byte;
  } catch (const nlohmann::json::exception&) {
  }
  auto [line, column] = LineColumn(text, byte);
  return Error(fmt::format("invalid JSON at line {}, column {}", line, column), Code::kInvalid);
}

std::pair<size_t, size_t> LineColumn(std::string_view text, size_t bytes) {
  // The parser counts the end of the text as one more character read.
  std::string_view read = text.substr(0, std::min(bytes, text.size()));
  size_t line = 1 + static_cast<size_t>(std::count(read.begin(), read.end(), '\n'));
  size_t lastBreak = read.rfind('\n');
  size_t column = lastBreak == std::string_view::npos ? bytes : bytes - lastBreak - 1;
  return {line, column};
}

}  // namespace base
