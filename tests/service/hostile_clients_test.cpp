// Clients that attack or abandon the service: after each one the service is still running and
// answers an honest request.
#include "support/eventually.h"
#include "support/raw_tls.h"
#include "support/service_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A TLS connection kept open between writes, for clients that trickle bytes or leave mid-request.
class TlsConnection {
public:
    // Connects and completes the TLS handshake while the socket still blocks. A failure isn't
    // thrown but kept in connected_, so a test asserts connected() before it writes.
    TlsConnection(int port, const std::string& caFile) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr);
        // With peer verification on, the handshake fails unless the service's certificate chains
        // to caFile.
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ssl_ = SSL_new(context_);
        // The order matters and the chain stops at the first failure: TCP first, then the socket
        // is given to OpenSSL, then the expected address is set. That address must be in place
        // before SSL_connect, because the certificate is checked during the handshake.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     SSL_set_fd(ssl_, fd_) == 1 &&
                     X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1") == 1 &&
                     SSL_connect(ssl_) == 1;
        // Reads below must not block on TLS records that carry no data (session tickets).
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    // close() comes first because its close_notify still needs ssl_. It also has to close the
    // descriptor, since SSL_free leaves a socket passed in with SSL_set_fd open.
    ~TlsConnection() {
        close();
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }

    bool connected() const { return connected_; }

    // Returns true once OpenSSL has taken all the bytes, which doesn't mean that the service has
    // read them. An empty string sends nothing and succeeds.
    bool write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            size_t written = 0;
            // done moves only after success, so a retry passes the same pointer and length, as
            // OpenSSL requires after a write that had to wait.
            if (SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &written) == 1) {
                done += written;
                continue;
            }
            if (SSL_get_error(ssl_, 0) != SSL_ERROR_WANT_WRITE)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
        return true;
    }

    // Whether the service ends the connection within `wait`; what it sent before goes to `received`.
    bool closedByServiceWithin(Clock::duration wait) {
        // The deadline is fixed once, so data arriving from the service can't stretch the wait.
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The wait is at least 1 ms. A remainder under a millisecond rounds down to 0 and
            // would spin, and a negative one, if the deadline has just passed, would make poll()
            // wait without limit.
            if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0)
                continue;
            char buffer[4096];
            size_t got = 0;
            if (SSL_read_ex(ssl_, buffer, sizeof buffer, &got) != 1) {
                const int reason = SSL_get_error(ssl_, 0);
                // WANT_READ means that a record without application data was handled, or that one
                // is still incomplete. Any other reason counts as closed, be it a close_notify, a
                // reset or a bare end of stream.
                if (reason != SSL_ERROR_WANT_READ)
                    return true;
            }
            // After WANT_READ got is still 0, so nothing is appended.
            received.append(buffer, got);
        }
        return false;
    }

    // The client leaves: close_notify, then the socket is closed.
    void close() {
        // A test may close early and the destructor calls this again; fd_ at -1 turns the second
        // call into a no-op and keeps a reused descriptor number from being closed.
        if (fd_ < 0)
            return;
        // OpenSSL allows a shutdown only after a completed handshake. The single call sends
        // close_notify and doesn't wait for the service's own.
        if (connected_)
            SSL_shutdown(ssl_);
        ::close(fd_);
        fd_ = -1;
    }

    // Grows over all calls of closedByServiceWithin() and is never cleared, so an answer read
    // during an early check can still be examined later.
    std::string received;

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    // Says that the handshake succeeded, not that the connection is still up: close() leaves it
    // true.
    bool connected_ = false;
};

// The service's connections on `port` whose client has closed while the service still holds them.
int abandonedConnections(int port) {
    int count = 0;
    // A listener on an IPv6 socket that also takes IPv4 lists its clients in tcp6, so both tables
    // are read. A table that can't be opened adds nothing.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // Skips the column headings.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            // The port follows the last colon in hexadecimal: "0100007F:1F90" is port 8080.
            if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
                state == "08") // CLOSE_WAIT
                ++count;
        }
    }
    return count;
}

using testing_support::eventually;

// Registering a device needs no earlier state, so this works after any test. Its checks are
// EXPECTs: a failure is reported and the calling loop goes on to its next case.
void expectHonestRequestAnswered(const ServiceProcess& service) {
    Json::Value description;
    description["profile_name"] = "honest";
    auto created = service.api("device/create", description);
    EXPECT_EQ(created.status, 200);
    EXPECT_FALSE(created.json()["device_id"].asString().empty());
}

