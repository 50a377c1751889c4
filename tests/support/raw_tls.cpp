/*
 * Sends hand-made bytes to a server on loopback, over TLS or plain TCP, and returns what comes
 * back until the reading ends. Both exchanges get their socket from one connecting helper, own it
 * from then on and close it themselves. Failures raise no exception here: they show up as an empty
 * or shorter answer.
 */
#include "support/raw_tls.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace servicetest {

namespace {

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A server that neither answers nor closes fails the test instead of hanging it.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string tlsExchange(int port, const std::string& caFile, const std::string& bytes, bool hangUp) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context || SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1)
        return {};
    // With this mode a certificate that does not chain to caFile makes SSL_connect fail.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    std::string answer;
    // The expected address must be set before SSL_connect, since the certificate is matched
    // against it during the handshake.
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1 &&
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1") == 1 &&
        SSL_connect(ssl.get()) == 1) {
        // Empty bytes skip the write, so 0 == 0 still leads to the reading; a failed write leaves
        // 0 against a larger size and skips it.
        size_t written = 0;
        if (!bytes.empty() && SSL_write_ex(ssl.get(), bytes.data(), bytes.size(), &written) != 1)
            written = 0;
        if (hangUp) {
            // Closing with the server's unread bytes in our buffer would reset the connection,
            // and a reset can drop what the server has not read yet: wait for its close instead.
            SSL_shutdown(ssl.get());
            ::shutdown(fd, SHUT_WR);
        }
        if (written == bytes.size()) {
            char buffer[16384];
            size_t got = 0;
            while (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) == 1)
                answer.append(buffer, got);
        }
    }
    ::close(fd);
    return answer;
}

std::string plainExchange(int port, const std::string& bytes) {
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    std::string answer;
    // A short or failed send skips the reading. MSG_NOSIGNAL turns a closed peer into an error
    // return instead of SIGPIPE.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer;
}

} // namespace servicetest
