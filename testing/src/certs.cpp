#include "kwel/testing/certs.hpp"

#include <stdexcept>

#include "kwel/testing/process.hpp"

namespace kwel::testing {

TestCert make_test_cert(const std::string& dir, const std::string& common_name) {
  TestCert cert{dir + "/cert.pem", dir + "/key.pem"};
  // An EC key: much quicker to make than RSA, and every TLS stack here speaks it.
  RunResult made = run_program(
      "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-noenc", "-days", "2", "-subj", "/CN=" + common_name, "-addext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", cert.key_file, "-out",
                  cert.cert_file});
  if (made.exit_code != 0)
    throw std::runtime_error("openssl could not make a test certificate: " + made.err);
  return cert;
}

}  // namespace kwel::testing
