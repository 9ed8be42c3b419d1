// Serves the calendar web page on 127.0.0.1 over a data folder, for the browser tests:
//   web_page_fixture DATA_DIR
// prints "listening PORT CODE" once serving and stops when standard input closes.
#include <cstdio>
#include <string>

#include "app/web_fixture_serve.h"
#include "app/web_page.h"
#include "base/time.h"
#include "cal/store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_page_fixture DATA_DIR\n");
    return 2;
  }
  base::InstallEmbeddedZoneDatabase();
  auto store = cal::Store::Open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "web_page_fixture: %s\n", store.error().message().c_str());
    return 1;
  }
  app::WebPage page({.store = store->get()});
  return app::ServeUntilInputCloses("web_page_fixture", page);
}
