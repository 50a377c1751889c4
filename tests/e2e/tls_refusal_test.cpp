// The client trusts the service's CA and only for the service's own names: a certificate from
// another CA, or one of the right CA for another host name, ends the connection before a byte of
// a request (with the device's credentials) is sent.
#include "support/harness.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

// Answers TLS on a loopback port with the given certificate chain and key and counts how the
// handshakes ended; it never answers a request, it only keeps what came.
class TlsListener {
public:
    TlsListener(const std::string& chainFile, const std::string& keyFile) {
        // A client that hung up must not end this process when the listener writes its alert.
        std::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(context_, chainFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load " + chainFile);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~TlsListener() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }

    int port() const { return port_; }
    int completed() const { return completed_; }
    int refused() const { return refused_; }
    int requestBytes() const { return requestBytes_; }

private:
    void run() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            timeval limit{10, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* tls = SSL_new(context_);
            SSL_set_fd(tls, connection);
            if (SSL_accept(tls) == 1) {
                ++completed_;
                char buffer[4096];
                const int n = SSL_read(tls, buffer, sizeof buffer);
                requestBytes_ += n > 0 ? n : 0;
                SSL_shutdown(tls);
            } else {
                ++refused_;
            }
            ERR_clear_error();
            SSL_free(tls);
            ::close(connection);
        }
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> completed_{0}, refused_{0}, requestBytes_{0};
};

// A server certificate for `names` ("DNS:other.example") signed by the CA whose files lie in
// `caFolder` (ca.pem, ca-key.pem); written with its key into `into` as chain.pem and key.pem.
void writeCertificateFor(const std::string& names, const fs::path& caFolder, const fs::path& into) {
    FILE* in = std::fopen((caFolder / "ca.pem").c_str(), "r");
    ASSERT_NE(in, nullptr);
    X509* ca = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    in = std::fopen((caFolder / "ca-key.pem").c_str(), "r");
    ASSERT_NE(in, nullptr);
    EVP_PKEY* caKey = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    ASSERT_TRUE(ca && caKey);

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 77);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("other.example"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    X509V3_set_ctx(&extensions, ca, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:FALSE"}, std::pair{NID_ext_key_usage, "serverAuth"},
          std::pair{NID_subject_alt_name, names.c_str()}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(cert, caKey, EVP_sha256());

    FILE* out = std::fopen((into / "chain.pem").c_str(), "w");
    PEM_write_X509(out, cert);
    PEM_write_X509(out, ca);
    std::fclose(out);
    out = std::fopen((into / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(ca);
    EVP_PKEY_free(caKey);
}

} // namespace

TEST(TlsRefusal, OnlyTheServiceCertificateForItsOwnNameIsAccepted) {
    TempFolder folder;
    Service service;
    const fs::path serviceTls = fs::path(service.caFile).parent_path();
    writeCertificateFor("DNS:other.example", serviceTls, folder.path);
    const auto& foreign = testing_support::testCertificates(); // another CA, for 127.0.0.1

    struct Case {
        const char* name;
        std::string chain, key;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the service's own certificate", (serviceTls / "server.pem").string(),
         (serviceTls / "server-key.pem").string(), true},
        {"another CA's certificate for 127.0.0.1", foreign.certFile, foreign.keyFile, false},
        {"the service CA's certificate for another name", (folder.path / "chain.pem").string(),
         (folder.path / "key.pem").string(), false},
    };
    for (const Case& c : cases) {
        TlsListener listener(c.chain, c.key);
        Client client(service, folder.path / c.name);
        // The same client, trusting the service's CA, sent to the listener instead.
        writeFile(client.home() / "trivane" / "cli.conf",
                  "server = 127.0.0.1:" + std::to_string(listener.port()) + "\nca-file = " + service.caFile +
                      "\nlocal-ports = 0\n");
        const auto out = client.run({"receive", "123456", "--to", (folder.path / "in").string()}, 90s);
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_NE(out.errors.find("cannot reach the service"), std::string::npos)
            << c.name << ": " << out.errors;
        // The client may finish a handshake before it checks the name; what counts is that it
        // then sends nothing.
        EXPECT_GT(listener.completed() + listener.refused(), 0) << c.name << ": the client never connected";
        if (c.accepted)
            EXPECT_GT(listener.requestBytes(), 0) << c.name;
        else
            EXPECT_EQ(listener.requestBytes(), 0) << c.name;
    }
}
