// Feed requests with libcurl. Redirects are followed here rather than by curl, so that every
// hop is checked for its scheme and resolved through the program's own resolver.

#include "cal/fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/ascii.h"

namespace cal {
namespace {

constexpr const char* kUserAgent = "Corvane-Almara/1.0";

// State shared by the write and progress callbacks of one transfer; max caps the body size.
struct Transfer {
  const base::Context* ctx;
  std::string body;
  size_t max = 0;
  bool truncated = false;
};

// curl's write callback. With max 10, 8 bytes held and a 5-byte chunk, only 2 are appended and 0
// is returned, which makes curl end with CURLE_WRITE_ERROR; fetch accepts that error when
// truncated is set.
size_t OnData(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  size_t room = t->max - t->body.size();
  if (len > room) {
    t->body.append(data, room);
    t->truncated = true;
    return 0;  // stops the transfer; the cut body is the result
  }
  t->body.append(data, len);
  return len;
}

// Returning nonzero aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which shortNetErr reports
// as a timeout.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

// curl passes the TLS library's context; user is the configurer from the options, which outlives
// the transfer.
CURLcode OnSslContext(CURL*, void* sslCtx, void* user) {
  (*static_cast<const TLSConfigurer*>(user))(sslCtx);
  return CURLE_OK;
}

base::Error TimedOut() { return base::Error("timed out", base::Code::kTimeout); }

// The short text a user sees for a failed transfer. curl's own texts never hold the link.
base::Error shortNetErr(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return base::Error("no internet (DNS lookup failed)", base::Code::kNetwork);
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // the caller's context expired or was cancelled
      return TimedOut();
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return base::Error("TLS certificate problem", base::Code::kNetwork);
    default: return base::Error(curl_easy_strerror(rc), base::Code::kNetwork);
  }
}

// Literal IPv4 or IPv6 addresses skip the resolver.
bool IsAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

struct Target {
  std::string scheme, host, port;
};

base::Result<Target> ParseTarget(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the scheme check below reports the
  // unsupported protocol instead of a parse error.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
    return base::Error(fmt::format("invalid link ({})", curl_url_strerror(rc)),
                       base::Code::kInvalid);
  }
  CurlText scheme, host, port;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0);
  const std::string s = base::AsciiStrToLower(scheme.p ? scheme.p : "");
  if (s != "http" && s != "https") {
    return base::Error(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL), base::Code::kInvalid);
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PORT, &port.p, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return base::Error("invalid link (no host)", base::Code::kInvalid);
  }
  return Target{s, host.p, port.p};
}

// Runs curl_global_init once per process, however many threads call fetch.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

base::Result<std::string> fetch(const base::Context& ctx, const FetchOptions& options,
                                std::string_view link) {
  GlobalInit();
  std::string url(base::StripAsciiWhitespace(link));
  if (base::StartsWithIgnoreCase(url, "webcal://")) url = "https://" + url.substr(9);

  const Resolver& resolve = options.resolve;
  const TLSConfigurer& tls = options.configureTLS;
  // One deadline for all hops: the earlier of the request timeout and the caller's deadline; each
  // hop gets only what is left.
  const absl::Time deadline = std::min(absl::Now() + options.requestTimeout, ctx.Deadline());

  // Each pass is one request; a redirect sets url and loops, so every hop is parsed and
  // scheme-checked again.
  for (int hop = 0;; ++hop) {
    base::Result<Target> target = ParseTarget(url);
    if (!target) return target.error();
    absl::Duration left = deadline - absl::Now();
    if (ctx.Done() || left <= absl::ZeroDuration()) return TimedOut();

    std::unique_ptr<curl_slist, ListDeleter> pinned;
    std::string host = target->host;
    // curl gives an IPv6 host in brackets; they are removed for the address test and the resolver.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    if (resolve && !IsAddress(host)) {
      base::Context hopCtx = base::Context::WithTimeout(ctx, left);
      base::Result<std::vector<std::string>> addrs = resolve(host, hopCtx);
      if (!addrs || addrs->empty()) {
        // A resolver that ran out of time reports a timeout; any other failure or an empty answer
        // reads as a DNS failure.
        if (hopCtx.Done() || (!addrs && addrs.error().Is(base::Code::kTimeout))) return TimedOut();
        return base::Error("no internet (DNS lookup failed)", base::Code::kNetwork);
      }
      // The entry is "host:port:" followed by the comma-separated addresses, IPv6 ones in
      // brackets.
      std::string entry = fmt::format("{}:{}:", host, target->port);
      for (size_t i = 0; i < addrs->size(); ++i) {
        const std::string& a = (*addrs)[i];
        if (i) entry += ',';
        entry += a.find(':') != std::string::npos ? "[" + a + "]" : a;
      }
      // CURLOPT_RESOLVE makes curl connect to these addresses instead of resolving the name
      // itself.
      pinned.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    Transfer t{&ctx, {}, options.maxBody, false};
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) return base::Error("out of memory", base::Code::kUnknown);
    // A header with an empty value removes curl's default Accept header.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
    // At least 1 ms, because a timeout of 0 means none in curl.
    long ms = std::max<long>(1, static_cast<long>(absl::ToInt64Milliseconds(left)));
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loop, not by curl.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // An empty proxy turns off proxies, including those named in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // No signals, so timeouts work in threaded programs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Enables the progress callback, which checks the caller's context.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (pinned) curl_easy_setopt(c, CURLOPT_RESOLVE, pinned.get());
    if (tls) {
      // The configurer supplies the trust anchors; loading the library's default bundle
      // first would only be thrown away.
      curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
      // Passes the address of the options' configurer, valid until curl_easy_perform returns.
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls);
    }
    CURLcode rc = curl_easy_perform(c);
    // A write error caused by the size cap still yields the cut body.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.truncated)) {
      return shortNetErr(rc);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    // curl reports the redirect target even with following turned off.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && next) {
      // hop counts the redirects already followed: with maxRedirects 10, hops 0 to 9 follow and
      // the redirect at hop 10 fails.
      if (hop >= options.maxRedirects) {
        return base::Error(fmt::format("stopped after {} redirects", options.maxRedirects),
                           base::Code::kNetwork);
      }
      url = next;
      continue;
    }
    // Any other status, including a redirect without a target, is an error.
    if (status != 200) {
      return base::Error(fmt::format("HTTP {}", status), base::Code::kNetwork);
    }
    return std::move(t.body);
  }
}

}  // namespace cal
