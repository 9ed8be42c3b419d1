// Fetching one feed over HTTP(S).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <absl/time/time.h>

#include "base/context.h"
#include "base/error.h"
#include "base/net_hooks.h"

namespace cal {

struct FetchOptions {
  // One request, with its redirects and its body, ends after this long.
  absl::Duration requestTimeout = absl::Seconds(40);
  // A longer body is cut here without error.
  size_t maxBody = size_t{32} << 20;
  int maxRedirects = 10;
  // When set, used instead of the process-wide hooks (base/net_hooks.h); tests use these.
  base::Resolver resolve;
  base::TLSConfigurer configureTLS;
};

// GETs `url` ("webcal://" in any case is fetched as "https://") and returns the body of a 200
// answer. Only http and https are spoken, also on every redirect, and each hop's host is
// resolved through the installed resolver override. Errors are short texts that never contain
// the link, which is a secret: "no internet (DNS lookup failed)", "timed out",
// "TLS certificate problem", "HTTP 404", or the transfer library's own text for the rest.
base::Result<std::string> fetch(const base::Context& ctx, const FetchOptions& options,
                                std::string_view url);

}  // namespace cal
