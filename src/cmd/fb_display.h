// The screen presenter: shows RGBA frames through the shim's shared frame buffer. It keeps the
// last frame, converts only the changed rows' changed columns into RGB565 and asks the shim for
// one partial update covering them; the first frame is sent as a full update.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "qtfb/client.h"
#include "ui/canvas.h"

namespace cmd {

// One frame: width x height RGBA pixels (R, G, B, A bytes), rows packed at width * 4 bytes, not
// owned. Frames handed to one presenter are panel-sized.
struct Frame {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// The frame a canvas holds; an image whose pixels do not cover its size gives an empty frame.
inline Frame FrameOf(const ui::Canvas& c) {
  const ui::Image& img = c.Img;
  if (img.W <= 0 || img.H <= 0 ||
      img.pix.size() < static_cast<size_t>(img.W) * static_cast<size_t>(img.H) * 4) {
    return {};
  }
  return {img.pix.data(), img.W, img.H};
}

class fbDisplay {
 public:
  // `fb` must outlive the presenter. Its Shm must hold width x height x 2 bytes for the frames
  // presented; frames that do not fit are not shown. Before each present the shared buffer's file
  // is checked (Client::CheckShm); when the shim has shrunk it, nothing is written and `lost` is
  // called (under the presenter's lock) with the error; the program ends there.
  explicit fbDisplay(qtfb::Client& client, std::function<void(const base::Error&)> lost = nullptr)
      : lost_(std::move(lost)), fb(client) {}
  fbDisplay(const fbDisplay&) = delete;
  fbDisplay& operator=(const fbDisplay&) = delete;

  // Shows `f`: the first frame (or the first after a change of frame size) with a full update,
  // later ones as one partial update of the bounding box of the changed rows' changed columns;
  // an unchanged frame sends nothing. Thread-safe: each call is one indivisible present. Send
  // errors are ignored (the shim going away is seen by the input loop).
  void Present(const Frame& f) ABSL_LOCKS_EXCLUDED(mu);
  void Present(const ui::Canvas& c) { Present(FrameOf(c)); }
  // The same as Present; offered for partial redraws such as a few keyboard keys.
  void PresentFast(const Frame& f) ABSL_LOCKS_EXCLUDED(mu);
  void PresentFast(const ui::Canvas& c) { PresentFast(FrameOf(c)); }
  // Asks the shim for a full panel refresh; errors are ignored.
  void DeepRefresh();

  // Waits for a present under way to finish; from then on presents write and send nothing. Called
  // before the shim connection closes, since background tasks may still present while the
  // process ends and the shared buffer is about to be unmapped.
  void Stop() ABSL_LOCKS_EXCLUDED(mu);

  // Tests only: runs inside a present, under the lock, just before the frame is written into the
  // shared buffer. Set before any present runs.
  std::function<void()> beforeWriteForTest;

 private:
  void PresentLocked(const Frame& f) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  const std::function<void(const base::Error&)> lost_;
  qtfb::Client& fb;
  // Held for one whole present, from the first comparison to the update message, so `prev`
  // always matches what the shim has been told.
  absl::Mutex mu;
  std::vector<uint8_t> prev ABSL_GUARDED_BY(mu);  // RGBA of the last presented frame
  bool stopped_ ABSL_GUARDED_BY(mu) = false;
};

// Converts rows [y0, y1) of the RGBA image `pixels` (rows of width * 4 bytes) into RGB565
// little-endian at the same pixel positions of `shm` (rows of width * 2 bytes). Alpha is ignored.
void convertLines(const uint8_t* pixels, int width, int y0, int y1, uint8_t* shm);

}  // namespace cmd
