// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Reads a whole file. A missing file is a kNotFound error; other failures are kIO.
Result<std::string> ReadFile(const std::string& path);

// Reads a whole file that something outside this program wrote, in bounded time and memory:
// only a regular file is read (a FIFO or device in its place never blocks the caller), and one
// larger than `limit` bytes is refused with a kInvalid error "<path>: larger than <limit> bytes".
// Missing files are kNotFound as above.
Result<std::string> ReadFileBounded(const std::string& path, size_t limit);

// Writes `bytes` to path + ".tmp" (created or truncated, mode 0644), flushes it to disk and
// renames it over `path`, so a power cut leaves the old file or the new one, never a torn one.
// On failure the target is untouched and no later step is taken.
Status WriteFileAtomic(const std::string& path, std::string_view bytes);

// The same with the temporary file named by the caller; it must be in the target's folder so
// the rename stays on one file system.
Status WriteFileAtomicVia(const std::string& tmp, const std::string& path, std::string_view bytes);

// Writes `bytes` to `path` in place (mode 0644), without the rename.
Status WriteFile(const std::string& path, std::string_view bytes);

// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& path);

// A system error for `what` (a path or an operation) from errno.
Error SysError(std::string_view what, int err);

}  // namespace base
