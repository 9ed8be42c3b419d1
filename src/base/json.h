// JSON text in the exact form the data folder and the tablet library keep: these files outlive
// program versions, so the bytes are fixed.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace base {

// Encodes with `indent` spaces per level, no trailing newline, "<", ">" and "&" written as
// \u003c, \u003e and \u0026 (and U+2028/U+2029 escaped), invalid UTF-8 replaced by U+FFFD.
// ordered_json keeps record fields in their given order; json sorts keys in byte order.
std::string EncodeJSON(const nlohmann::ordered_json& value, int indent = 2);
std::string EncodeJSON(const nlohmann::json& value, int indent = 2);

// Data-folder files: two-space indent, written through path + ".tmp" and a rename.
Status WriteJSON(const std::string& path, const nlohmann::ordered_json& value);
Status WriteJSON(const std::string& path, const nlohmann::json& value);

// Parses text without throwing; a syntax error is a kInvalid error with the parser's message.
Result<nlohmann::json> ParseJSON(std::string_view text);

}  // namespace base
