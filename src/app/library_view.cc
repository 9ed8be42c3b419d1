#include "app/library_view.h"

#include <set>

#include "base/file.h"
#include "library/library.h"

namespace app {

void LibraryView::RefreshDoc(std::string_view uuid, int64_t pageCount, Doc& doc,
                             int64_t& reads) const {
  const std::string base = dir_ + "/" + std::string(uuid);
  const library::FileStamp metadata = library::StampOf(base + ".metadata");
  const library::FileStamp pdf = library::StampOf(base + ".pdf");
  if (metadata != doc.metadata || pdf != doc.pdf || !metadata.exists) {
    doc.metadata = metadata;
    doc.pdf = pdf;
    doc.present = library::Exists(dir_, uuid);
    ++reads;
  }
  const library::FileStamp content = library::StampOf(base + ".content");
  if (content != doc.content || pageCount != doc.pageCount || (!doc.pages && doc.mapErr.empty())) {
    doc.content = content;
    doc.pageCount = pageCount;
    // The record's text and parse tree are gone once the map is made; only the map is kept.
    base::Result<library::Pages> pages = library::PageMap(dir_, uuid, pageCount);
    ++reads;
    if (pages) {
      doc.pages = std::make_shared<const library::Pages>(*std::move(pages));
      doc.mapErr.clear();
    } else {
      doc.pages = nullptr;
      doc.mapErr = pages.error().message();
    }
    doc.entries.clear();  // page identities may have moved
  }
}

void LibraryView::Refresh(std::span<const LibraryWant> wants) {
  absl::MutexLock refresh(&refreshMu_);
  std::shared_ptr<const State> old;
  {
    absl::MutexLock lock(&mu_);
    old = state_;
  }
  auto next = std::make_shared<State>();
  int64_t reads = 0;
  next->available = library::Available(dir_);
  for (const LibraryWant& want : wants) {
    if (!library::ValidUUID(want.UUID)) continue;
    auto [it, fresh] = next->docs.try_emplace(want.UUID);
    Doc& doc = it->second;
    if (fresh) {
      if (auto was = old->docs.find(want.UUID); was != old->docs.end()) {
        doc = was->second;
        doc.entries.clear();
      }
      RefreshDoc(want.UUID, want.pageCount, doc, reads);
    }
    const Doc* before = nullptr;
    if (auto was = old->docs.find(want.UUID); was != old->docs.end()) before = &was->second;

    std::set<int64_t> drawn(want.strokes.begin(), want.strokes.end());
    std::set<int64_t> all = drawn;
    all.insert(want.marks.begin(), want.marks.end());
    for (int64_t index : all) {
      Doc::Entry entry;
      const bool draw = drawn.contains(index);
      if (!doc.pages) {
        entry.page.err = doc.mapErr;
        doc.entries[index] = std::move(entry);
        continue;
      }
      auto id = doc.pages->find(index);
      if (id != doc.pages->end()) entry.id = id->second;
      const std::string path =
          id == doc.pages->end() ? "" : library::LinesPath(dir_, want.UUID, entry.id);
      if (!path.empty()) entry.stamp = library::StampOf(path);
      entry.page.inked = library::StampHasInk(entry.stamp);
      if (draw && entry.stamp.exists) {
        // Read again only when the page is new to the view or its file changed: the strokes
        // read for this frame's other wants, the last frame or a frame before are taken when
        // they were read from this very file. (A page the last frame showed only as a mark has
        // no strokes there; the ones read before may still be kept.)
        auto same = [&](const Doc::Entry* e) {
          return e && e->id == entry.id && e->stamp == entry.stamp && e->page.strokes;
        };
        const Doc::Entry* had = nullptr;
        if (auto e = doc.entries.find(index); e != doc.entries.end() && same(&e->second)) {
          had = &e->second;
        }
        if (!had && before) {
          auto e = before->entries.find(index);
          if (e != before->entries.end() && same(&e->second)) had = &e->second;
        }
        for (const Kept& k : old->kept) {
          if (had) break;
          if (k.index == index && k.uuid == want.UUID && same(&k.entry)) had = &k.entry;
        }
        if (had) {
          entry.page = had->page;
        } else {
          library::PageStrokes read = library::PageInkIn(dir_, want.UUID, *doc.pages, index);
          ++reads;
          entry.page.modified = read.modified.at();
          if (!read.Err) entry.page.err = read.Err.error().message();
          entry.page.strokes =
              std::make_shared<const std::vector<ink::Stroke>>(std::move(read.strokes));
        }
      } else if (draw) {
        entry.page.strokes = std::make_shared<const std::vector<ink::Stroke>>();
      }
      doc.entries[index] = std::move(entry);
    }
  }
  // The pages with strokes the last state had and this one does not, then those kept before.
  auto shown = [&](const std::string& uuid, int64_t index) {
    auto d = next->docs.find(uuid);
    if (d == next->docs.end()) return false;
    auto e = d->second.entries.find(index);
    return e != d->second.entries.end() && e->second.page.strokes;
  };
  auto keep = [&](const std::string& uuid, int64_t index, const Doc::Entry& entry) {
    if (next->kept.size() >= kKeptPages || !entry.page.strokes || entry.page.strokes->empty() ||
        shown(uuid, index)) {
      return;
    }
    for (const Kept& k : next->kept) {
      if (k.index == index && k.uuid == uuid) return;
    }
    next->kept.push_back({uuid, index, entry});
  };
  for (const auto& [uuid, doc] : old->docs) {
    for (const auto& [index, entry] : doc.entries) keep(uuid, index, entry);
  }
  for (const Kept& k : old->kept) keep(k.uuid, k.index, k.entry);

  absl::MutexLock lock(&mu_);
  state_ = std::move(next);
  reads_ += reads;
}

base::Result<std::shared_ptr<const library::Pages>> LibraryView::PageMap(std::string_view uuid,
                                                                         int64_t pageCount) {
  if (!library::ValidUUID(uuid)) {
    return base::Error("open " + dir_ + "/" + std::string(uuid) + ".content: no such document",
                       base::Code::kNotFound);
  }
  absl::MutexLock refresh(&refreshMu_);
  std::shared_ptr<const State> old;
  {
    absl::MutexLock lock(&mu_);
    old = state_;
  }
  Doc doc;
  const auto was = old->docs.find(uuid);
  const bool known = was != old->docs.end();
  if (known) doc = was->second;
  int64_t reads = 0;
  RefreshDoc(uuid, pageCount, doc, reads);
  {
    absl::MutexLock lock(&mu_);
    reads_ += reads;
    // What was read is kept for the next call, but only for a notebook the screens follow and
    // with their pages as they were: the next refresh checks each page against the new map.
    if (known && reads > 0 && state_ == old) {
      auto next = std::make_shared<State>(*old);
      Doc& kept = next->docs.find(uuid)->second;
      std::map<int64_t, Doc::Entry> entries = std::move(kept.entries);
      kept = doc;
      kept.entries = std::move(entries);
      state_ = std::move(next);
    }
  }
  if (!doc.pages) return base::Error(doc.mapErr, base::Code::kInvalid);
  return doc.pages;
}

bool LibraryView::Available() const {
  absl::MutexLock lock(&mu_);
  return state_->available;
}

bool LibraryView::Present(std::string_view uuid) const {
  absl::MutexLock lock(&mu_);
  auto it = state_->docs.find(uuid);
  return it != state_->docs.end() && it->second.present;
}

std::optional<LibraryPage> LibraryView::Page(std::string_view uuid, int64_t index) const {
  absl::MutexLock lock(&mu_);
  auto it = state_->docs.find(uuid);
  if (it == state_->docs.end()) return std::nullopt;
  auto e = it->second.entries.find(index);
  if (e == it->second.entries.end()) return std::nullopt;
  return e->second.page;
}

int64_t LibraryView::Reads() const {
  absl::MutexLock lock(&mu_);
  return reads_;
}

}  // namespace app
