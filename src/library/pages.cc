/*
 * Reads a document's ".content" record into Pages, which maps a notebook page index to the
 * tablet's page identity, and loads the ink of one page. ParseContent takes the "cPages" records
 * when present and the "pages" list otherwise; both drop indexes outside 0 to maxIndex. PageMap
 * reads the file, bounded by kMaxFileBytes, and parses it, and PageInk chains PageMap into
 * PageInkIn, which stats and reads "<uuid>/<id>.rm" and hands the bytes to ink::Parse. Both
 * identities pass ValidUUID and ValidPageID before any path built from them is opened.
 */
#include "library/pages.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"
#include "library/library.h"

namespace library {

namespace {

// Every decoding failure is kInvalid and carries the "content record: " prefix.
base::Error DecodeError(std::string what) {
  return base::Error("content record: " + what, base::Code::kInvalid);
}

// An integer field as the tablet writes it. Null counts as 0, as a missing "value" does.
base::Result<int64_t> Integer(const nlohmann::json& j, const char* what) {
  if (j.is_null()) return 0;
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned()) {
    // Past the signed range no notebook page could have such an index; treat it as none.
    return -1;
  }
  // Floats, text and booleans fail here, so 2.5 or "3" fails the whole record.
  return DecodeError(std::string(what) + " is not an integer");
}

// The "value" of a {"value": n} record; absent or null records are nothing.
base::Result<std::optional<int64_t>> ValueOf(const nlohmann::json& page, const char* key) {
  auto it = page.find(key);
  if (it == page.end() || it->is_null()) return std::optional<int64_t>();
  if (!it->is_object()) return DecodeError(std::string(key) + " is not a record");
  auto v = it->find("value");
  // A record without "value" counts as 0: {"redir": {}} claims index 0, and {"deleted": {}} is not
  // deleted.
  if (v == it->end()) return std::optional<int64_t>(0);
  return std::optional<int64_t>(TRY(Integer(*v, key)));
}

// Example with maxIndex 5: {"id": "a", "redir": {"value": 2}} gives out[2] = "a", while adding
// "deleted": {"value": 1} drops that page.
base::Result<Pages> FromCPages(const nlohmann::json& cpages, int64_t maxIndex) {
  if (!cpages.is_object()) return DecodeError("cPages is not a record");
  Pages out;
  auto list = cpages.find("pages");
  if (list == cpages.end() || list->is_null()) return out;
  if (!list->is_array()) return DecodeError("cPages.pages is not a list");
  for (const nlohmann::json& page : *list) {
    if (!page.is_object()) return DecodeError("a page of cPages is not a record");
    std::string id;
    // A missing or null id stays an empty string in the map; ValidPageID later turns it into a
    // page without ink.
    if (auto it = page.find("id"); it != page.end() && !it->is_null()) {
      if (!it->is_string()) return DecodeError("a page id is not text");
      id = it->get<std::string>();
    }
    // Both records are decoded before either is tested, so a malformed "redir" fails the parse
    // even on a deleted page.
    std::optional<int64_t> deleted = TRY(ValueOf(page, "deleted"));
    std::optional<int64_t> redir = TRY(ValueOf(page, "redir"));
    if (deleted && *deleted != 0) continue;
    if (!redir || *redir < 0) continue;  // inserted on the tablet: shows no notebook page
    if (*redir >= maxIndex) continue;    // beyond the notebook: no page of ours
    out[*redir] = std::move(id);         // a later page claiming the index wins
  }
  return out;
}

// Example: pages ["a","b","c"] with map [0,-1,1] gives {0:"a", 1:"c"}; with map [0,1] the sizes
// differ, so positions rule: {0:"a", 1:"b", 2:"c"}.
base::Result<Pages> FromPages(const nlohmann::json& doc, int64_t maxIndex) {
  Pages out;
  auto it = doc.find("pages");
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_array()) return DecodeError("pages is not a list");
  const nlohmann::json::array_t& pages = it->get_ref<const nlohmann::json::array_t&>();
  std::vector<int64_t> redirect;
  if (auto r = doc.find("redirectionPageMap"); r != doc.end() && !r->is_null()) {
    if (!r->is_array()) return DecodeError("redirectionPageMap is not a list");
    for (const nlohmann::json& v : *r) redirect.push_back(TRY(Integer(v, "redirectionPageMap")));
  }
  // The map is trusted only when it describes every page; otherwise positions are indexes.
  const bool useMap = redirect.size() == pages.size();
  for (size_t i = 0; i < pages.size(); ++i) {
    // The type check comes before the range check, so a non-text entry fails the parse even at an
    // index that would be dropped.
    if (!pages[i].is_string()) return DecodeError("a page id is not text");
    int64_t index = useMap ? redirect[i] : static_cast<int64_t>(i);
    if (index < 0 || index >= maxIndex) continue;
    out[index] = pages[i].get<std::string>();
  }
  return out;
}

}  // namespace