Json::Value oneFile(uint64_t size = 1) {
    Json::Value files;
    files.append(fileEntry("a.txt", size));
    return files;
}

// An async key declares 1000 bytes, so a test that uploads to it must name oneFile(1000) in its
// state request. Timeout and secure are left out and fall to the service's defaults.
std::string createKey(const ServiceProcess& service, const Device& owner, bool async = false) {
    Json::Value body;
    body["file"] = oneFile(async ? 1000 : 1);
    body["async"] = async;
    return service.api("key/create", body, owner.token).json()["key"].asString();
}

// A device whose registration body is sent exactly as given.
Device deviceFromRawDescription(const ServiceProcess& service, const std::string& body) {
    // The body goes out as a plain string instead of through Json::Value, so malformed UTF-8
    // reaches the service byte for byte.
    auto created = service
                       .request("POST", service.url("/api/v1/device/create"), body,
                                {"Content-Type: application/json", std::string("Moravel-Key: ") + kApiKey})
                       .json();
    Device d{created["device_id"].asString(), created["password"].asString(), {}};
    // The id and password from the registration are exchanged here for the bearer token that later
    // calls use.
    auto auth = service.request("POST", service.url("/api/v1/auth/device"), "",
                                {std::string("Moravel-Key: ") + kApiKey, basicAuth(d)});
    d.token = auth.json()["access_token"].asString();
    EXPECT_FALSE(d.token.empty()) << body;
    return d;
}

// Each line in headers must bring its own CRLF; the one added here is the blank line that ends the
// head. Without it the service would go on waiting for more header fields.
std::string requestHead(const std::string& method, const std::string& path, const std::string& headers) {
    return method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
}

} // namespace

// One address may hold only its share of the connections; others are still served.
TEST(ServiceHostileClients, OneAddressHoldsOnlyItsShareOfConnections) {
    ServiceProcess service({"--connections-per-address", "2"});
    auto connectFrom = [&](const char* source) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(service.port()));
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        // This succeeds even past the limit, because the kernel completes the connection before
        // the service accepts it. A refusal therefore shows only as a close afterwards.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return fd;
    };
    // Readable with nothing to read means closed: recv gives 0 at end of stream and -1 after a
    // reset. No handshake is started, so a connection that is kept stays silent and costs the full
    // three seconds.
    auto closedSoon = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 3000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    };
    const int first = connectFrom("127.0.0.5"), second = connectFrom("127.0.0.5");
    const int third = connectFrom("127.0.0.5");
    EXPECT_TRUE(closedSoon(third));
    EXPECT_FALSE(closedSoon(first));
    EXPECT_EQ(service.apiFrom("127.0.0.6", "device/create", Json::objectValue, "").status, 200);
    // A place given back is free again.
    ::close(first);
    // The service may notice the close a little later, so the attempt is repeated. Each attempt
    // closes its own socket, so a refused one can't occupy the place that the next one needs.
    EXPECT_TRUE(testing_support::eventually([&] {
        const int again = connectFrom("127.0.0.5");
        const bool kept = !closedSoon(again);
        ::close(again);
        return kept;
    }));
    for (int fd : {second, third})
        ::close(fd);
}

TEST(ServiceHostileClients, AnOverlongChunkTrailerEndsOnlyItsOwnConnection) {
    ServiceProcess service;
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // The first two cases send a valid chunk and the closing 0 chunk first, so the parser is
    // already in the trailer when the excess arrives. The third puts it in a chunk extension,
    // after the semicolon.
    const std::string cases[] = {
        // One trailer field past what the HTTP library can store.
        requestHead("POST", "/api/v1/device/create", chunked) +
            "2\r\n{}\r\n0\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
        // Many small trailer fields, and a chunk line that never ends.
        requestHead("POST", "/api/v1/device/create", chunked) + "2\r\n{}\r\n0\r\n" +
            [] {
                // No field is longer than 10 bytes, but the 5000 together come to 48,890, so a
                // limit on single fields alone would not catch them.
                std::string fields;
                for (int i = 0; i < 5000; ++i)
                    fields += "X" + std::to_string(i) + ": v\r\n";
                return fields;
            }() +
            "\r\n",
        requestHead("POST", "/api/v1/device/create", chunked) + "1;" + std::string(70000, 'e'),
    };
    for (const auto& request : cases) {
        // The answer is ignored on purpose: a refusal and a plain close are both fine, as long as
        // the next request is served.
        tlsExchange(service.port(), service.caFile(), request);
        expectHonestRequestAnswered(service);
    }
}

