// The file writing underneath Install: library-style JSON, crash-safe writes with a temporary
// name the library never lists, and document identities.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace library {

// A new random (version 4, variant 10) UUID in lower-case 8-4-4-4-12 form, from the system's
// cryptographic random source.
std::string newUUID();

// Writes `bytes` to a new file beside `path` named ".almara-" + base name + ".tmp-" + six random
// letters or digits (created exclusively, never through a link; mode 0644), flushes it to disk
// and renames it over `path`: a reader, or a power cut, sees the old file or the new one. On
// failure the target is untouched and the temporary file removed.
base::Status atomicWrite(const std::string& path, std::string_view bytes);

// atomicWrite of `value` with keys in byte order, one per line, four spaces per level and no
// newline after the closing brace, as the library's own files are.
base::Status writeJSON(const std::string& path, const nlohmann::json& value);

// True for the base name of a temporary file atomicWrite makes (or, under a fixed name, made in
// earlier versions): ".almara-" + a name + ".tmp", optionally followed by "-" and six letters or
// digits.
bool IsTempName(std::string_view name);

// Removes every such temporary file from `dir`: what an install cut short left behind. Only for
// the start, when no install can be writing. Returns how many were removed.
int RemoveTempFiles(const std::string& dir);

}  // namespace library
