#include "app/web_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include <absl/strings/ascii.h>
#include <fmt/format.h>
#include <microhttpd.h>

#include "app/web_notes.h"
#include "app/web_page.h"
#include "base/ascii.h"

namespace app {

// One request as it arrives: what its headers said and the form fields its body carried.
struct Request {
  bool tooLongLine = false;
  bool started = false;  // the handler has seen its headers
  bool post = false;
  bool tooLarge = false;
  size_t received = 0;
  MHD_PostProcessor* form = nullptr;
  WebForm fields;
  bool inBody[WebForm::kFieldCount] = {};  // which of the fields the body carried

  ~Request() {
    if (form) MHD_destroy_post_processor(form);
  }
};

namespace {

std::string* FieldOf(Request& r, std::string_view key, int* index) {
  for (size_t i = 0; i < WebForm::kFieldCount; ++i) {
    if (key == WebForm::kKeys[i]) {
      *index = static_cast<int>(i);
      return r.fields.Field(i);
    }
  }
  return nullptr;
}

MHD_Result OnFormData(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                      const char*, const char* data, uint64_t off, size_t size) {
  Request& r = *static_cast<Request*>(cls);
  int i = 0;
  std::string* field = key ? FieldOf(r, key, &i) : nullptr;
  if (!field) return MHD_YES;
  // A field sent twice counts once, its last value, as the query's would.
  if (off == 0) field->clear();
  if (size > 0) field->append(data, size);
  r.inBody[i] = true;
  return MHD_YES;
}

void Send(MHD_Connection* conn, unsigned status, const std::string& body, bool html = true) {
  MHD_Response* res = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
  if (!res) return;
  MHD_add_response_header(res, "Cache-Control", "no-store");
  MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
  // The page runs no script at all, and only its own origin may frame or receive its forms.
  MHD_add_response_header(res, "Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                          "frame-ancestors 'none'; base-uri 'none'");
  MHD_add_response_header(res, "Content-Type",
                          html ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
  MHD_queue_response(conn, status, res);
  MHD_destroy_response(res);
}

std::string ClientAddress(MHD_Connection* conn) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "";
  char buf[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// What the handler needs of the headers.
struct Head {
  int hosts = 0;
  std::string host, origin, referer, contentLength;
  bool hasOrigin = false, hasReferer = false, encoded = false;
};

MHD_Result OnHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  Head& h = *static_cast<Head*>(cls);
  std::string_view k = key ? key : "", v = value ? value : "";
  if (base::EqualsIgnoreCase(k, "Host")) {
    ++h.hosts;
    h.host = v;
  } else if (base::EqualsIgnoreCase(k, "Origin")) {
    h.hasOrigin = true;
    h.origin = v;
  } else if (base::EqualsIgnoreCase(k, "Referer")) {
    h.hasReferer = true;
    h.referer = v;
  } else if (base::EqualsIgnoreCase(k, "Content-Length")) {
    h.contentLength = v;
  } else if (base::EqualsIgnoreCase(k, "Content-Encoding")) {
    // Only the identity: a compressed body could unpack to any size.
    if (!base::EqualsIgnoreCase(base::StripAsciiWhitespace(v), "identity")) h.encoded = true;
  }
  return MHD_YES;
}

std::string_view Lower(std::string& s) {
  absl::AsciiStrToLower(&s);
  return s;
}

// "scheme://authority" of a URL, lower case, without a default port 80.
std::string OriginOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t end = std::min(url.find_first_of("/?#", scheme + 3), url.size());
  std::string out(url.substr(0, end));
  Lower(out);
  if (out.starts_with("http://") && out.ends_with(":80")) out.resize(out.size() - 3);
  return out;
}

}  // namespace

bool HostAllowed(std::string_view host, int port) {
  // The address parser reads a C string: whatever follows a NUL would go unchecked.
  if (host.find('\0') != std::string_view::npos) return false;
  std::string_view name = host, portText;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) portText = rest.substr(1);
    in6_addr a6;
    if (std::string n(name); ::inet_pton(AF_INET6, n.c_str(), &a6) != 1) return false;
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      portText = host.substr(colon + 1);
      if (portText.empty()) return false;
    }
    in_addr a4;
    std::string n(name);
    if (::inet_pton(AF_INET, n.c_str(), &a4) != 1 && !base::EqualsIgnoreCase(name, "localhost")) {
      return false;
    }
  }
  return portText.empty() || portText == std::to_string(port);
}

