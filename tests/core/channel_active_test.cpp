/*
 * Checks the HTTP client side of a file transfer against small servers on the local machine, or
 * against a port where none listens. A server answers from a lambda and records the requests, so a
 * test can compare both ends: the headers and body that went out, and the file, progress and flags
 * left behind. Data passes through files or through sink and source callbacks, with the offset as
 * the resume point. stop() is final for a channel; without it, operations may follow each other on
 * the same object.
 */
#include "channel/ActiveHttp.h"
#include "support/channel_files.h"
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace channel_testing;
using testing_http::closedPort;
using testing_http::Reply;
using testing_http::Request;
using testing_http::Server;

// Moves a 5000-byte file both ways, from the start and from offset 1000. An offset of 0 must send
// no range header at all. In Content-Range the number after the dash is the total size, as in
// "bytes 1000-5000/5000".
TEST(ChannelActive, WritesTheResumeHeadersAndMovesTheRestOfTheFile) {
    const std::string content = pattern(5000);
    struct Case {
        bool upload;
        uint64_t offset;
        const char* rangeHeader; // "" when none may be sent
    } cases[] = {
        {false, 0, ""},
        {false, 1000, "bytes=1000-"},
        {true, 0, ""},
        {true, 1000, "bytes 1000-5000/5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upload ? "PUT " : "GET ") + std::to_string(c.offset));
        TempDir dir;
        Server server([&](const Request& request) {
            return request.method == "PUT" ? Reply{200, {}, " "}
                                           : testing_http::serveContent(content, request);
        });
        Moravel::ActiveHttp channel;
        std::pair<uint64_t, uint64_t> last{};
        channel.progress = [&](uint64_t done, uint64_t total) { last = {done, total}; };
        bool ok;
        if (c.upload) {
            writeFile(dir.path("f"), content);
            ok = channel.sendFile(dir.widePath("f"), c.offset, server.url("/up"));
        } else {
            // The download resumes behind the bytes already in the local file, so exactly the
            // first offset bytes are put there.
            writeFile(dir.path("f"), content.substr(0, c.offset));
            ok = channel.receiveFile(server.url("/down"), dir.widePath("f"), c.offset);
        }
        EXPECT_TRUE(ok);
        // Progress counts from the start of the file and not of the transfer: 1000 bytes kept plus
        // 4000 moved give 5000.
        EXPECT_EQ(last, std::make_pair(uint64_t{5000}, uint64_t{5000}));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const Request& request = requests[0];
        EXPECT_EQ(request.method, c.upload ? "PUT" : "GET");
        EXPECT_EQ(request.header("user-agent"), "moravel/1.0");
        const char* rangeName = c.upload ? "content-range" : "range";
        EXPECT_EQ(request.has(rangeName), *c.rangeHeader != '\0');
        EXPECT_EQ(request.header(rangeName), c.rangeHeader);
        if (c.upload)
            EXPECT_TRUE(request.body == content.substr(c.offset));
        else
            EXPECT_TRUE(readFile(dir.path("f")) == content);
    }
}

// What a download at an offset does with each kind of answer: the local file is
// only ever written with bytes that belong where they land.
TEST(ChannelActive, DownloadAnswersNeverCorruptTheFile) {
    const std::string content = pattern(3000, 7);
    // Longer than the offset of 1000 and shorter than the 3000 bytes offered, so a wrong cut, a
    // missing one or a stray write changes the comparison.
    const std::string old(2000, 'x');
    // The body is the tail from 1000 whatever the header claims; a claimed start other than the
    // requested one has to be refused before a byte is written.
    auto partial = [&](const std::string& contentRange) {
        return Reply{206, {{"Content-Range", contentRange}}, content.substr(1000)};
    };
    struct Case {
        const char* name;
        uint64_t offset;
        Reply reply;
        bool ok;
        bool notFound;
        std::string file;
        uint64_t announced = UINT64_MAX; // the size the file was announced with
    } cases[] = {
        {"206 at the offset", 1000, partial("bytes 1000-3000/3000"), true, false,
         old.substr(0, 1000) + content.substr(1000)},
        {"200 ignoring the range restarts from 0", 1000, Reply{200, {}, content}, true, false, content},
        {"206 from another start", 1000, partial("bytes 0-3000/3000"), false, false, old},
        {"206 without Content-Range", 1000, Reply{206, {}, content}, false, false, old},
        {"206 to no range", 0, partial("bytes 1000-3000/3000"), false, false, old},
        {"404 with a body", 1000, Reply{404, {}, "no such key"}, false, true, old},
        {"500 with a body", 0, Reply{500, {}, "server broke"}, false, false, old},
        {"body past the announced size", 0, Reply{200, {}, content}, false, false, old, 2999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.path("f"), old);
        Server server([&](const Request&) { return c.reply; });
        Moravel::ActiveHttp channel;
        // With a limit of 2999 the 3000-byte answer is refused whole and the old file stays; it is
        // not cut to fit.
        channel.receiveLimit = c.announced;
        std::vector<uint64_t> done;
        channel.progress = [&](uint64_t d, uint64_t) { done.push_back(d); };
        EXPECT_EQ(channel.receiveFile(server.url("/k"), dir.widePath("f"), c.offset), c.ok);
        EXPECT_EQ(channel.notFound(), c.notFound);
        EXPECT_FALSE(channel.couldNotConnect());
        EXPECT_TRUE(readFile(dir.path("f")) == c.file);
        if (!c.ok) { // progress never claims bytes that were not stored
            for (uint64_t d : done)
                EXPECT_EQ(d, c.offset);
        }
    }
}

TEST(ChannelActive, FailsWithoutTouchingFilesWhenThereIsNoUsablePeer) {
    TempDir dir;
    writeFile(dir.path("src"), "local secret");
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort()) + "/k";
    Moravel::ActiveHttp channel;

    EXPECT_FALSE(channel.receiveFile(unreachable, dir.widePath("in"), 0));
    EXPECT_TRUE(channel.couldNotConnect());
    EXPECT_FALSE(channel.sendFile(dir.widePath("src"), 0, unreachable));
    EXPECT_TRUE(channel.couldNotConnect());

    // Only http and https: a URL from the server cannot read or write local files.
    EXPECT_FALSE(channel.receiveFile("file://" + dir.path("src"), dir.widePath("copy"), 0));
    // The flag belongs to the latest operation: the failed connections above had set it, and this
    // refusal comes before any connection.
    EXPECT_FALSE(channel.couldNotConnect());
    EXPECT_EQ(readFile(dir.path("copy")), "");
    EXPECT_FALSE(channel.sendFile(dir.widePath("src"), 0, "file://" + dir.path("written")));
    EXPECT_FALSE(std::ifstream(dir.path("written")).good());

    // A resume point past the end of the file, and a file that cannot be opened.
    EXPECT_FALSE(channel.sendFile(dir.widePath("src"), 100, unreachable));
    EXPECT_FALSE(channel.couldNotConnect());
    EXPECT_FALSE(channel.sendFile(dir.widePath("missing"), 0, unreachable));
    EXPECT_FALSE(channel.receiveFile(unreachable, dir.widePath("no/such/folder"), 0));
}

