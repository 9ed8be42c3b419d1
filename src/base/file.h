// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base {

// Reads a whole file. A missing file is a kNotFound error; other failures are kIO.
Result<std::string> ReadFile(const std::string& path);

// Reads a whole file that something outside this program wrote, in bounded time and memory:
// only a regular file is read (a FIFO or device in its place never blocks the caller), and one
// larger than `limit` bytes is refused with a kInvalid error "<path>: larger than <limit> bytes".
// Missing files are kNotFound as above.
Result<std::string> ReadFileBounded(const std::string& path, size_t limit);

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a power cut leaves the old file or the new one, never a torn one. The temporary file
// is path + ".tmp-" + six random letters or digits, created with O_CREAT|O_EXCL|O_NOFOLLOW: a file
// or a symbolic link that someone placed at a name we would use is never written through. On
// failure the target is untouched, the temporary file is removed and no later step is taken.
Status WriteFileAtomic(const std::string& path, std::string_view bytes);

// The same with the temporary file's name prefix chosen by the caller (it gets "-" and six random
// characters appended); it must be in the target's folder so the rename stays on one file system.
Status WriteFileAtomicVia(const std::string& tmpPrefix, const std::string& path,
                          std::string_view bytes);

// Creates a file that did not exist, prefix + "-" + six random letters or digits, with
// O_CREAT|O_EXCL|O_NOFOLLOW and `mode`, open for writing. Returns its descriptor and path.
Result<std::pair<int, std::string>> CreateUniqueFile(const std::string& prefix, unsigned mode);

// True when the base name `name` is a temporary file left for `prefix`: the prefix itself (the
// fixed name earlier versions used) or what CreateUniqueFile makes of it.
bool IsTempName(std::string_view name, std::string_view prefix);

// Removes what a write cut short (power, kill) left in `dir`: the temporary files of the targets
// `names` (base names, each with the prefix name + ".tmp"). Only run when no writer can be busy,
// at start. Returns how many were removed; failures are skipped.
int RemoveTempFiles(const std::string& dir, std::initializer_list<std::string_view> names);

// Writes `bytes` to `path` in place (mode 0644), without the rename.
Status WriteFile(const std::string& path, std::string_view bytes);

// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& path);

// A system error for `what` (a path or an operation) from errno.
Error SysError(std::string_view what, int err);

}  // namespace base
