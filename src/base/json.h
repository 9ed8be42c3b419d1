// JSON text in the exact form the data folder and the tablet library keep: these files outlive
// program versions, so the bytes are fixed.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace base {

// Encodes with `indent` spaces per level, no trailing newline, "<", ">" and "&" written as
// \u003c, \u003e and \u0026 (and U+2028/U+2029 escaped), invalid UTF-8 replaced by U+FFFD.
// ordered_json keeps record fields in their given order; json sorts keys in byte order.
std::string EncodeJSON(const nlohmann::ordered_json& value, int indent = 2);
std::string EncodeJSON(const nlohmann::json& value, int indent = 2);

// Data-folder files: two-space indent, written through a unique path + ".tmp-XXXXXX" and a rename.
Status WriteJSON(const std::string& path, const nlohmann::ordered_json& value);
Status WriteJSON(const std::string& path, const nlohmann::json& value);

// Parses text without throwing. A syntax error is the kInvalid error "invalid JSON at line L,
// column C": where the text breaks, never what it holds there (files such as config.json keep
// private links, and these errors reach logs and standard error).
Result<nlohmann::json> ParseJSON(std::string_view text);

// The line (from 1) and column of the last of the first `bytes` bytes of `text` (one past its
// end for the end itself), counted the way the JSON parser reports them.
std::pair<size_t, size_t> LineColumn(std::string_view text, size_t bytes);

}  // namespace base
