#include "cmd/fb_display.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/shim_connect.h"

namespace cmd {
namespace {

constexpr int kW = 320;
constexpr int kH = 240;

struct Update {
  bool full;
  int x, y, w, h;
  friend bool operator==(const Update&, const Update&) = default;
};

std::ostream& operator<<(std::ostream& os, const Update& u) {
  if (u.full) return os << "full";
  return os << "partial " << u.x << "," << u.y << " " << u.w << "x" << u.h;
}

// A presenter over a client whose socket's far end the test reads, drawing into a plain buffer.
class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() : shm_(kW * kH * 2), frame_(kW * kH * 4, 0xFF) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    client_ = qtfb::Client::Adopt(sv[0], shm_);
    far_ = sv[1];
    display_ = std::make_unique<fbDisplay>(*client_);
  }
  ~PresenterTest() override {
    display_.reset();
    client_->Close();
    ::close(far_);
  }

  void Present() { display_->Present(Frame{frame_.data(), kW, kH}); }

  // Every message sent since the last call (the presenter sends synchronously).
  std::vector<Update> Sent() {
    std::vector<Update> out;
    std::array<uint8_t, 64> buf;
    for (;;) {
      ssize_t n = ::recv(far_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      EXPECT_EQ(n, 24);
      EXPECT_EQ(buf[0], 1);
      auto i32 = [&](int off) {
        int32_t v;
        std::memcpy(&v, &buf[static_cast<size_t>(off)], 4);
        return v;
      };
      out.push_back({buf[4] == 0, i32(8), i32(12), i32(16), i32(20)});
    }
    return out;
  }

  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
    uint8_t* p = &frame_[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  uint16_t Shm(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 2;
    return static_cast<uint16_t>(shm_[i] | shm_[i + 1] << 8);
  }
  // Marks a shared-buffer pixel so the test can see whether its row was converted again.
  void Scribble(int x, int y) {
    size_t i = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 2;
    shm_[i] = 0x34;
    shm_[i + 1] = 0x12;
  }

  std::vector<uint8_t> shm_;
  std::vector<uint8_t> frame_;
  std::unique_ptr<qtfb::Client> client_;
  int far_ = -1;
  std::unique_ptr<fbDisplay> display_;
};

TEST_F(PresenterTest, FirstFrameIsFullThenOnlyChangesAreSent) {
  Set(0, 0, 0, 0, 0);
  Present();
  EXPECT_EQ(Sent(), (std::vector<Update>{{true, 0, 0, 0, 0}}));
  EXPECT_EQ(Shm(0, 0), 0x0000);
  EXPECT_EQ(Shm(kW - 1, kH - 1), 0xFFFF);

  Present();  // same frame again
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PresenterTest, SinglePixelConvertsItselfOnly) {
  Present();
  Sent();
  Scribble(5, 200);
  Scribble(5, 199);
  Set(100, 200, 0, 0, 0);
  Present();
  EXPECT_EQ(Sent(), (std::vector<Update>{{false, 100, 200, 1, 1}}));
  EXPECT_EQ(Shm(100, 200), 0x0000);
  EXPECT_EQ(Shm(5, 200), 0x1234);  // unchanged columns of a changed row are left alone
  EXPECT_EQ(Shm(5, 199), 0x1234);  // and so are unchanged rows
}

TEST_F(PresenterTest, GroupsAbsorbUpToFifteenUnchangedRows) {
  struct Case {
    int secondRow;
    bool oneGroup;
  } cases[] = {{25, true}, {26, true}, {27, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondRow);
    std::fill(frame_.begin(), frame_.end(), 0xFF);
    Present();
    Sent();
    Scribble(40, 15);
    Scribble(3, 10);
    Set(40, 10, 0, 0, 0);
    Set(7, c.secondRow, 10, 20, 30);
    Set(60, c.secondRow, 10, 20, 30);
    Present();
    // One rectangle per frame whatever the grouping: the bounding box of all changes.
    EXPECT_EQ(Sent(), (std::vector<Update>{{false, 7, 10, 54, c.secondRow - 10 + 1}}));
    EXPECT_EQ(Shm(40, 15) == 0xFFFF, c.oneGroup);  // rows between were converted in one group
    EXPECT_EQ(Shm(3, 10), 0x1234);  // columns left of every change in the group were not
    EXPECT_EQ(Shm(40, 10), 0x0000);
    EXPECT_EQ(Shm(60, c.secondRow), (10 >> 3) << 11 | (20 >> 2) << 5 | (30 >> 3));
  }
}

TEST_F(PresenterTest, AlphaOnlyChangeIsSentButKeepsThePixel) {
  Present();
  Sent();
  Set(3, 4, 0xFF, 0xFF, 0xFF, 0x00);
  Present();
  EXPECT_EQ(Sent(), (std::vector<Update>{{false, 3, 4, 1, 1}}));
  EXPECT_EQ(Shm(3, 4), 0xFFFF);
}

TEST_F(PresenterTest, ComparesAgainstTheLastFrameNotTheFirst) {
  Present();
  Set(10, 10, 0, 0, 0);
  Present();
  Set(10, 10, 0xFF, 0xFF, 0xFF);  // back to the first frame
  Set(300, 230, 0, 0, 0);
  Sent();
  Present();
  EXPECT_EQ(Sent(), (std::vector<Update>{{false, 10, 10, 291, 221}}));
  Present();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PresenterTest, FramesThatDoNotFitAreNotShown) {
  std::vector<uint8_t> big(static_cast<size_t>(kW) * (kH + 1) * 4, 0);
  display_->Present(Frame{big.data(), kW, kH + 1});
  display_->Present(Frame{nullptr, kW, kH});
  EXPECT_TRUE(Sent().empty());
  // A smaller frame is a new start: it is sent in full.
  Present();
  Sent();
  display_->PresentFast(Frame{frame_.data(), kW / 2, kH / 2});
  EXPECT_EQ(Sent(), (std::vector<Update>{{true, 0, 0, 0, 0}}));
}

// At exit a background task may be inside a present. Closing the shim must wait for it: closing
// first would unmap the shared buffer under the task's writes.
TEST_F(PresenterTest, ClosingWaitsForAPresentUnderWayAndStopsLaterOnes) {
  Present();
  Sent();
  std::atomic<bool> inside{false};
  bool closedBeforeWrite = false;
  display_->beforeWriteForTest = [&] {
    inside = true;
    // About to write into the shared buffer: a close that does not wait for this present gets a
    // second to begin (the receiver sees the socket shut and closes Terminated).
    for (int i = 0; i < 100 && !client_->Terminated.Closed(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    closedBeforeWrite = client_->Terminated.Closed();
  };
  Set(10, 10, 0, 0, 0);
  std::thread background([&] { Present(); });
  while (!inside) std::this_thread::yield();
  CloseShim(*display_, *client_);
  background.join();
  EXPECT_FALSE(closedBeforeWrite) << "the connection closed while a present was writing";

  // Presents after closing write and send nothing.
  Scribble(20, 20);
  Set(20, 20, 0, 0, 0);
  Present();
  EXPECT_EQ(Shm(20, 20), 0x1234);
}

TEST_F(PresenterTest, PresentsCanvases) {
  ui::Canvas c = ui::CanvasOn(ui::Screen(kW, kH), ui::Image(kW, kH, ui::White));
  display_->Present(c);
  EXPECT_EQ(Sent(), (std::vector<Update>{{true, 0, 0, 0, 0}}));
  c.SetPixel(100, 200, ui::Black);
  display_->PresentFast(c);
  EXPECT_EQ(Sent(), (std::vector<Update>{{false, 100, 200, 1, 1}}));
  EXPECT_EQ(Shm(100, 200), 0x0000);
  ui::Canvas broken;  // pixels missing for its size: not shown
  broken.Img.W = kW;
  broken.Img.H = kH;
  display_->Present(broken);
  EXPECT_TRUE(Sent().empty());
}

TEST(ConvertLines, Rgb565Bytes) {
  struct Case {
    std::array<uint8_t, 4> rgba;
    std::array<uint8_t, 2> want;
  } cases[] = {
      {{255, 255, 255, 255}, {0xFF, 0xFF}}, {{0, 0, 0, 255}, {0x00, 0x00}},
      {{200, 200, 200, 0}, {0x59, 0xCE}},   {{255, 0, 0, 255}, {0x00, 0xF8}},
      {{0, 255, 0, 255}, {0xE0, 0x07}},     {{0, 0, 255, 255}, {0x1F, 0x00}},
      {{7, 3, 7, 255}, {0x00, 0x00}},       {{8, 4, 8, 255}, {0x21, 0x08}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 2> out{};
    convertLines(c.rgba.data(), 1, 0, 1, out.data());
    EXPECT_EQ(out, c.want) << int(c.rgba[0]) << "," << int(c.rgba[1]) << "," << int(c.rgba[2]);
  }
  // Only rows [y0, y1) are touched.
  std::vector<uint8_t> img(2 * 3 * 4, 0), shm(2 * 3 * 2, 0xAA);
  convertLines(img.data(), 2, 1, 2, shm.data());
  EXPECT_EQ(shm,
            (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}));
}

}  // namespace
}  // namespace cmd
