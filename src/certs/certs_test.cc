#include "certs/certs.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace certs {
namespace {

// Common names of the certificates held directly in a store.
std::vector<std::string> Names(X509_STORE* store) {
  std::vector<std::string> out;
  STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objs); ++i) {
    X509* c = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objs, i));
    if (!c) continue;
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(c), NID_commonName, cn, sizeof cn);
    out.push_back(cn);
  }
  return out;
}

bool Has(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// Whether `certFile` verifies against `store` as a TLS server certificate.
bool Verifies(X509_STORE* store, const std::string& certFile) {
  auto pem = base::ReadFile(certFile);
  if (!pem) return false;
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
  bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_free(cert);
  return ok;
}

TEST(Certs, BundleHoldsThePublicRoots) {
  X509_STORE* store = BuildPool("", "", Bundle());
  std::vector<std::string> names = Names(store);
  EXPECT_GT(names.size(), 100u);
  for (const char* root : {"ISRG Root X1", "ISRG Root X2", "GTS Root R1", "Amazon Root CA 1",
                           "DigiCert Global Root G2", "USERTrust RSA Certification Authority"}) {
    EXPECT_TRUE(Has(names, root)) << root;
  }
  X509_STORE_free(store);
}

TEST(Certs, SystemRootsJoinTheBundle) {
  testing_util::TempDir dir;
  testing_util::TestCA ca(dir.Path());
  ASSERT_TRUE(ca.ok) << "openssl could not make the test CA";
  // No system store at all: only the bundle, which does not know the test CA.
  X509_STORE* bare = BuildPool(dir / "missing.pem", dir / "missing", Bundle());
  EXPECT_FALSE(Verifies(bare, ca.serverCert));
  X509_STORE_free(bare);
  // The CA in the system store: accepted; a self-signed server never is.
  X509_STORE* withSystem = BuildPool(ca.caCert, "", Bundle());
  EXPECT_TRUE(Verifies(withSystem, ca.serverCert));
  EXPECT_FALSE(Verifies(withSystem, ca.selfCert));
  EXPECT_TRUE(Has(Names(withSystem), "ISRG Root X1"));
  X509_STORE_free(withSystem);
  // Junk between and inside blocks is skipped.
  std::string junk =
      "# comment\n-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"
      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  X509_STORE* mixed = BuildPool("", "", junk + *base::ReadFile(ca.caCert));
  EXPECT_EQ(Names(mixed), std::vector<std::string>{"Almara Test CA"});
  X509_STORE_free(mixed);
  // DER, as the built-in bundle is kept: certificates up to the first broken one.
  std::string pem = *base::ReadFile(ca.caCert);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* caCert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(caCert, nullptr);
  unsigned char* der = nullptr;
  int len = i2d_X509(caCert, &der);
  X509_free(caCert);
  ASSERT_GT(len, 0);
  std::string one(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  X509_STORE* fromDer = BuildPool("", "", one + std::string("\x30\x03junk", 6) + one);
  EXPECT_EQ(Names(fromDer), std::vector<std::string>{"Almara Test CA"});
  X509_STORE_free(fromDer);
}

TEST(Certs, PoolIsBuiltOnceAndGivenToConnections) {
  X509_STORE* a = Pool();
  EXPECT_EQ(a, Pool());
  EXPECT_GT(Names(a).size(), 100u);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  ConfigureTLS(ctx);
  EXPECT_EQ(SSL_CTX_get_cert_store(ctx), a);
  SSL_CTX_free(ctx);
}

// The configuration file OpenSSL would read (OPENSSL_CONF, else the one compiled into it) is
// ignored even when set before OpenSSL's first use: on a tablet it belongs to another OpenSSL.
TEST(Certs, OpenSSLConfigurationIsNeverRead) {
  testing_util::TempDir dir;
  const std::string conf = dir / "openssl.cnf";
  ASSERT_TRUE(base::WriteFile(conf,
                              "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                              "system_default = tls\n[tls]\nMinProtocol = TLSv1.3\n")
                  .has_value());
  ::setenv("OPENSSL_CONF", conf.c_str(), 1);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ::unsetenv("OPENSSL_CONF");
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(SSL_CTX_get_min_proto_version(ctx), TLS1_3_VERSION);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace certs