TEST(ServiceHostileClients, NumbersOutOfRangeInAKeyRequestAreRefused) {
    ServiceProcess service;
    Device device = service.newDevice();
    const char* members[] = {"timeout", "async", "secure"};
    // The first is the largest unsigned 64-bit number and 1e19 also exceeds the signed maximum of
    // about 9.2e18, so a careless conversion would overflow. The others have the wrong sign and
    // size, the wrong type, or a fraction.
    const char* values[] = {"18446744073709551615", "1e19", "-1e30", "\"1\"", "[1]", "1.5"};
    for (const char* member : members) {
        for (const char* value : values) {
            // Joined as text so that each value arrives exactly as spelled, without a JSON writer
            // reshaping the number.
            const std::string body =
                std::string("{\"file\":[{\"name\":\"a\",\"size\":1}],\"") + member + "\":" + value + "}";
            auto r =
                service.request("POST", service.url("/api/v1/key/create"), body,
                                {"Content-Type: application/json", std::string("Moravel-Key: ") + kApiKey,
                                 "Authorization: Bearer " + device.token});
            EXPECT_EQ(r.status, 400) << member << " = " << value << ": " << r.body;
        }
    }
    // The same three members with sensible values pass, so the refusals above come from the values
    // and not from the members.
    Json::Value honest;
    honest["file"] = oneFile();
    honest["timeout"] = 600;
    honest["async"] = false;
    honest["secure"] = 1;
    EXPECT_EQ(service.api("key/create", honest, device.token).status, 200);
    expectHonestRequestAnswered(service);
}

TEST(ServiceHostileClients, AStoredUploadTrickledInIsDroppedAfterTheIdleTime) {
    ServiceProcess service({"--idle-timeout", "2"});
    Device sender = service.newDevice();
    const std::string key = createKey(service, sender, true);
    auto reply = service.state(sender, true, fileStateBody(key, "transfer", oneFile(1000))).json();
    const std::string url = reply["file"][0]["url"].asString();
    const std::string path = url.substr(url.find('/', url.find("//") + 2));

    TlsConnection client(service.port(), service.caFile());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(requestHead("PUT", path, "Content-Length: 1000\r\n")));
    // A byte every quarter second keeps every single read within the idle time, but the body
    // would take minutes.
    bool dropped = false;
    // Gives up after 160 rounds of 250 ms, 40 seconds. At four bytes a second the 1000 byte body
    // would need 250, so a close in this time can't be a finished upload.
    for (int i = 0; i < 160 && !dropped; ++i) {
        // The result is ignored because the service may already have dropped the connection; the
        // next line detects that.
        client.write("x");
        dropped = client.closedByServiceWithin(250ms);
    }
    EXPECT_TRUE(dropped);
    expectHonestRequestAnswered(service);
}

TEST(ServiceHostileClients, AStoredUploadThatStallsAfterAGoodStartIsDropped) {
    ServiceProcess service({"--idle-timeout", "2"});
    Device sender = service.newDevice();
    // 10 MiB is far more than the paced phase sends: about 16 rounds of 32 KiB make 512 KiB. The
    // upload is thus still incomplete when the client stalls.
    const uint64_t size = 10 << 20;
    Json::Value keyRequest;
    keyRequest["file"] = oneFile(size);
    keyRequest["async"] = true;
    const std::string key = service.api("key/create", keyRequest, sender.token).json()["key"].asString();
    auto reply = service.state(sender, true, fileStateBody(key, "transfer", oneFile(size))).json();
    const std::string url = reply["file"][0]["url"].asString();
    const std::string path = url.substr(url.find('/', url.find("//") + 2));

    TlsConnection client(service.port(), service.caFile());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(requestHead("PUT", path, "Content-Length: " + std::to_string(size) + "\r\n")));
    // Well past the idle time at a good pace: the deadline keeps moving on.
    const auto pacedUntil = Clock::now() + 4s;
    while (Clock::now() < pacedUntil) {
        ASSERT_TRUE(client.write(std::string(32 * 1024, 'x')));
        // Serves as both check and pacing: while the connection stays open it takes the full 250
        // ms, which holds the rate near 128 KiB a second.
        ASSERT_FALSE(client.closedByServiceWithin(250ms))
            << "dropped while sending at a good pace: " << client.received;
    }
    // From here the client sends nothing more.
    EXPECT_TRUE(client.closedByServiceWithin(60s));
    expectHonestRequestAnswered(service);
}

