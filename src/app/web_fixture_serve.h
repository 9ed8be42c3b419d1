// The browser tests' page servers: serve on 127.0.0.1, print "listening PORT CODE" once serving,
// and stop when standard input closes (the test's end, however it ends).
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

#include "app/web_page.h"
#include "app/web_server.h"

namespace app {

inline int ServeUntilInputCloses(const char* program, WebPage& page, WebNotes* notes = nullptr) {
  auto server = WebServer::Start(page, "127.0.0.1", 0, notes);
  if (!server) {
    std::fprintf(stderr, "%s: %s\n", program, server.error().message().c_str());
    return 1;
  }
  std::printf("listening %d %s\n", (*server)->Port(), page.Code().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  (*server)->Stop();
  return 0;
}

}  // namespace app
