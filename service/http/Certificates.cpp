/*
 * Keeps a private certificate authority and a server certificate signed by it as PEM files in one
 * folder. ensureCertificates loads what is there, makes a new authority if its key or certificate
 * is missing or does not parse, then issues a server certificate unless the stored one still fits.
 * Both certificates start in newCert; issuer, extensions and signature follow in that order,
 * because the signature covers what was set before it.
 */
#include "http/Certificates.h"

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace trivane::service {

namespace fs = std::filesystem;

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(FILE* p) const { fclose(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using File = std::unique_ptr<FILE, Free>;

constexpr long kDay = 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("certificate set-up failed: ") + what);
}

// fopen creates files with mode 0666 less the umask: 077 leaves 0600 for a key, 022 leaves 0644
// for a certificate. The process-wide umask is restored before the check, so a throw cannot leave
// it changed.
File openFile(const fs::path& path, const char* mode, bool secret) {
    mode_t old = umask(secret ? 077 : 022);
    File f(fopen(path.c_str(), mode));
    umask(old);
    check(f != nullptr, "cannot open a certificate file");
    return f;
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Content that does not parse gives a null Key, which the caller treats as missing; a file that
// cannot be opened throws.
Key readKey(const fs::path& path) {
    File f = openFile(path, "r", true);
    return Key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

Cert readCert(const fs::path& path) {
    File f = openFile(path, "r", false);
    return Cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

void writeKey(const fs::path& path, EVP_PKEY* key) {
    File f = openFile(path, "w", true);
    check(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
}

void writeCerts(const fs::path& path, std::initializer_list<X509*> certs) {
    File f = openFile(path, "w", false);
    for (X509* c : certs)
        check(PEM_write_X509(f.get(), c) == 1, "write certificate");
}

// The context lets "hash" and "keyid:always" be worked out from the two certificates, so the
// subject's public key must already be set.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const std::string& commonName, long days) {
    Cert cert(X509_new());
    check(cert != nullptr, "allocate certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // A clear top bit keeps the serial positive within its 16 bytes: a first byte of 0xff becomes
    // 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back lets clients whose clocks run slightly slow accept a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Trivane service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

bool isIpAddress(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

std::string altNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) {
        if (!text.empty())
            text += ",";
        text += (isIpAddress(n) ? "IP:" : "DNS:") + n;
    }
    return text;
}

bool coversAll(X509* cert, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        int match = isIpAddress(n) ? X509_check_ip_asc(cert, n.c_str(), 0)
                                   : X509_check_host(cert, n.c_str(), 0, 0, nullptr);
        // The OpenSSL checks return 1 for a match, 0 for none and a negative number on error, so
        // an error also leads to a new certificate.
        if (match != 1)
            return false;
    }
    // A certificate made for 397 days is thus replaced at the first start after about 367.
    time_t soon = time(nullptr) + 30 * kDay;
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

} // namespace

CertificateFiles ensureCertificates(const std::string& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    fs::path dir(folder);
    fs::path caCert = dir / "ca.pem", caKeyFile = dir / "ca-key.pem";
    fs::path serverCert = dir / "server.pem", serverKeyFile = dir / "server-key.pem";

    Key caKey;
    Cert ca;
    if (fs::exists(caCert) && fs::exists(caKeyFile)) {
        caKey = readKey(caKeyFile);
        ca = readCert(caCert);
    }
    // Key and certificate are only useful as a pair, so losing either replaces both.
    if (!caKey || !ca) {
        caKey = newKey();
        ca = newCert(caKey.get(), "Trivane local CA", 3650);
        X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
        // A path length of 0 lets this authority sign server certificates but no further
        // authorities.
        addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's authority key identifier is copied from this one, so it must
        // exist before that certificate is built.
        addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");
        writeKey(caKeyFile, caKey.get());
        writeCerts(caCert, {ca.get()});
        // The old server certificate was signed by another key; without its file, the step below
        // issues a new one.
        fs::remove(serverCert);
    }

    Cert server;
    if (fs::exists(serverCert) && fs::exists(serverKeyFile))
        server = readCert(serverCert);
    // The null test comes first because the other two read the certificate. The last catches one
    // signed by a different authority.
    if (!server || !coversAll(server.get(), names) || X509_verify(server.get(), caKey.get()) != 1) {
        Key key = newKey();
        server = newCert(key.get(), names.empty() ? "localhost" : names.front(), 397);
        X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
        addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
        addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
        addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
        if (!names.empty())
            addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames(names));
        check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");
        writeKey(serverKeyFile, key.get());
        // The server's own certificate goes first, the order OpenSSL expects in a chain file.
        writeCerts(serverCert, {server.get(), ca.get()});
    }
    return {fs::absolute(caCert).string(), fs::absolute(serverCert).string(),
            fs::absolute(serverKeyFile).string()};
}

} // namespace trivane::service
