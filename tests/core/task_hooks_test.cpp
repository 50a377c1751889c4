#include "task/Hooks.h"
#include "task/LogFormat.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Hooks, LogFormatFillsPlaceholdersAndEmptyHooksDoNothing) {
    std::vector<std::string> lines;
    Moravel::setLogHandlers(
        [&](int level, const char* text) { lines.push_back(std::to_string(level) + text); }, nullptr);
    Moravel::logFormat("[RES] %1% (%3%) => %2%\n", "url", "body", 200);
    Moravel::logMessageW(L"ignored: no wide hook");
    Moravel::trackEvent("task", "task_error", "x", 0);
    Moravel::setLogHandlers(nullptr, nullptr);
    Moravel::logMessage("dropped");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0[RES] url (200) => body\n");
}

} // namespace
