// What the screens know of the tablet's library: whether the folder is there, which notebooks are
// present, their page maps, which of the pages the screen shows carry ink and those pages'
// strokes. Drawing reads this and never the files.
//
// Why it is refreshed where it is: the handwriting is written in the tablet's document
// application, a separate full-screen program, and this program gets no word when the user comes
// back to it. So the view is refreshed before every frame is drawn (at start, after each tap's
// action, after a sync or a build), outside the application's lock, for exactly the pages that
// frame shows. A refresh costs one stat per file it looks at; a file is read and parsed again only
// when its stamp (size, modification time, inode) changed, so a content record near the 64 MiB
// read limit is read once per change, not per frame. Ink written while the user was away thus
// shows with the first frame after their first tap, or at once when they restart the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "base/error.h"
#include "ink/ink.h"
#include "library/pages.h"

namespace app {

// One notebook's pages a frame needs.
struct LibraryWant {
  std::string UUID;
  int64_t pageCount = 0;         // the notebook's pages: the page map keeps no index beyond
  std::vector<int64_t> strokes;  // pages drawn: their strokes are read
  std::vector<int64_t> marks;    // pages whose "carries ink" mark is shown: stat only
};

// One page as last read.
struct LibraryPage {
  std::shared_ptr<const std::vector<ink::Stroke>> strokes;  // null when not read (marks only)
  absl::Time modified = absl::UnixEpoch();  // the lines file's time; epoch when there is none
  std::string err;                          // why the page could not be read; empty when it could
  bool inked = false;                       // the lines file is larger than an empty page's
};

class LibraryView {
 public:
  explicit LibraryView(std::string dir) : dir_(std::move(dir)) {}

  // How many pages drawn before, and not by the latest frame, keep their strokes.
  static constexpr size_t kKeptPages = 8;

  // Looks at the files behind `wants` and re-reads those whose stamp changed; what is not wanted
  // any more is dropped, so the view holds the pages of one frame and the strokes of at most
  // kKeptPages pages drawn before (see State::kept). Does file work: never
  // call it with the application's lock held. Refreshes run one at a time.
  void Refresh(std::span<const LibraryWant> wants) ABSL_LOCKS_EXCLUDED(refreshMu_, mu_);

  // The page map of `uuid` for a caller that needs every page (the notebook build): read again
  // only when the content record's stamp changed. Does file work (one stat at least).
  base::Result<std::shared_ptr<const library::Pages>> PageMap(std::string_view uuid,
                                                              int64_t pageCount)
      ABSL_LOCKS_EXCLUDED(refreshMu_, mu_);

  // Reads of the last refresh; no file work.
  bool Available() const ABSL_LOCKS_EXCLUDED(mu_);
  // Whether the notebook `uuid` is present (PDF there, not deleted, not in the trash). A UUID the
  // last refresh did not look at reads as absent.
  bool Present(std::string_view uuid) const ABSL_LOCKS_EXCLUDED(mu_);
  // Page `index` of `uuid`: nothing when the refresh did not look at it. A page the document
  // does not have, or without a lines file, is an empty page without error. A content record
  // that cannot be read gives its error on every page.
  std::optional<LibraryPage> Page(std::string_view uuid, int64_t index) const
      ABSL_LOCKS_EXCLUDED(mu_);

  // How many files were read (not only looked at) so far: content records, metadata and lines
  // files. For tests of what a refresh costs.
  int64_t Reads() const ABSL_LOCKS_EXCLUDED(mu_);

 private:
  // One notebook as last read.
  struct Doc {
    library::FileStamp metadata, pdf, content;
    bool present = false;
    int64_t pageCount = 0;
    std::shared_ptr<const library::Pages> pages;  // null when the record could not be read
    std::string mapErr;                           // why not
    // Per page: the page identity and lines file stamp it was read with, and what was read.
    struct Entry {
      std::string id;
      library::FileStamp stamp;
      LibraryPage page;
    };
    std::map<int64_t, Entry> entries;
  };
  // A page whose strokes an earlier frame drew and the current one does not.
  struct Kept {
    std::string uuid;
    int64_t index = 0;
    Doc::Entry entry;
  };
  struct State {
    bool available = false;
    std::map<std::string, Doc, std::less<>> docs;
    // The pages drawn lately and not now, most recent first, at most kKeptPages: a user going
    // back and forth between a few days sees their pages without reading them again, and the
    // same strokes let the screens copy the ink they drew before instead of stamping it anew.
    // They are used again only while their page identity and lines file stamp are unchanged.
    std::vector<Kept> kept;
  };

  // Brings `doc`'s metadata, presence and page map up to date (file work, no lock held).
  void RefreshDoc(std::string_view uuid, int64_t pageCount, Doc& doc, int64_t& reads) const;

  const std::string dir_;
  // Serializes refreshes, so two never read the same changed file twice; only refreshers take it,
  // never the drawing code, and nothing else is locked while it is held except mu_ for a moment.
  absl::Mutex refreshMu_;
  mutable absl::Mutex mu_;  // guards the published state only; never held over file work
  std::shared_ptr<const State> state_ ABSL_GUARDED_BY(mu_) = std::make_shared<State>();
  int64_t reads_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace app
