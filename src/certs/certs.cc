#include "certs/certs.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace certs {
namespace {

// The tablet's own roots, where it has them: the bundle and hashed folder of Debian, Yocto and
// most other systems. Not OpenSSL's compiled-in defaults (/usr/lib/ssl/...), which name the
// build machine's layout, absent on a tablet.
constexpr char kSystemFile[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr char kSystemDir[] = "/etc/ssl/certs";

// OpenSSL would read the configuration file compiled into it (/usr/lib/ssl/openssl.cnf) on its
// first use, from curl or from us; on a tablet that file belongs to the system's own, older
// OpenSSL and may load modules or settings this one does not know. Marking the configuration
// as done before main means it is never read, whatever OPENSSL_CONF says.
[[maybe_unused]] const int kNoOpenSSLConfig = [] {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return 0;
}();

// Adds each certificate block of a PEM text; other blocks and broken certificates are skipped.
void AddPem(X509_STORE* store, std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  size_t pos = 0;
  while ((pos = pem.find(kBegin, pos)) != std::string_view::npos) {
    size_t end = pem.find(kEnd, pos);
    if (end == std::string_view::npos) break;
    end += kEnd.size();
    std::string_view block = pem.substr(pos, end - pos);
    pos = end;
    BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (!bio) continue;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert) {
      X509_STORE_add_cert(store, cert);  // a repeat of a system root is refused harmlessly
      X509_free(cert);
    }
  }
  ERR_clear_error();
}

// Adds DER certificates laid one after another; stops at the first that does not parse.
void AddDer(X509_STORE* store, std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const auto* end = p + der.size();
  while (p < end) {
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(end - p));
    if (!cert) break;
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  ERR_clear_error();
}

}  // namespace

X509_STORE* BuildPool(const std::string& systemFile, const std::string& systemDir,
                      std::string_view bundle) {
  X509_STORE* store = X509_STORE_new();
  if (!systemFile.empty() && ::access(systemFile.c_str(), R_OK) == 0) {
    X509_STORE_load_file(store, systemFile.c_str());
  }
  if (!systemDir.empty() && ::access(systemDir.c_str(), R_OK) == 0) {
    X509_STORE_load_path(store, systemDir.c_str());
  }
  ERR_clear_error();
  // A DER certificate starts with a SEQUENCE tag; PEM text never does.
  if (!bundle.empty() && static_cast<unsigned char>(bundle[0]) == 0x30) {
    AddDer(store, bundle);
  } else {
    AddPem(store, bundle);
  }
  return store;
}

X509_STORE* Pool() {
  static X509_STORE* pool = [] {
    // SSL_CERT_FILE and SSL_CERT_DIR, as OpenSSL names them, replace the system's.
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    return BuildPool(file ? file : kSystemFile, dir ? dir : kSystemDir, Bundle());
  }();
  return pool;
}

void ConfigureTLS(void* sslCtx) { SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), Pool()); }

}  // namespace certs