bool SameOrigin(std::string_view host, std::string_view origin, std::string_view referer) {
  std::string own = OriginOf(fmt::format("http://{}", host));
  if (!origin.empty()) return OriginOf(origin) == own;
  if (!referer.empty()) return OriginOf(referer) == own;
  return true;
}

// What the notes routes need of a request whose body is in.
WebRequest NotesRequest(MHD_Connection* conn, const char* url, const Request& r) {
  auto value = [&](MHD_ValueKind kind, const char* key) {
    const char* v = MHD_lookup_connection_value(conn, kind, key);
    return std::string(v ? v : "");
  };
  return {.post = r.post,
          .path = url,
          .meeting = value(MHD_GET_ARGUMENT_KIND, "m"),
          .day = value(MHD_GET_ARGUMENT_KIND, "d"),
          .cookie = value(MHD_HEADER_KIND, "Cookie"),
          .code = r.fields.code,
          .client = ClientAddress(conn)};
}

void SendNotes(MHD_Connection* conn, const WebReply& reply) {
  MHD_Response* res = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!res) return;
  // Private handwriting: never kept by a cache; the pages load their own pictures and nothing
  // else.
  MHD_add_response_header(res, "Cache-Control", "no-store");
  MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
  // Only this page's own requests carry its address (a form post with none would carry
  // "Origin: null", which the server refuses).
  MHD_add_response_header(res, "Referrer-Policy", "same-origin");
  MHD_add_response_header(res, "Content-Security-Policy",
                          "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                          "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  MHD_add_response_header(res, "Content-Type", reply.contentType.c_str());
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(res, name.c_str(), value.c_str());
  }
  MHD_queue_response(conn, reply.status, res);
  MHD_destroy_response(res);
}

struct WebServer::Callbacks {
  // Called once the request line has arrived (its URI is bounded by the connection's memory),
  // before any header: the request's own state starts here and ends in OnCompleted.
  static void* OnRequestLine(void*, const char* uri, MHD_Connection*) {
    auto* r = new Request();
    r->tooLongLine = uri && std::strlen(uri) > kMaxRequestLine;
    return r;
  }

  static void OnCompleted(void* cls, MHD_Connection* conn, void** reqCls,
                          MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*reqCls);
    *reqCls = nullptr;
    // The next request on this connection gets a whole period of its own.
    WebServer& w = *static_cast<WebServer*>(cls);
    absl::MutexLock lock(&w.mu_);
    auto it = w.deadlines_.find(conn);
    if (it != w.deadlines_.end()) it->second.until = absl::Now() + kRequestTime;
  }

  static void OnConnection(void* cls, MHD_Connection* conn, void**,
                           MHD_ConnectionNotificationCode what) {
    WebServer& w = *static_cast<WebServer*>(cls);
    absl::MutexLock lock(&w.mu_);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) w.deadlines_[conn] = {info->connect_fd, absl::Now() + kRequestTime};
    } else {
      // Called before the socket is closed, so the watchdog never touches a reused descriptor.
      w.deadlines_.erase(conn);
    }
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* conn, const char* url, const char* method,
                              const char*, const char* data, size_t* size, void** reqCls) {
    WebServer& w = *static_cast<WebServer*>(cls);
    Request* r = static_cast<Request*>(*reqCls);
    if (!r) return MHD_NO;
    if (!r->started) {
      r->started = true;
      return Begin(w, conn, method, *r);
    }
    if (*size > 0) {
      // Bodies of every method are counted; beyond the limit the bytes are dropped, never kept.
      r->received += *size;
      if (r->received > WebPage::kMaxBody) r->tooLarge = true;
      if (!r->tooLarge && r->form && MHD_post_process(r->form, data, *size) != MHD_YES) {
        // A form the post processor cannot read carries no fields.
        MHD_destroy_post_processor(r->form);
        r->form = nullptr;
        r->fields = {};
        std::fill(std::begin(r->inBody), std::end(r->inBody), false);
      }
      *size = 0;
      return MHD_YES;
    }
    if (r->tooLarge) {
      Send(conn, MHD_HTTP_CONTENT_TOO_LARGE, w.page_.Render(kMsgTooLarge, true));
      return MHD_YES;
    }
    if (w.notes_ && url && WebNotes::Handles(url)) {
      SendNotes(conn, w.notes_->Answer(NotesRequest(conn, url, *r)));
      return MHD_YES;
    }
    if (r->post) {
      // A field the body did not carry comes from the query.
      for (size_t i = 0; i < WebForm::kFieldCount; ++i) {
        if (r->inBody[i]) continue;
        const std::string key(WebForm::kKeys[i]);
        const char* v = MHD_lookup_connection_value(conn, MHD_GET_ARGUMENT_KIND, key.c_str());
        if (v) *r->fields.Field(i) = v;
      }
    }
    Send(conn, MHD_HTTP_OK, w.page_.Answer(r->post, r->fields, ClientAddress(conn)));
    return MHD_YES;
  }

  // The headers are in: refuse what must be refused before any body is read.
  static MHD_Result Begin(WebServer& w, MHD_Connection* conn, const char* method, Request& r) {
    if (r.tooLongLine) {
      Send(conn, MHD_HTTP_URI_TOO_LONG, "That address is too long.\n", false);
      return MHD_YES;
    }
    Head h;
    MHD_get_connection_values(conn, MHD_HEADER_KIND, &OnHeader, &h);
    if (h.hosts != 1 || !HostAllowed(h.host, w.port_)) {
      // A name other than an address may point here through DNS rebinding: answer nothing of
      // the page to it.
      Send(conn, MHD_HTTP_MISDIRECTED_REQUEST,
           "This page answers only at the tablet's own address.\n", false);
      return MHD_YES;
    }
    if (h.encoded) {
      Send(conn, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, w.page_.Render(kMsgEncoding, true));
      return MHD_YES;
    }
    if (!h.contentLength.empty()) {
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(h.contentLength.data(),
                                       h.contentLength.data() + h.contentLength.size(), n);
      if (ec != std::errc() || n > WebPage::kMaxBody) {
        Send(conn, MHD_HTTP_CONTENT_TOO_LARGE, w.page_.Render(kMsgTooLarge, true));
        return MHD_YES;
      }
    }
    r.post = std::string_view(method) == "POST";
    if (r.post) {
      if ((h.hasOrigin && !SameOrigin(h.host, h.origin.empty() ? "null" : h.origin, "")) ||
          (!h.hasOrigin && h.hasReferer && !SameOrigin(h.host, "", h.referer))) {
        Send(conn, MHD_HTTP_FORBIDDEN, w.page_.Render(kMsgOtherSite, true));
        return MHD_YES;
      }
      // Urlencoded and multipart forms; any other body carries no fields.
      r.form = MHD_create_post_processor(conn, 4096, &OnFormData, &r);
    }
    return MHD_YES;
  }
};

