// Serves a WebPage over plain HTTP with GNU libmicrohttpd: every path and method answers with
// the page, a POST is handled as the page's form.
//
// The page is reached by everything on the tablet's network, so the server holds up against
// hostile clients: one event-driven thread serves every connection; one client address holds at
// most kMaxPerAddress connections; a request line, its headers and a body are bounded before
// they are kept (kMaxRequestLine, kMaxHead, WebPage::kMaxBody, whatever the transfer encoding),
// encoded (compressed) bodies are refused; a whole request must arrive within kRequestTime and
// an idle connection closes after kIdleTime. Only requests naming the server by an IP address or
// "localhost" are answered (no DNS rebinding), and a POST sent from another site's page is
// refused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "base/error.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace app {

class WebPage;
class WebNotes;

class WebServer {
 public:
  static constexpr size_t kMaxRequestLine = 8 * 1024;
  // The request line and all header lines together, as one connection's memory holds them.
  static constexpr size_t kMaxHead = 32 * 1024;
  static constexpr int kMaxPerAddress = 4;
  static constexpr int kMaxConnections = 128;
  static constexpr absl::Duration kRequestTime = absl::Seconds(10);
  static constexpr absl::Duration kIdleTime = absl::Seconds(5);

  // Listens on `host`:`port` (an IPv4 address or "localhost"; port 0 picks a free one) and serves
  // `page`, which must outlive the server. Fails when the address cannot be bound.
  // `notes`, when given (it too must outlive the server), answers the notes routes.
  static base::Result<std::unique_ptr<WebServer>> Start(WebPage& page, const std::string& host,
                                                        int port, WebNotes* notes = nullptr);
  ~WebServer();  // Stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Stops serving and waits for the server's threads.
  void Stop() ABSL_LOCKS_EXCLUDED(mu_);
  int Port() const { return port_; }

  // For the server's callbacks (web_server.cc).
  struct Callbacks;

 private:
  WebServer(WebPage& page, WebNotes* notes) : page_(page), notes_(notes) {}
  // Cuts off connections whose request has taken longer than kRequestTime.
  void Watch() ABSL_LOCKS_EXCLUDED(mu_);

  WebPage& page_;
  WebNotes* const notes_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;

  absl::Mutex mu_;
  struct Deadline {
    int fd;
    absl::Time until;
  };
  // Every open connection and when its current request must have arrived.
  std::map<MHD_Connection*, Deadline> deadlines_ ABSL_GUARDED_BY(mu_);
  bool stopping_ ABSL_GUARDED_BY(mu_) = false;
  std::thread watchdog_;
};

// Whether a request's Host header names the server by an IP address literal or "localhost",
// with no port or `port`.
bool HostAllowed(std::string_view host, int port);
// Whether a POST whose Origin (or, without one, Referer; empty when absent) is `origin` and
// `referer` comes from the page at `host` itself. Either absent is allowed: only a browser sends
// them, and a browser on another site's page always sends one.
bool SameOrigin(std::string_view host, std::string_view origin, std::string_view referer);

// The addresses under which a page on `port` can be reached from the network: "http://%s:%d" for
// every IPv4 address of every interface that is up and not loopback, in interface order. Empty
// when the interfaces cannot be listed.
std::vector<std::string> webAddresses(int port);

// One interface address as the system lists it; webAddresses picks from these.
struct InterfaceAddress {
  bool up = false;
  bool loopback = false;
  int family = 0;               // AF_INET or AF_INET6
  unsigned char addr[16] = {};  // 4 bytes for AF_INET, 16 for AF_INET6
};
std::vector<std::string> WebAddressesFrom(const std::vector<InterfaceAddress>& list, int port);

}  // namespace app
