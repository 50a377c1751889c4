/*
 * Builds a small certificate chain with OpenSSL on first use: a self-signed CA, then a server
 * certificate signed by the CA's key. Both certificates and the server key go to PEM files whose
 * paths callers share; the CA's key stays in memory and is freed, so nothing more can be issued
 * from it.
 */
#include "support/test_certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {

EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot make a key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed CA; otherwise the result is a server certificate that cannot
// sign others.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starts an hour in the past, so a slightly slow clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (!issuer) {
        addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host they connect to against these entries, so the IP needs its own.
        addExtension(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    // Must come last, since the signature covers every field and extension set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// Writes whichever of cert and key is not null; the key goes out unencrypted, so it loads without
// a passphrase.
void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    if (cert)
        PEM_write_X509(file, cert);
    if (key)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

TestCertificates make() {
    TestCertificates result;
    std::string pattern = (std::filesystem::temp_directory_path() / "trivane-certs-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    result.folder = pattern;
    result.caFile = result.folder + "/ca.pem";
    result.certFile = result.folder + "/server.pem";
    result.keyFile = result.folder + "/server-key.pem";

    EVP_PKEY* caKey = makeKey();
    X509* ca = makeCertificate(caKey, "Test CA", nullptr, nullptr, 1);
    EVP_PKEY* serverKey = makeKey();
    X509* server = makeCertificate(serverKey, "127.0.0.1", ca, caKey, 2);
    writePem(result.caFile, ca, nullptr);
    writePem(result.certFile, server, nullptr);
    writePem(result.keyFile, nullptr, serverKey);
    X509_free(server);
    EVP_PKEY_free(serverKey);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return result;
}

} // namespace

const TestCertificates& testCertificates() {
    // Initialised once even with concurrent callers; if make() throws, the next call tries again.
    static const TestCertificates certificates = make();
    return certificates;
}

} // namespace testing_support
