/*
 * Checks the serving end of HTTP transfers, where a channel registers a path with the local server
 * and waits for a peer to fetch or put the data. Channel calls block until they are served,
 * stopped or time out, so several tests run them on a second thread, wait for the path to be
 * registered, and then play the peer with raw request text. A registration serves one complete
 * transfer; its path answers 404 afterwards. Announced paths and awaited routes let a peer come
 * before its registration.
 */
#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"
#include "support/channel_files.h"
#include "support/channel_local_server.h"
#include "support/http_raw_client.h"
#include "support/short_waits.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace channel_testing;
using testing_http::exchangeRaw;
using testing_http::statusOf;
using Clock = std::chrono::steady_clock;

class ChannelPassive : public LocalServerTest {
protected:
    // Makes a source over a copy of the content, so it stays valid after the caller's string is
    // gone. It gives at most the room offered: offset 900 of 1000 bytes with room for 4096 yields
    // 100, and 0 marks the end.
    Moravel::DataSource sourceOf(const std::string& content) {
        return [content](char* buffer, uint64_t offset, unsigned size) -> unsigned {
            // Has to come before the subtraction: both are unsigned, and an offset past the end
            // would wrap to a huge count.
            if (offset >= content.size())
                return 0;
            const size_t n = std::min<size_t>(size, content.size() - offset);
            content.copy(buffer, n, offset);
            return static_cast<unsigned>(n);
        };
    }
};

std::string bodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Finds a header by exact spelling, case included. The line break in front keeps the name from
// matching inside another header or its value.
std::string headerOf(const std::string& response, const std::string& name) {
    const size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > response.find("\r\n\r\n"))
        return {};
    const size_t from = at + name.size() + 4;
    return response.substr(from, response.find("\r\n", from) - from);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : boost::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    return names;
}

