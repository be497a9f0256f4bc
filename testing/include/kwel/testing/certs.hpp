// Certificates made at test time, for the HTTPS side of tests.
#pragma once

#include <string>

namespace kwel::testing {

struct TestCert {
  std::string cert_file, key_file;
};

// A fresh self-signed certificate and its unencrypted key, PEM files in dir. It names
// common_name as its subject and is valid for DNS:localhost and IP:127.0.0.1; a client
// trusts it only when told to (the certificate is its own root). Throws on failure.
TestCert make_test_cert(const std::string& dir, const std::string& common_name = "localhost");

}  // namespace kwel::testing
