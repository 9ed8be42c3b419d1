// Fetching one feed over HTTP(S).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/time.h>

#include "base/context.h"
#include "base/error.h"

namespace cal {

// Resolves a host name to numeric addresses ("192.0.2.1", "2001:db8::1"), best first. Fails
// with a kNetwork error when the name cannot be resolved, kTimeout when ctx expires first.
using Resolver = std::function<base::Result<std::vector<std::string>>(const std::string& host,
                                                                      const base::Context& ctx)>;

// Called with an OpenSSL SSL_CTX* before each TLS connection is made, to set its trust anchors.
using TLSConfigurer = std::function<void(void* sslCtx)>;

struct FetchOptions {
  // One request, with its redirects and its body, ends after this long.
  absl::Duration requestTimeout = absl::Seconds(40);
  // A longer body is cut here without error.
  size_t maxBody = size_t{32} << 20;
  int maxRedirects = 10;
  // The program's resolver override (dnsfix); empty: the system resolves names.
  Resolver resolve;
  // The program's trust store (certs); empty: the TLS library's default trust.
  TLSConfigurer configureTLS;
};

// GETs `url` ("webcal://" in any case is fetched as "https://") and returns the body of a 200
// answer. Only http and https are spoken, also on every redirect, and each hop's host is
// resolved through options.resolve when set. Errors are short texts that never contain
// the link, which is a secret: "no internet (DNS lookup failed)", "timed out",
// "TLS certificate problem", "HTTP 404", or the transfer library's own text for the rest.
base::Result<std::string> fetch(const base::Context& ctx, const FetchOptions& options,
                                std::string_view url);

}  // namespace cal
