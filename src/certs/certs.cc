#include "certs/certs.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace certs {
namespace {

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
  AddPem(store, bundle);
  return store;
}

X509_STORE* Pool() {
  static X509_STORE* pool = [] {
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    return BuildPool(file ? file : X509_get_default_cert_file(),
                     dir ? dir : X509_get_default_cert_dir(), Bundle());
  }();
  return pool;
}

void ConfigureTLS(void* sslCtx) { SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), Pool()); }

}  // namespace certs
