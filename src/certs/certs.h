// The root certificate pool: the system's trusted roots (/etc/ssl/certs/ca-certificates.crt and
// the hashed folder /etc/ssl/certs, where they exist) plus Mozilla's root store carried inside
// the program, so feeds can be fetched over HTTPS also where the system has no certificate
// store. Server names and validity are checked as usual. OpenSSL's configuration file is never
// read (on a tablet it would be the system's, for another OpenSSL).
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

namespace certs {

// The built-in bundle: Mozilla's public root certificates as DER, one after another.
std::string_view Bundle();

// The process-wide pool, built on the first call (once, also when several threads call at the
// same time): the system roots (SSL_CERT_FILE and SSL_CERT_DIR replace their paths), then
// every certificate of the bundle. Never freed.
X509_STORE* Pool();

// A new store with the certificates of `systemFile` and the hashed folder `systemDir` (either
// may be empty or missing) and every certificate of `bundle`: DER certificates one after another
// (as Bundle() gives them; reading stops at the first that does not parse) or PEM text (blocks
// that are not certificates or do not parse are skipped). The caller frees it with X509_STORE_free.
X509_STORE* BuildPool(const std::string& systemFile, const std::string& systemDir,
                      std::string_view bundle);

// Makes a TLS connection verify servers against Pool(): called with the connection's OpenSSL
// SSL_CTX* before it is made (start-up hands it to the feed requests).
void ConfigureTLS(void* sslCtx);

}  // namespace certs
