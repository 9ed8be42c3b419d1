// Process-wide network settings that start-up installs once and every HTTP request honours:
// the name resolver override and the TLS trust configuration. The modules that provide them
// (dnsfix, certs) and the one that uses them (cal's fetch) do not know each other.
//
// Thread-safety: setters are meant for start-up, before any request; getters may be called from
// any thread at any time and return a copy.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace base {

// Resolves a host name to numeric addresses ("192.0.2.1", "2001:db8::1"), best first. Fails
// with a kNetwork error when the name cannot be resolved, kTimeout when ctx expires first.
using Resolver =
    std::function<Result<std::vector<std::string>>(const std::string& host, const Context& ctx)>;

// Called with an OpenSSL SSL_CTX* before each TLS connection is made, to set its trust anchors.
using TLSConfigurer = std::function<void(void* sslCtx)>;

void SetResolver(Resolver r);
Resolver CurrentResolver();  // empty when no override is installed

void SetTLSConfigurer(TLSConfigurer c);
TLSConfigurer CurrentTLSConfigurer();  // empty when the library's defaults apply

}  // namespace base
