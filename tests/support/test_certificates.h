// A throw-away certificate authority and a server certificate for 127.0.0.1
// and localhost, written as PEM files into a fresh temporary folder.
#pragma once

#include <string>

namespace testing_support {

struct TestCertificates {
    std::string folder;
    std::string caFile;   // the CA certificate clients trust
    std::string certFile; // server certificate
    std::string keyFile;  // server key
};

// Made once per process and reused.
const TestCertificates& testCertificates();

} // namespace testing_support
