// The service's own certificate authority and server certificate, made on first start.
#pragma once

#include <string>
#include <vector>

namespace trivane::service {

struct CertificateFiles {
    std::string caFile;        // what clients trust
    std::string serverChain;   // server certificate followed by the CA certificate
    std::string serverKeyFile; // readable by the owner only
};

// Creates <folder>/ca.pem and the server certificate when missing, and renews the server
// certificate when it lacks one of `names` (DNS names or IP addresses) or is about to expire.
CertificateFiles ensureCertificates(const std::string& folder, const std::vector<std::string>& names);

} // namespace trivane::service
