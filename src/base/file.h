// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Reads a whole file. A missing file is a kNotFound error; other failures are kIO.
Result<std::string> ReadFile(const std::string& path);

// Writes `bytes` to path + ".tmp" (created or truncated, mode 0644), flushes it to disk and
// renames it over `path`, so a power cut leaves the old file or the new one, never a torn one.
// On failure the target is untouched and no later step is taken.
Status WriteFileAtomic(const std::string& path, std::string_view bytes);

// The same, for files of the tablet's document library: the temporary file is
// ".almara-" + base name + ".tmp" in the target's folder, so the library never shows it as a
// document of its own.
Status WriteLibraryFileAtomic(const std::string& path, std::string_view bytes);

// Writes `bytes` to `path` in place (mode 0644), without the rename.
Status WriteFile(const std::string& path, std::string_view bytes);

// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& path);

// A system error for `what` (a path or an operation) from errno.
Error SysError(std::string_view what, int err);

}  // namespace base
