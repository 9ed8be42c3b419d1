// The application's display on the tablet: frames go to the shim through the presenter.
#pragma once

#include "app/app.h"
#include "cmd/fb_display.h"

namespace almara {

class ShimDisplay : public app::Display {
 public:
  explicit ShimDisplay(cmd::fbDisplay& fb) : fb_(fb) {}
  void Present(const ui::Image& img) override { fb_.Present({img.Pix.data(), img.W, img.H}); }
  void PresentFast(const ui::Image& img) override {
    fb_.PresentFast({img.Pix.data(), img.W, img.H});
  }

 private:
  cmd::fbDisplay& fb_;
};

}  // namespace almara
