#include "qtfb/events.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace qtfb {
namespace {

TEST(Signal, ClosesOnce) {
  Signal s;
  EXPECT_FALSE(s.Closed());
  EXPECT_TRUE(s.Close());
  EXPECT_FALSE(s.Close());
  EXPECT_TRUE(s.Closed());
  s.Wait();  // returns at once
}

TEST(InputQueue, DropsWhenFull) {
  InputQueue q;
  for (int i = 0; i < 64; i++) EXPECT_TRUE(q.TryPush({16, 0, i, 0, 0}));
  EXPECT_FALSE(q.TryPush({16, 0, 64, 0, 0}));
  EXPECT_EQ(q.Size(), 64u);
  EXPECT_EQ(q.TryPop()->X, 0);
  EXPECT_TRUE(q.TryPush({16, 0, 65, 0, 0}));
}

TEST(InputQueue, WaitReturnsEventsInOrderUntilAStopCloses) {
  InputQueue q;
  Signal term, exit, taken;
  // Exit closes only once the three events are taken: a closed signal would win over them.
  std::thread producer([&] {
    for (int i = 0; i < 3; i++) q.TryPush({17, 0, i, 0, 0});
    taken.Wait();
    exit.Close();
  });
  for (int i = 0; i < 3; i++) {
    auto e = q.Wait({&term, &exit});
    EXPECT_TRUE(e);
    if (e) {
      EXPECT_EQ(e->X, i);
    }
  }
  taken.Close();
  EXPECT_FALSE(q.Wait({&term, &exit}));
  producer.join();
  // A closed signal wins over queued events.
  q.TryPush({17, 0, 9, 0, 0});
  EXPECT_FALSE(q.Wait({&term, &exit}));
}

TEST(InputQueue, WaitWakesOnLateClose) {
  InputQueue q;
  Signal term;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    term.Close();
  });
  EXPECT_FALSE(q.Wait({&term}));
  closer.join();
}

}  // namespace
}  // namespace qtfb
