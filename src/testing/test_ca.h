// A certificate authority made at test time with the openssl command: a CA, a server
// certificate it signed (for 127.0.0.1, localhost and feeds.almara.test) and a self-signed
// server certificate for the same names. Files live in the given folder.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_util {

struct TestCA {
  std::string caCert, serverCert, serverKey, selfCert, selfKey;
  bool ok = false;

  explicit TestCA(const std::string& dir) {
    caCert = dir + "/ca.pem";
    serverCert = dir + "/server.pem";
    serverKey = dir + "/server.key";
    selfCert = dir + "/self.pem";
    selfKey = dir + "/self.key";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:feeds.almara.test";
    std::string script =
        "cd '" + dir +
        "' && "
        "openssl req -x509" +
        key +
        " -keyout ca.key -out ca.pem -days 3 -subj '/CN=Almara Test CA'"
        " && openssl req" +
        key +
        " -keyout server.key -out server.csr -subj '/CN=localhost'"
        " && printf '" +
        names +
        "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n'"
        " > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 2 -extfile ext.cnf"
        " && openssl req -x509" +
        key +
        " -keyout self.key -out self.pem -days 2"
        " -subj '/CN=localhost' -addext '" +
        names + "'";
    ok = std::system(("(" + script + ") > /dev/null 2>&1").c_str()) == 0;
  }
};

}  // namespace testing_util