TEST(ServiceHostileClients, AConnectionThatFallsSilentIsClosedAfterTheIdleTime) {
    ServiceProcess service({"--idle-timeout", "2"});
    const std::string body = R"({"profile_name":"quiet"})";
    // A complete request without "Connection: close", so under HTTP/1.1 the connection stays open
    // after the answer and can fall silent.
    const std::string answered =
        requestHead("POST", "/api/v1/device/create",
                    std::string("Content-Type: application/json\r\nMoravel-Key: ") + kApiKey +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
        body;
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"nothing after the handshake", ""},
        {"half a request head", "GET /api/v1/ HTTP/1.1\r\nHost: x\r\n"},
        // The deadline is off while the request is handled, and must be back for the next one.
        {"an answered request, then no next one", answered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsConnection client(service.port(), service.caFile());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.write(c.sent));
        // Sets the lower bound, a quarter of the idle time, so a service that hangs up at once
        // fails too. Anything it answers meanwhile is collected in received.
        EXPECT_FALSE(client.closedByServiceWithin(500ms)) << "closed long before the idle time";
        EXPECT_TRUE(client.closedByServiceWithin(60s));
        // Only the complete request is owed an answer; the other two cases check the close alone.
        if (c.sent == answered) {
            EXPECT_EQ(client.received.rfind("HTTP/1.1 200", 0), 0u) << client.received;
        }
    }
    expectHonestRequestAnswered(service);
}

TEST(ServiceHostileClients, RelayStreamsOfAPassNobodyComesBackToAreClosed) {
    ServiceProcess service({"--mode", "relay", "--held-request-timeout", "1", "--purge-interval", "0.2"});
    Device sender = service.newDevice(), receiver = service.newDevice();
    const std::string key = createKey(service, sender);
    // The sender's request can be held until the receiver's arrives, so it runs on its own thread.
    // Nothing orders the two, and either may come first.
    auto sent = std::async(std::launch::async, [&] {
        return service.state(sender, true, fileStateBody(key, "transfer", oneFile()));
    });
    auto answer = service.state(receiver, false, fileStateBody(key, "transfer", Json::nullValue)).json();
    ASSERT_EQ(answer["state"], "transfer");
    ASSERT_EQ(sent.get().json()["state"], "transfer");
    // The service leaves {SERVER_IP} in the address for the client to fill in.
    const std::string relayUrl = replaceAll(answer["file"][0]["url"].asString(), "{SERVER_IP}",
                                            "127.0.0.1:" + std::to_string(service.port()));

    // A sender's offer past the file's end is refused without taking the stream: 416 while the
    // stream is open, 404 once the service has let it go.
    auto probe = [&] { return service.request("PUT", relayUrl, "", {"Content-Range: bytes 5-5/1"}).status; };
    // The file has one byte, so offset 5 lies past its end. Seeing 416 first proves that the
    // stream was open; otherwise the 404 below could mean that it never existed.
    EXPECT_EQ(probe(), 416);
    EXPECT_TRUE(eventually([&] { return probe() == 404; }));
    expectHonestRequestAnswered(service);
}