base::Result<std::unique_ptr<WebServer>> WebServer::Start(WebPage& page, const std::string& host,
                                                          int port, WebNotes* notes) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // "localhost" (a development address) is the loopback address; other names are not looked up.
  const std::string address = base::EqualsIgnoreCase(host, "localhost") ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    return base::Error(fmt::format("listen {}: not an IPv4 address", host), base::Code::kIO);
  }
  std::unique_ptr<WebServer> w(new WebServer(page, notes));
  // One thread, event-driven, serves every connection: a slow client costs a few kilobytes, never
  // a worker.
  w->daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, static_cast<uint16_t>(port), nullptr,
      nullptr, &Callbacks::OnRequest, w.get(),                                    //
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),                   //
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(kMaxHead),          //
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kMaxConnections),        //
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(kMaxPerAddress),  //
      MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(absl::ToInt64Seconds(kIdleTime)),           //
      MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::OnRequestLine, w.get(),  //
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, w.get(),    //
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, w.get(),  //
      MHD_OPTION_END);
  if (!w->daemon_) {
    return base::Error(fmt::format("listen {}:{}: {}", host, port, std::strerror(errno)),
                       base::Code::kIO);
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(w->daemon_, MHD_DAEMON_INFO_BIND_PORT);
  w->port_ = info ? info->port : port;
  w->watchdog_ = std::thread([p = w.get()] { p->Watch(); });
  return w;
}

void WebServer::Watch() {
  absl::MutexLock lock(&mu_);
  while (!stopping_) {
    mu_.AwaitWithTimeout(absl::Condition(&stopping_), absl::Milliseconds(250));
    const absl::Time now = absl::Now();
    for (auto& [conn, d] : deadlines_) {
      if (now < d.until) continue;
      // The server's thread sees the end of the stream and closes the connection itself.
      ::shutdown(d.fd, SHUT_RDWR);
      d.until = absl::InfiniteFuture();
    }
  }
}

WebServer::~WebServer() { Stop(); }

void WebServer::Stop() {
  {
    absl::MutexLock lock(&mu_);
    stopping_ = true;
  }
  if (watchdog_.joinable()) watchdog_.join();
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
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
