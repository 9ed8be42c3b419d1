#include "base/json.h"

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
  if (j.is_discarded()) {
    // Re-run with exceptions only to recover the parser's message; caught right here.
    try {
      nlohmann::json ignored = nlohmann::json::parse(text);
      (void)ignored;
    } catch (const nlohmann::json::exception& e) {
      return Error(e.what(), Code::kInvalid);
    }
    return Error("invalid JSON", Code::kInvalid);
  }
  return j;
}

}  // namespace base
