/*
 * Checks the two ways a transfer is reported: as text for people, in plain lines or redrawn bars,
 * and as one JSON object per line for programs. Each test sends a series of events to an output
 * that writes into a memory stream, then compares the captured text. They share a sample transfer
 * whose file name holds control characters, which must come out escaped.
 */
#include "TransferOutput.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <sstream>

using namespace trivane::cli;

namespace {

// Captures what an output writes.
struct Captured {
    // open_memstream keeps the addresses of buffer and size and updates both later, so this object
    // must not be copied or moved while the stream is open.
    Captured() { stream = ::open_memstream(&buffer, &size); }
    ~Captured() {
        // The stream is closed before the memory is freed, because fclose may still write to the
        // buffer. After that the buffer belongs to the caller.
        std::fclose(stream);
        std::free(buffer);
    }
    std::string text() {
        // buffer and size are up to date only after a flush.
        std::fflush(stream);
        return std::string(buffer, size);
    }
    std::FILE* stream;
    char* buffer = nullptr;
    size_t size = 0;
};

// Its address goes into both snapshots of the sample; its value is not used here.
const int record = 0;
// ESC ]0; starts a change of the terminal's title and BEL ends it, so a raw name would retitle the
// window. The newline would split one line of output into two.
const std::wstring hostileName = L"evil\x1b]0;title\x07\n.txt";

// The file is half done, 1024 of 2048 bytes, which gives the 50% and 2.0 KiB expected below.
TransferProgress sampleProgress() {
    TransferProgress progress;
    progress.setFiles({FileSnapshot{&record, hostileName, 2048, 1024, {}}});
    progress.startFile(FileSnapshot{&record, hostileName, 2048, 1024, {}}, TransferProgress::Clock::now());
    return progress;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(HumanOutput, PlainLinesShowEscapedNames) {
    Captured out;
    // Declared after the capture, so it is destroyed first, while its stream is still open.
    auto output = makeHumanOutput(out.stream, false, false);
    const auto progress = sampleProgress();
    // One time value serves both progress calls, so the limit of one line a second is tested
    // without waiting.
    const auto now = TransferProgress::Clock::now();
    output->key(L"123456", "https://127.0.0.1/k/abc", 0);
    output->fileList(progress);
    output->progress(progress, "passive", now);
    output->progress(progress, "passive", now); // within a second: no second line
    output->fileComplete(progress.files()[0], progress, "passive", now);
    output->finished(Outcome::Success, "", progress, now);
    const auto shown = lines(out.text());
    // Six calls give six lines: key writes two, the second progress none and the other four one
    // each. ASSERT stops the test here, before a missing line is indexed.
    ASSERT_EQ(shown.size(), 6u) << out.text();
    EXPECT_EQ(shown[0], "key: 123456");
    EXPECT_EQ(shown[1], "link: https://127.0.0.1/k/abc");
    EXPECT_EQ(shown[2], "receiving 1 file(s), 2.0 KiB");
    // rfind from position 0 can match only at the start, so what follows the total is left open.
    EXPECT_EQ(shown[3].rfind("progress: evil\\x1b]0;title\\x07\\n.txt 50%, total 50%", 0), 0u) << shown[3];
    EXPECT_EQ(shown[4], "received: evil\\x1b]0;title\\x07\\n.txt");
    EXPECT_EQ(shown[5], "done: 1 file(s), 2.0 KiB");
    EXPECT_EQ(out.text().find('\x1b'), std::string::npos);
}

TEST(HumanOutput, TerminalBarsAreRedrawnInPlaceAndCleared) {
    Captured out;
    auto output = makeHumanOutput(out.stream, true, true);
    const auto progress = sampleProgress();
    const auto now = TransferProgress::Clock::now();
    output->progress(progress, "relay", now);
    output->progress(progress, "relay", now);
    output->finished(Outcome::Success, "", progress, now);
    const std::string text = out.text();
    // Drawn twice (the second time one line up), cleared once, then the summary.
    EXPECT_NE(text.find("\r\x1b[K  [##########..........] 50% evil\\x1b]0;title\\x07\\n.txt\n\x1b[K  ["),
              std::string::npos)
        << text;
    // ESC [1A moves the cursor up one line and ESC [K erases to the end of the line. The file's
    // bar and the total's bar take two lines, so one step up reaches the first again.
    EXPECT_NE(text.find("\x1b[1A\r\x1b[K"), std::string::npos);
    EXPECT_NE(text.find("\r\x1b[K\x1b[1A\x1b[Kdone: 1 file(s)"), std::string::npos);
    EXPECT_EQ(text.find('\a'), std::string::npos); // the name's BEL never reaches the terminal
}

TEST(JsonOutput, OneObjectPerLineForEachEvent) {
    Captured out;
    auto output = makeJsonOutput(out.stream);
    const auto progress = sampleProgress();
    const auto now = TransferProgress::Clock::now();
    output->key(L"123456", "https://x/k/a", 1700000000);
    output->fileList(progress);
    output->progress(progress, "active", now);
    output->refused(L"../../etc/passwd", false);
    output->finished(Outcome::Failed, "the transfer failed", progress, now);

    std::vector<Json::Value> events;
    for (const auto& line : lines(out.text())) {
        Json::Value event;
        std::istringstream in(line);
        // Parsing line by line shows that each event is complete on its own.
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &event, nullptr)) << line;
        events.push_back(event);
        for (unsigned char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line; // plain ASCII, names escaped
    }
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]["event"], "key");
    EXPECT_EQ(events[0]["link"], "https://x/k/a");
    EXPECT_EQ(events[0]["expires"].asInt64(), 1700000000);
    EXPECT_EQ(events[1]["event"], "files");
    // Parsing gives back the exact name, control characters included: unlike the human output, the
    // escaping here can be undone.
    EXPECT_EQ(events[1]["files"][0]["name"].asString(), "evil\x1b]0;title\x07\n.txt");
    EXPECT_EQ(events[2]["event"], "progress");
    EXPECT_EQ(events[2]["mode"], "active");
    EXPECT_EQ(events[2]["file_done"].asUInt64(), 1024u);
    EXPECT_EQ(events[2]["total"].asUInt64(), 2048u);
    EXPECT_EQ(events[3]["event"], "refused");
    EXPECT_EQ(events[3]["reason"], "unsafe");
    EXPECT_EQ(events[4]["event"], "end");
    EXPECT_EQ(events[4]["result"], "failed");
    EXPECT_EQ(events[4]["message"], "the transfer failed");
}