// A callback reports how many bytes it took or gave. A count above the room or of zero must end
// the transfer, or the channel would read past its buffer or never advance.
TEST(ChannelActive, SinksAndSourcesThatMisreportEndTheTransfer) {
    const std::string content = pattern(100000);
    Server server([&](const Request& request) {
        return request.method == "PUT" ? Reply{200, {}, " "} : Reply{200, {}, content};
    });
    const unsigned failedCall = static_cast<unsigned>(-1);
    struct Case {
        const char* name;
        std::function<unsigned(unsigned room)> result; // what the function reports for a call with `room`
    } cases[] = {
        {"failure as a huge count", [&](unsigned) { return failedCall; }},
        {"one more than the room", [](unsigned room) { return room + 1; }},
        {"nothing", [](unsigned) { return 0u; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Moravel::ActiveHttp channel;
        uint64_t furthest = 0;
        channel.progress = [&](uint64_t done, uint64_t) { furthest = std::max(furthest, done); };
        EXPECT_FALSE(channel.receive(
            server.url("/k"), [&](const char*, uint64_t, unsigned size) { return c.result(size); }, 0));
        // Bytes the sink merely claimed are not counted as progress. The check covers the receive,
        // as it stands before the send.
        EXPECT_EQ(furthest, 0u);
        EXPECT_FALSE(channel.send([&](char*, uint64_t, unsigned room) { return c.result(room); }, 0,
                                  content.size(), server.url("/up")));
    }
}

TEST(ChannelActive, StopEndsADownloadInProgressAndLaterOperations) {
    Reply stalled{200, {}, pattern(1 << 20)};
    // Sends 4096 bytes of the promised 1 MiB and then goes quiet, so the download is still
    // unfinished when stop() is called.
    stalled.stallAfter = 4096;
    Server server([&](const Request&) { return stalled; });
    Moravel::ActiveHttp channel;
    std::promise<void> started;
    bool first = true;
    auto sink = [&](const char*, uint64_t, unsigned size) {
        // The sink may run many times, but a promise can be set just once; a second set_value
        // would throw.
        if (std::exchange(first, false))
            started.set_value();
        return size;
    };
    auto result = std::async(std::launch::async, [&] { return channel.receive(server.url("/k"), sink, 0); });
    started.get_future().wait();
    const auto stoppedAt = std::chrono::steady_clock::now();
    channel.stop();
    EXPECT_FALSE(result.get());
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::minutes(1))
        << "the stall is endless";
    EXPECT_FALSE(channel.receive(server.url("/k"), sink, 0));
    // Still one request: a stopped channel refuses new work without contacting the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
