// Running a test's own HTTP server on 127.0.0.1.
#pragma once

#include <chrono>
#include <thread>

#include <httplib.h>

namespace testing_util {

// Starts `server`, already bound, on a thread of its own and returns once its loop runs:
// stopping a server whose loop has not begun yet does nothing, and joining its thread would then
// wait forever (a test that ends at once, such as a skipped one, would hang).
inline std::thread Serve(httplib::Server& server) {
  std::thread t([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return t;
}

}  // namespace testing_util
