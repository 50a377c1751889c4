// Process-wide TLS and libcurl settings of the core. Verification is always on;
// a private service is trusted by naming its CA file, never by turning it off.
#pragma once

#include <string>

namespace Moravel {

// Extra CA certificates to trust (a PEM file). When never set, $SSL_CERT_FILE is
// honoured; when neither is given, the system's store is used.
void setCaFile(const std::string& path);
std::string caFile();

// curl_global_init, exactly once per process; every libcurl user calls it first.
void ensureCurlGlobalInit();

// Sets peer and host verification on and the CA file when one is configured,
// on a libcurl easy handle.
void applyTlsOptions(void* curlHandle);

} // namespace Moravel
