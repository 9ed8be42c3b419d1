#include "cmd/fb_display.h"

#include <algorithm>
#include <cstring>

namespace cmd {
namespace {

// Rows within this distance of the previous group's end join it, so up to 15 unchanged rows
// between two changed ones are converted along with them instead of starting a new group.
constexpr int kGroupGap = 16;

struct Group {
  int y0, y1;  // rows, end exclusive
  int x0, x1;  // columns, end exclusive
};

}  // namespace

namespace {

// Converts `count` consecutive RGBA pixels at `src` into little-endian RGB565 at `dst`.
void convertSpan(const uint8_t* src, int count, uint8_t* dst) {
  for (size_t p = 0, n = static_cast<size_t>(count); p < n; p++) {
    const uint8_t r = src[4 * p], g = src[4 * p + 1], b = src[4 * p + 2];
    const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    dst[2 * p] = static_cast<uint8_t>(v);
    dst[2 * p + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

void convertLines(const uint8_t* pixels, int width, int y0, int y1, uint8_t* shm) {
  const size_t begin = static_cast<size_t>(width) * static_cast<size_t>(y0);
  const size_t end = static_cast<size_t>(width) * static_cast<size_t>(y1);
  convertSpan(pixels + begin * 4, static_cast<int>(end - begin), shm + begin * 2);
}

void fbDisplay::Present(const Frame& f) {
  absl::MutexLock lock(&mu);
  PresentLocked(f);
}

void fbDisplay::PresentFast(const Frame& f) {
  absl::MutexLock lock(&mu);
  PresentLocked(f);
}

// The update requests below fail only when the shim's socket is closed; the input loop then sees
// the connection end and the program stops, so a failed request needs no handling of its own.
void fbDisplay::DeepRefresh() { (void)fb.RequestFullRefresh(); }

void fbDisplay::Stop() {
  absl::MutexLock lock(&mu);
  stopped_ = true;
}

void fbDisplay::PresentLocked(const Frame& f) {
  if (stopped_) return;
  if (f.pixels == nullptr || f.width <= 0 || f.height <= 0) return;
  const size_t w = static_cast<size_t>(f.width);
  const size_t h = static_cast<size_t>(f.height);
  if (fb.Shm.size() < w * h * 2) return;       // not a frame for this panel
  if (base::Status ok = fb.CheckShm(); !ok) {  // writing now would die with SIGBUS
    if (lost_) lost_(ok.error());
    return;
  }
  uint8_t* shm = fb.Shm.data();
  const size_t stride = w * 4;
  if (beforeWriteForTest) beforeWriteForTest();

  if (prev.size() != stride * h) {
    prev.assign(f.pixels, f.pixels + stride * h);
    convertLines(f.pixels, f.width, 0, f.height, shm);
    (void)fb.FullUpdate();  // see DeepRefresh
    return;
  }

  std::vector<Group> groups;
  for (int y = 0; y < f.height; y++) {
    const uint8_t* a = f.pixels + stride * static_cast<size_t>(y);
    const uint8_t* b = prev.data() + stride * static_cast<size_t>(y);
    if (std::memcmp(a, b, stride) == 0) continue;
    int x0 = 0;
    while (std::memcmp(a + 4 * x0, b + 4 * x0, 4) == 0) x0++;
    int x1 = f.width - 1;
    while (std::memcmp(a + 4 * x1, b + 4 * x1, 4) == 0) x1--;
    if (!groups.empty() && y - groups.back().y1 < kGroupGap) {
      Group& g = groups.back();
      g.y1 = y + 1;
      g.x0 = std::min(g.x0, x0);
      g.x1 = std::max(g.x1, x1 + 1);
    } else {
      groups.push_back({y, y + 1, x0, x1 + 1});
    }
  }
  if (groups.empty()) return;

  // Only the group's changed columns are converted and kept: outside them the group's rows equal
  // the last frame, whose pixels the shared buffer already holds. A tap that changes a narrow
  // panel converts a narrow band instead of whole rows.
  int left = f.width, right = 0;
  for (const Group& g : groups) {
    const size_t spanBytes = static_cast<size_t>(g.x1 - g.x0) * 4;
    for (int y = g.y0; y < g.y1; y++) {
      const size_t off = stride * static_cast<size_t>(y) + static_cast<size_t>(g.x0) * 4;
      convertSpan(f.pixels + off, g.x1 - g.x0, shm + off / 2);
      std::memcpy(prev.data() + off, f.pixels + off, spanBytes);
    }
    left = std::min(left, g.x0);
    right = std::max(right, g.x1);
  }
  const int top = groups.front().y0;
  (void)fb.PartialUpdate(left, top, right - left, groups.back().y1 - top);  // see DeepRefresh
}

}  // namespace cmd
