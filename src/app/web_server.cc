#include "app/web_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <httplib.h>

#include "app/web_page.h"

namespace app {
namespace {

// A field of the form: the body's value when the body has one (urlencoded or multipart), else
// the query's. httplib lists query values before body values.
std::string field(const httplib::Request& req, const char* key) {
  if (req.has_file(key)) return req.get_file_value(key).content;
  size_t n = req.get_param_value_count(key);
  return n == 0 ? std::string() : req.get_param_value(key, n - 1);
}

void SendPage(httplib::Response& res, std::string html) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  // The page runs no script at all, and only its own origin may frame or receive its forms.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'");
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace

base::Result<std::unique_ptr<WebServer>> WebServer::Start(WebPage& page, const std::string& host,
                                                          int port) {
  std::unique_ptr<WebServer> w(new WebServer());
  w->server_ = std::make_unique<httplib::Server>();
  httplib::Server& srv = *w->server_;
  srv.set_payload_max_length(WebPage::kMaxBody);
  // cpp-httplib's default also sets SO_REUSEPORT, which lets a second program bind the same port
  // and silently take half of the requests; a taken port must be an error instead.
  srv.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  auto show = [&page](const httplib::Request&, httplib::Response& res) {
    SendPage(res, page.Answer(false, {}));
  };
  auto post = [&page](const httplib::Request& req, httplib::Response& res) {
    WebForm form{field(req, "op"), field(req, "name"), field(req, "url"), field(req, "code")};
    SendPage(res, page.Answer(true, form));
  };
  srv.Get(".*", show);  // also answers HEAD
  srv.Put(".*", show);
  srv.Patch(".*", show);
  srv.Delete(".*", show);
  srv.Options(".*", show);
  srv.Post(".*", post);
  srv.set_error_handler(httplib::Server::HandlerWithResponse(
      [&page](const httplib::Request&, httplib::Response& res) {
        if (res.status == 413) {
          SendPage(res, page.Render(kMsgTooLarge, true));
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));

  if (port == 0) {
    w->port_ = srv.bind_to_any_port(host);
    if (w->port_ <= 0)
      return base::Error(fmt::format("listen {}: cannot bind", host), base::Code::kIO);
  } else {
    if (!srv.bind_to_port(host, port)) {
      return base::Error(fmt::format("listen {}:{}: {}", host, port, std::strerror(errno)),
                         base::Code::kIO);
    }
    w->port_ = port;
  }
  w->thread_ = std::thread([&srv] { srv.listen_after_bind(); });
  // stop() only reaches a server that is already running, so Stop right after Start must not
  // find it still starting.
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return w;
}

WebServer::~WebServer() { Stop(); }

void WebServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> WebAddressesFrom(const std::vector<InterfaceAddress>& list, int port) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  std::vector<std::string> out;
  for (const InterfaceAddress& a : list) {
    if (!a.up || a.loopback) continue;
    const unsigned char* v4 = nullptr;
    if (a.family == AF_INET) v4 = a.addr;
    if (a.family == AF_INET6 && std::memcmp(a.addr, kMapped, sizeof kMapped) == 0) v4 = a.addr + 12;
    if (!v4) continue;  // IPv6 proper is left out
    out.push_back(fmt::format("http://{}.{}.{}.{}:{}", v4[0], v4[1], v4[2], v4[3], port));
  }
  return out;
}

std::vector<std::string> webAddresses(int port) {
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return {};
  std::vector<InterfaceAddress> list;
  for (ifaddrs* i = head; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    InterfaceAddress a;
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    a.family = i->ifa_addr->sa_family;
    if (a.family == AF_INET) {
      std::memcpy(a.addr, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    } else if (a.family == AF_INET6) {
      std::memcpy(a.addr, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    list.push_back(a);
  }
  ::freeifaddrs(head);
  return WebAddressesFrom(list, port);
}

}  // namespace app
