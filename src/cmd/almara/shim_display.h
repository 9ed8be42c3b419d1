// The application's display on the tablet: frames go to the shim through the presenter.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/file.h"
#include "cmd/fb_display.h"

namespace almara {

class ShimDisplay : public app::Display {
 public:
  explicit ShimDisplay(cmd::fbDisplay& fb) : fb_(fb) {}
  void Present(const ui::Image& img) override {
    // The regions first: they are the app's already, and a test that sees the frame must not
    // then read the previous frame's.
    WriteHits();
    fb_.Present({img.pix.data(), img.W, img.H});
  }
  void PresentFast(const ui::Image& img) override {
    fb_.PresentFast({img.pix.data(), img.W, img.H});
  }

  // Tests that drive the running program find buttons the way a person does, by what they are:
  // with a path set (ALMARA_HITS, development only), every frame shown also writes its tappable
  // regions there, one "action arg x0 y0 x1 y1" line each.
  void ShareHits(const app::App* app, std::string path) {
    app_ = app;
    hitsPath_ = std::move(path);
  }

 private:
  void WriteHits() {
    if (!app_ || hitsPath_.empty()) return;
    std::string out;
    for (const ui::Hit& h : app_->Hits()) {
      out += fmt::format("{} {} {} {} {} {}\n", h.Action, h.Arg, h.R.x0, h.R.y0, h.R.x1, h.R.y1);
    }
    // Frames are shown from the input loop and from background tasks: one temporary per thread.
    const std::string tmp = fmt::format("{}.{}.tmp", hitsPath_,
                                        std::hash<std::thread::id>{}(std::this_thread::get_id()));
    (void)base::WriteFileAtomicVia(tmp, hitsPath_, out);
  }

  cmd::fbDisplay& fb_;
  const app::App* app_ = nullptr;
  std::string hitsPath_;
};

}  // namespace almara
