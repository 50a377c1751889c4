/*
 * Checks the helpers that turn file names, byte counts and durations into terminal text: control
 * characters must come out as visible escapes, printable Unicode unchanged, and quantities in a
 * short readable form.
 */
#include "TerminalText.h"

#include <gtest/gtest.h>

using namespace trivane::cli;

TEST(TerminalText, EscapesControlCharactersOfNames) {
    const struct {
        std::wstring name;
        std::string shown;
    } cases[] = {
        {L"plain/file.txt", "plain/file.txt"},
        {L"ünï cödé/日本.txt", "ünï cödé/日本.txt"},
        {L"a\nb\rc\td", "a\\nb\\rc\\td"},
        {L"\x1b[2Jclear", "\\x1b[2Jclear"},
        {std::wstring(L"nul\0x", 5), "nul\\x00x"},
        {L"del\x7f", "del\\x7f"},
        {L"csi\x9b"
         L"31m",
         "csi\\u009b31m"},
        {L"back\\slash", "back\\\\slash"}, // so that an escape cannot be faked
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeForTerminal(c.name), c.shown) << c.shown;
}

TEST(TerminalText, FormatsSizesAndDurations) {
    EXPECT_EQ(formatBytes(0), "0 B");
    EXPECT_EQ(formatBytes(1023), "1023 B");
    EXPECT_EQ(formatBytes(1536), "1.5 KiB");
    // At 200 MiB no decimal is shown, while 1.5 KiB and 3.0 GiB keep one.
    EXPECT_EQ(formatBytes(200ull << 20), "200 MiB");
    EXPECT_EQ(formatBytes(3ull << 30), "3.0 GiB");
    EXPECT_EQ(formatDuration(std::chrono::seconds(0)), "0:00");
    EXPECT_EQ(formatDuration(std::chrono::seconds(75)), "1:15");
    // 3725 s is 1 h + 2 min + 5 s; minutes are padded to two digits once hours appear.
    EXPECT_EQ(formatDuration(std::chrono::seconds(3725)), "1:02:05");
    EXPECT_EQ(formatDuration(std::chrono::seconds(-5)), "0:00");
}
