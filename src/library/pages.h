// Finding the handwriting of a notebook page: the document's content record maps the notebook
// page index (the page's position as generated) to the page identity the tablet gave it, and the
// page's ink is the lines file named by that identity. Pages inserted or deleted on the tablet
// shift document positions but not notebook page indexes.
//
// No state, nothing cached: every call reads the files again (callers that draw keep what they
// read and look again only when a file's stamp changed). Safe from any thread.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "ink/ink.h"

namespace library {

// Notebook page index -> page identity.
using Pages = std::map<int64_t, std::string>;

// A file's stamp: what tells a cache that the file changed. The tablet writes its files whole,
// so new content comes with a new modification time or size, and a replaced file with a new
// inode. Times are kept to the nanosecond the file system records.
struct FileStamp {
  bool exists = false;  // false also when the file cannot be looked at
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (one stat call).
FileStamp StampOf(const std::string& path);

// The page map of document `uuid` from dir/uuid.content. Both record forms are read: "cPages"
// (when present and not null, it alone counts: deleted pages and pages without "redir" or with a
// negative one are left out) and the older "pages" with "redirectionPageMap" (used only when it
// has one entry per page; otherwise page i shows index i). A later page claiming the same index
// wins. Errors come back unchanged: the read error (kNotFound when missing) or the decoding
// error (kInvalid). A UUID not of the library's shape reads as a missing record.
// Only indexes below `maxIndex` are kept: a notebook has a known number of pages, so a damaged
// or padded record cannot make the map, and whoever keeps it, grow beyond that.
base::Result<Pages> PageMap(const std::string& dir, std::string_view uuid,
                            int64_t maxIndex = INT64_MAX);

// The decoding step of PageMap, for a content record held in memory.
base::Result<Pages> ParseContent(std::string_view text, int64_t maxIndex = INT64_MAX);

// A page identity that may be joined into a path: not empty, no "/", no "..", no NUL.
bool ValidPageID(std::string_view id);

struct PageStrokes {
  std::vector<ink::Stroke> strokes;
  base::Time modified;  // the lines file's modification time; zero when there is none
  base::Status Err;     // the read or decode error, unchanged; Modified may still be set
};

// The path of page `id`'s lines file in document `uuid`; empty when either could leave the
// document's folder.
std::string LinesPath(const std::string& dir, std::string_view uuid, std::string_view id);

// A lines file of this stamp holds ink: what the tablet writes for a page with nothing on it is
// 120 bytes or less.
inline bool StampHasInk(const FileStamp& s) { return s.exists && s.size > 120; }

// The strokes of notebook page `index`. A page not in the map (beyond the document, deleted) or
// without a lines file is no error: no strokes, zero time. A damaged lines file gives the lines
// reader's error together with the file's time. Times are expressed in `zone`.
PageStrokes PageInk(const std::string& dir, std::string_view uuid, int64_t index,
                    absl::TimeZone zone = absl::UTCTimeZone());

// The same with a page map read before: a caller looking at many pages of one document (the
// notebook build) reads the content record once.
PageStrokes PageInkIn(const std::string& dir, std::string_view uuid, const Pages& pages,
                      int64_t index, absl::TimeZone zone = absl::UTCTimeZone());

// Whether page `id`'s lines file exists and is larger than 120 bytes (what the tablet writes for a
// page with nothing on it is smaller). Looks at the size only; any problem reads as no ink.
bool HasInk(const std::string& dir, std::string_view uuid, std::string_view id);

}  // namespace library