// Registers a send of 1000 bytes and fetches it with different ranges. A Range header overrules
// the registered offset: with 300 registered, "bytes=0-" gets the whole content as a 200. An
// answer that starts at 0 is a 200, a later start a 206. Starting at 1000, the exact end, is still
// valid and gives an empty body.
TEST_F(ChannelPassive, ServesOneGetFromItsRangeThenAnswers404) {
    const std::string content = pattern(1000);
    struct Case {
        uint64_t registeredOffset;
        const char* rangeHeader;
        int status;
        const char* contentRange;
        size_t from;
    } cases[] = {
        {0, nullptr, 200, "", 0},
        {0, "bytes=100-", 206, "bytes 100-1000/1000", 100},
        {0, "bytes=100-199", 206, "bytes 100-1000/1000", 100}, // the answer always runs to the end
        {300, nullptr, 206, "bytes 300-1000/1000", 300},
        {300, "bytes=0-", 200, "", 0},
        {0, "bytes=1000-", 206, "bytes 1000-1000/1000", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rangeHeader ? c.rangeHeader : "no range");
        Moravel::PassiveHttp channel;
        std::pair<uint64_t, uint64_t> last{};
        channel.progress = [&](uint64_t done, uint64_t total) { last = {done, total}; };
        auto sent = std::async(std::launch::async, [&] {
            return channel.send(sourceOf(content), c.registeredOffset, 1000, url("/k/1"));
        });
        ASSERT_TRUE(waitRegistered("/k/1"));
        std::string request = "GET /k/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (c.rangeHeader)
            request += std::string("Range: ") + c.rangeHeader + "\r\n";
        const std::string response = exchangeRaw(port, request + "\r\n");
        EXPECT_EQ(statusOf(response), c.status);
        EXPECT_EQ(headerOf(response, "Content-Range"), c.contentRange);
        EXPECT_TRUE(bodyOf(response) == content.substr(c.from));
        EXPECT_TRUE(sent.get());
        if (c.from < 1000) {
            EXPECT_EQ(last, std::make_pair(uint64_t{1000}, uint64_t{1000}));
        }
        const std::string again =
            exchangeRaw(port, "GET /k/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusOf(again), 404);
        EXPECT_EQ(bodyOf(again), "");
    }
}

TEST_F(ChannelPassive, PutWritesFromItsContentRangeAndCompletesAtTheDeclaredEnd) {
    // The start in Content-Range wins over the registered offset, but the cases stay at or below
    // it: 1000 with 4096 registered goes back over bytes already held. Without the header the body
    // lands at the registered offset.
    struct Case {
        uint64_t registeredOffset;
        const char* contentRange;
        size_t start;
    } cases[] = {
        {4096, "bytes 4096-5000/5000", 4096},
        {4096, "bytes 4096-", 4096},
        {4096, "bytes 1000-5000/5000", 1000},
        {4096, nullptr, 4096},
        {0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentRange ? c.contentRange : "no range");
        TempDir dir;
        // Sized so that start plus length is 5000 in each case, for example 4096 + 904. That sum
        // marks the end where Content-Range names no total.
        const std::string body = pattern(5000 - c.start, 3);
        Moravel::PassiveHttp channel;
        std::pair<uint64_t, uint64_t> last{};
        channel.progress = [&](uint64_t done, uint64_t total) { last = {done, total}; };
        auto received = std::async(std::launch::async, [&] {
            return channel.receiveFile(url("/k/2"), dir.widePath("f"), c.registeredOffset);
        });
        ASSERT_TRUE(waitRegistered("/k/2"));
        std::string request = "PUT /k/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n";
        if (c.contentRange)
            request += std::string("Content-Range: ") + c.contentRange + "\r\n";
        const std::string response = exchangeRaw(port, request + "\r\n" + body);
        EXPECT_EQ(statusOf(response), 200);
        EXPECT_EQ(bodyOf(response), " ");
        EXPECT_TRUE(received.get());
        EXPECT_EQ(last, std::make_pair(uint64_t{5000}, uint64_t{5000}));
        const std::string file = readFile(dir.path("f"));
        // No earlier part was put into the file, so its size is checked but the content only from
        // the start of the body on.
        ASSERT_EQ(file.size(), 5000u);
        EXPECT_TRUE(file.substr(c.start) == body);
    }
}

// Requests no honest peer sends: each gets a defined answer (0: closed without
// one), the operation reports failure, and nothing but the registration's file
// is written, and that only within what the request declared.
TEST_F(ChannelPassive, HostileRequestsGetDefinedAnswersAndWriteNothingElse) {
    const std::string original(100, 'o');
    const std::string head = "Host: x\r\nConnection: close\r\n";
    // Builds a PUT to the registered path. The cases for unregistered paths replace 4 characters
    // from position 4, which is "/t/k" behind "PUT ".
    auto put = [&](const std::string& headers, const std::string& body = "") {
        return "PUT /t/k HTTP/1.1\r\n" + head + headers + "\r\n" + body;
    };
    auto get = [&](const std::string& headers) { return "GET /t/k HTTP/1.1\r\n" + head + headers + "\r\n"; };
    // 18446744073709551616 is 2^64, one more than a uint64_t holds, so it must fail in parsing.
    // 18446744073709551615 still fits, but adding the length 3 would wrap to 2 and pass for a
    // small end; that sum needs its own check. A start of 50 is refused although the file has 100
    // bytes, because the receive was registered at offset 0 and a later start would leave a gap.
    struct Case {
        const char* name;
        bool receiving; // the registration is a receive (else a send of 1000 bytes)
        std::vector<std::string> requests;
        std::vector<int> statuses;
        // A received body overwrites in place and does not shorten the file: a short body of 10
        // bytes leaves 90 old ones behind it. A body refused for its headers changes nothing.
        std::string file = {};           // the registration's file afterwards; empty: unchanged
        // Both limit cases go over the announced size, by body length (101 over 100) or by range
        // (60 over 50), and are refused with 413 before a byte is written.
        uint64_t announced = UINT64_MAX; // receiving: the size the file was announced with
    } cases[] = {
        {"range start past the end", false, {get("Range: bytes=1001-\r\n")}, {416}},
        {"overflowing range", false, {get("Range: bytes=18446744073709551616-\r\n")}, {416}},
        {"suffix range", false, {get("Range: bytes=-10\r\n")}, {416}},
        {"garbage range", false, {get("Range: pages=1-\r\n")}, {416}},
        {"overflowing Content-Length", true, {put("Content-Length: 18446744073709551616\r\n")}, {413}},
        {"negative Content-Length", true, {put("Content-Length: -5\r\n", "abc")}, {400}},
        {"no Content-Length", true, {put("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n")}, {411}},
        {"overflowing Content-Range",
         true,
         {put("Content-Length: 3\r\nContent-Range: bytes 18446744073709551616-\r\n", "abc")},
         {400}},
        {"start plus length overflows",
         true,
         {put("Content-Length: 3\r\nContent-Range: bytes 18446744073709551615-\r\n", "abc")},
         {400}},
        {"body longer than the range's total",
         true,
         {put("Content-Length: 200\r\nContent-Range: bytes 0-100/100\r\n", std::string(200, 'a'))},
         {400}},
        {"start past the range's total",
         true,
         {put("Content-Length: 1\r\nContent-Range: bytes 500-100/100\r\n", "a")},
         {400}},
        {"start past what is here (a hole)",
         true,
         {put("Content-Length: 3\r\nContent-Range: bytes 50-52/53\r\n", "abc")},
         {416}},
        {"unparsable Content-Range",
         true,
         {put("Content-Length: 3\r\nContent-Range: bytes x-y\r\n", "abc")},
         {400}},
        {"short body",
         true,
         {put("Content-Length: 50\r\n", std::string(10, 'a'))},
         {0},
         "aaaaaaaaaa" + original.substr(10)},
        {"body past the announced size",
         true,
         {put("Content-Length: 101\r\n", std::string(101, 'a'))},
         {413},
         {},
         100},
        {"range past the announced size",
         true,
         {put("Content-Length: 60\r\nContent-Range: bytes 0-59/60\r\n", std::string(60, 'a'))},
         {413},
         {},
         50},
        {"unknown method", true, {"DELETE /t/k HTTP/1.1\r\n" + head + "\r\n"}, {0}},
        {"GET of a receive", true, {get("")}, {0}},
        {"PUT to a send", false, {put("Content-Length: 3\r\n", "abc")}, {0}},
        {"unregistered paths",
         true,
         {put("Content-Length: 3\r\n", "abc").replace(4, 4, "/t/x"),
          put("Content-Length: 3\r\n", "abc").replace(4, 4, "/t/k/../../f")},
         {404, 404}},
        {"second request on a served path",
         true,
         {put("Content-Length: 1\r\nContent-Range: bytes 0-1/1\r\n", "b"),
          put("Content-Length: 3\r\n", "abc")},
         {200, 404},
         "b" + original.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.path("target"), original);
        Moravel::PassiveHttp channel;
        channel.receiveLimit = c.announced;
        auto result = std::async(std::launch::async, [&] {
            if (c.receiving)
                return channel.receiveFile(url("/t/k"), dir.widePath("target"), 0);
            return channel.send(sourceOf(pattern(1000)), 0, 1000, url("/t/k"));
        });
        ASSERT_TRUE(waitRegistered("/t/k"));
        std::vector<int> statuses;
        for (size_t i = 0; i < c.requests.size(); ++i) {
            // Waiting out a silence takes the whole window; an answer ends it early, so those get
            // a window no slow run outlasts.
            const int windowMs = c.statuses[i] == 0 ? 500 : 5000;
            statuses.push_back(statusOf(exchangeRaw(port, c.requests[i], windowMs)));
        }
        // A refused request may leave the registration waiting, so the operation has to be stopped
        // before its result can be collected.
        channel.stop();
        const bool ok = result.get();
        EXPECT_EQ(statuses, c.statuses);
        // The one case with a complete, accepted PUT is the one where the operation succeeds; the
        // second request must not undo that.
        EXPECT_EQ(ok, c.name == std::string("second request on a served path"));
        EXPECT_EQ(filesIn(dir.path("")), std::vector<std::string>{"target"});
        EXPECT_EQ(readFile(dir.path("target")), c.file.empty() ? original : c.file);
    }
}

TEST_F(ChannelPassive, StopEndsAWaitAndATransferInProgressPromptly) {
    // A silence wait far longer than the bound below: only the stop can end these in time.
    Moravel::Waits longSilence = Moravel::waits();
    longSilence.peerSilence = std::chrono::minutes(5);
    longSilence.peerSilenceThreshold = std::chrono::minutes(4);
    const testing_support::ShortWaits waits(longSilence);
    const auto prompt = std::chrono::minutes(1);
    TempDir dir;
    {
        Moravel::PassiveHttp channel;
        auto waiting = std::async(std::launch::async,
                                  [&] { return channel.receiveFile(url("/c/1"), dir.widePath("a"), 0); });
        ASSERT_TRUE(waitRegistered("/c/1"));
        const auto stoppedAt = Clock::now();
        channel.stop();
        EXPECT_FALSE(waiting.get());
        EXPECT_LT(Clock::now() - stoppedAt, prompt);
        EXPECT_FALSE(
            channel.receiveFile(url("/c/1"), dir.widePath("a"), 0)); // a stopped channel stays stopped
    }
    {
        Moravel::PassiveHttp channel;
        std::promise<void> firstBytes;
        bool first = true;
        // Signals that body bytes have arrived, once, as a promise cannot be set twice. Stopping
        // after this point makes sure a transfer is under way and not just a registration.
        channel.progress = [&](uint64_t, uint64_t) {
            if (std::exchange(first, false))
                firstBytes.set_value();
        };
        auto receiving = std::async(std::launch::async,
                                    [&] { return channel.receiveFile(url("/c/2"), dir.widePath("b"), 0); });
        ASSERT_TRUE(waitRegistered("/c/2"));
        // A peer that sends a little of a large body, then goes quiet with the connection open.
        auto peer = std::async(std::launch::async, [&] {
            return exchangeRaw(port,
                               "PUT /c/2 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                                   std::string(1000, 'p'),
                               1500);
        });
        firstBytes.get_future().wait();
        const auto stoppedAt = Clock::now();
        channel.stop();
        EXPECT_FALSE(receiving.get());
        EXPECT_LT(Clock::now() - stoppedAt, prompt);
        peer.get();
        // What arrived before the stop stays in the file, so a later transfer can resume behind
        // it.
        EXPECT_EQ(readFile(dir.path("b")), std::string(1000, 'p'));
    }
}

// A path that is neither registered nor expected gets 404. Here the request arrives first, and the
// server holds it as long as the path is announced or a route is awaited; the registration that
// follows then serves it. When that expectation ends without the path, the answer is 404.
TEST_F(ChannelPassive, APeerAheadOfItsRegistrationWaitsForAnnouncedPathsAndAwaitedRoutes) {
    const std::string put =
        "PUT /a/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc";
    struct Case {
        const char* name;
        bool announce;   // the pass announced the path
        bool awaitRoute; // a state request is on its way
        bool withdraw;   // ... and ended without this path (announce withdrawn, route known)
        int status;
    } cases[] = {
        {"announced", true, false, false, 200},
        {"route awaited", false, true, false, 200},
        {"announce withdrawn", true, false, true, 404},
        {"route known", false, true, true, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Moravel::PassiveHttp channel;
        if (c.announce)
            channel.announce({url("/a/1")});
        if (c.awaitRoute)
            Moravel::LocalServer::awaitRoute();
        if (c.withdraw) {
            channel.withdrawAnnounced();
            if (c.awaitRoute)
                Moravel::LocalServer::routeKnown();
        }
        auto peer = std::async(std::launch::async, [&] { return statusOf(exchangeRaw(port, put, 5000)); });
        if (c.status == 404) {
            EXPECT_EQ(peer.get(), 404);
            continue;
        }
        // Waits until the server holds the request, so that the receive below is sure to come
        // second. The deadline turns a request that was not held into a failed check instead of an
        // endless loop.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Moravel::LocalServer::waitingRequests() == 0 && Clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(Moravel::LocalServer::waitingRequests(), 1);
        EXPECT_TRUE(channel.receiveFile(url("/a/1"), dir.widePath("f"), 0));
        EXPECT_EQ(peer.get(), 200);
        EXPECT_EQ(readFile(dir.path("f")), "abc");
        // The awaited route is state of the server and not of the channel, so it has to be ended
        // here or it would reach into the next case.
        if (c.awaitRoute)
            Moravel::LocalServer::routeKnown();
    }
}

TEST_F(ChannelPassive, AReceiveThatNobodyServesGivesUpAfterAWholeSilence) {
    const testing_support::ShortWaits waits(
        testing_support::ShortWaits::shortened(std::chrono::milliseconds(800)));
    TempDir dir;
    Moravel::PassiveHttp channel;
    const auto began = Clock::now();
    EXPECT_FALSE(channel.receiveFile(url("/nobody"), dir.widePath("f"), 0));
    // Only a lower bound: the receive must not give up before the silence has lasted its full
    // threshold.
    EXPECT_GT(Clock::now() - began, Moravel::waits().peerSilenceThreshold);
}

} // namespace