// Refuses ".." anywhere, so "a..b" is refused as well; an accepted identity stays one name inside
// the document's folder.
bool ValidPageID(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos && id.find("..") == std::string_view::npos;
}

base::Result<Pages> ParseContent(std::string_view text, int64_t maxIndex) {
  nlohmann::json doc = TRY(base::ParseJSON(text));
  if (!doc.is_object()) return DecodeError("not a JSON object");
  // A non-null "cPages" wins even when a "pages" list is present too.
  if (auto c = doc.find("cPages"); c != doc.end() && !c->is_null()) return FromCPages(*c, maxIndex);
  return FromPages(doc, maxIndex);
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // The modification time in nanoseconds: seconds times 1e9 plus the nanosecond part. A failed
  // stat gives the default stamp.
  return {true, static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<uint64_t>(st.st_ino)};
}

std::string LinesPath(const std::string& dir, std::string_view uuid, std::string_view id) {
  // An empty string, not a path, when either identity fails its check.
  if (!ValidUUID(uuid) || !ValidPageID(id)) return "";
  return dir + "/" + std::string(uuid) + "/" + std::string(id) + ".rm";
}

base::Result<Pages> PageMap(const std::string& dir, std::string_view uuid, int64_t maxIndex) {
  std::string path = dir + "/" + std::string(uuid) + ".content";
  // The path is built first only for the error text; a malformed UUID reads nothing and reports
  // kNotFound.
  if (!ValidUUID(uuid)) {
    return base::Error("open " + path + ": no such document", base::Code::kNotFound);
  }
  std::string text = TRY(base::ReadFileBounded(path, kMaxFileBytes));
  return ParseContent(text, maxIndex);
}

PageStrokes PageInk(const std::string& dir, std::string_view uuid, int64_t index,
                    absl::TimeZone zone) {
  base::Result<Pages> pages = PageMap(dir, uuid);
  if (!pages) {
    PageStrokes out;
    out.Err = std::move(pages).error();
    return out;
  }
  return PageInkIn(dir, uuid, *pages, index, zone);
}

PageStrokes PageInkIn(const std::string& dir, std::string_view uuid, const Pages& pages,
                      int64_t index, absl::TimeZone zone) {
  PageStrokes out;
  auto it = pages.find(index);
  // An identity that could leave the document's folder is no page of ours.
  if (it == pages.end() || !ValidPageID(it->second) || !ValidUUID(uuid)) return out;
  std::string path = dir + "/" + std::string(uuid) + "/" + it->second + ".rm";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file means no ink; any other stat failure is reported.
    if (errno != ENOENT) out.Err = base::SysError("stat " + path, errno);
    return out;
  }
  out.modified = base::Time(absl::TimeFromTimespec(st.st_mtim), zone);
  base::Result<std::string> bytes = base::ReadFileBounded(path, kMaxFileBytes);
  if (!bytes) {
    // Removed since the look-up (the page was cleared on the tablet): a page without ink.
    if (bytes.error().Is(base::Code::kNotFound)) return PageStrokes{};
    out.Err = std::move(bytes).error();
    return out;
  }
  base::Result<std::vector<ink::Stroke>> strokes = ink::Parse(std::string_view(*bytes));
  if (!strokes) {
    out.Err = std::move(strokes).error();
    return out;
  }
  out.strokes = *std::move(strokes);
  return out;
}

bool HasInk(const std::string& dir, std::string_view uuid, std::string_view id) {
  if (!ValidUUID(uuid) || !ValidPageID(id)) return false;
  std::string path = dir + "/" + std::string(uuid) + "/" + std::string(id) + ".rm";
  struct stat st {};
  // Judges by size alone without reading the file: only a file larger than 120 bytes counts as
  // ink, and a missing one counts as none.
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 120;
}

}  // namespace library