TEST(ServiceHostileClients, ProfileNamesAreEchoedAsText) {
    ServiceProcess service;
    Device target = service.newDevice();
    // Each malformed sequence must become one U+FFFD, the bytes EF BF BD, with its neighbours
    // intact. F4 90 80 80 would be U+110000, one past the last code point; E2 82 lacks its third
    // byte, and the quote after it must still end the string; ED A0 80 is the surrogate U+D800. A
    // name that isn't a string is echoed as empty and doesn't fail the registration.
    struct Case {
        const char* what;
        std::string description;
        std::string echoed;
    } cases[] = {
        {"a code point past U+10FFFF", "{\"profile_name\":\"a\xF4\x90\x80\x80z\"}", "a\xEF\xBF\xBDz"},
        {"a cut-off sequence", "{\"profile_name\":\"\xE2\x82\"}", "\xEF\xBF\xBD"},
        {"a surrogate", "{\"profile_name\":\"\xED\xA0\x80!\"}", "\xEF\xBF\xBD!"},
        {"well formed", "{\"profile_name\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a list", "{\"profile_name\":[\"x\"]}", ""},
        {"an object", "{\"profile_name\":{\"x\":1}}", ""},
    };
    for (const auto& c : cases) {
        Device sender = deviceFromRawDescription(service, c.description);
        const std::string key = createKey(service, sender);
        Json::Value push;
        push["target_device_id"] = target.id;
        auto pushed = service.api("key/push/" + key, push, sender.token);
        EXPECT_EQ(pushed.status, 200) << c.what << ": " << pushed.body;
        EXPECT_EQ(pushed.json()["received_device_id"], target.id) << c.what;
        // All cases share one target, so each message must be fetched before the next push. The
        // key check then ties the name to this case's sender.
        auto message = service.pushPoll(target.token).json();
        EXPECT_EQ(message["akey"], key) << c.what;
        EXPECT_EQ(message["profile_name"].asString(), c.echoed) << c.what;
    }
    expectHonestRequestAnswered(service);
}

TEST(ServiceHeldRequests, APushPollWhoseClientLeftIsDroppedAndTheMessageWaitsForTheNextPoll) {
    // Much longer than the 300 ms check below, so a poll still open then is being held and hasn't
    // just timed out.
    ServiceProcess service({"--push-timeout", "20"});
    Device sender = service.newDevice(), target = service.newDevice();
    {
        TlsConnection poll(service.port(), service.caFile());
        ASSERT_TRUE(poll.connected());
        ASSERT_TRUE(poll.write(requestHead(
            "POST", "/push/v1/sub", "Authorization: Bearer " + target.token + "\r\nContent-Length: 0\r\n")));
        EXPECT_FALSE(poll.closedByServiceWithin(300ms)); // held
        poll.close();
    }
    // Waiting here before the push matters: the old poll must be gone by then, or the message
    // could be handed to a connection that nobody reads.
    EXPECT_TRUE(eventually([&] { return abandonedConnections(service.port()) == 0; }));

    const std::string key = createKey(service, sender);
    Json::Value push;
    push["target_device_id"] = target.id;
    // The push is accepted for the target although no poll of its is open.
    ASSERT_EQ(service.api("key/push/" + key, push, sender.token).json()["received_device_id"], target.id);
    EXPECT_EQ(service.pushPoll(target.token).json()["akey"], key);
}

TEST(ServiceHeldRequests, AStateRequestWhoseClientLeftIsDroppedAndNotPairedWith) {
    // Long enough for the 300 ms check to find the request still held, and short enough that the
    // receiver, left without a partner, gets its answer soon.
    ServiceProcess service({"--held-request-timeout", "1.5"});
    Device sender = service.newDevice(), receiver = service.newDevice();
    const std::string key = createKey(service, sender);
    {
        TlsConnection held(service.port(), service.caFile());
        ASSERT_TRUE(held.connected());
        const std::string body = jsonText(fileStateBody(key, "transfer", oneFile()));
        // basicAuth() gives a header line without its line end, so the CRLF is added here.
        ASSERT_TRUE(held.write(requestHead("POST", "/transfer/send",
                                           basicAuth(sender) + "\r\nContent-Type: application/json\r\n" +
                                               "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                               body));
        EXPECT_FALSE(held.closedByServiceWithin(300ms)); // held until a receiver comes
        held.close();
    }
    // The receiver must not ask before the service has let go of the sender's connection, or it
    // could still be paired with it.
    EXPECT_TRUE(eventually([&] { return abandonedConnections(service.port()) == 0; }));

    // Nobody is there to send: the receiver is not told to go ahead with a gone sender.
    auto answer = service.state(receiver, false, fileStateBody(key, "transfer", Json::nullValue)).json();
    // Which other state comes back is left open; only the go-ahead would be wrong.
    EXPECT_NE(answer["state"], "transfer");
    expectHonestRequestAnswered(service);
}
