/*
 * Runs the log and event hooks with lambdas that record what reaches them, and checks three rules:
 * numbered placeholders are filled while empty hooks stay silent, a replacement waits for a call
 * under way, and tokens in links are masked in log text. The hooks are set through free functions
 * and stay installed after a test body ends, while the lambdas capture its locals by reference. So
 * each test puts empty hooks back before those locals go, and the order install, call, clear has
 * to stay.
 */
#include "task/Hooks.h"
#include "task/LogFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(Hooks, LogFormatFillsPlaceholdersAndEmptyHooksDoNothing) {
    std::vector<std::string> lines;
    Moravel::setLogHandlers(
        [&](int level, const char* text) { lines.push_back(std::to_string(level) + text); }, nullptr);
    // Arguments are picked by number, not by place: %3% takes 200 although it stands before %2%.
    // The 0 expected in front is the level, added by the lambda.
    Moravel::logFormat("[RES] %1% (%3%) => %2%\n", "url", "body", 200);
    Moravel::logMessageW(L"ignored: no wide hook");
    Moravel::trackEvent("task", "task_error", "x", 0);
    Moravel::setLogHandlers(nullptr, nullptr);
    Moravel::logMessage("dropped");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0[RES] url (200) => body\n");
}

// A worker may be inside the event hook when the application replaces it (at quit): the
// replacement waits until that call has returned, and no later call reaches the old hook.
TEST(Hooks, ReplacingAHookWaitsForTheCallsUnderWay) {
    std::promise<void> entered, release;
    // A shared_future can be copied, so the lambda that captures it by value can be copied too.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    Moravel::setEventHandler([&, released](const char*, const char*, const char*, int) {
        // Only the first call blocks. A second set_value on the same promise would throw.
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    });
    std::thread worker([] { Moravel::trackEvent("task", "a", "", 0); });
    // The hook must be running before the replacement starts, or there would be nothing to wait
    // for.
    entered.get_future().wait();
    std::atomic<bool> replaced{false};
    std::thread replacing([&] {
        Moravel::setEventHandler({});
        replaced = true;
    });
    // Gives a replacement that does not wait enough time to set the flag and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(replaced) << "the hook was replaced while a call of it was under way";
    release.set_value();
    worker.join();
    replacing.join();
    EXPECT_TRUE(replaced);
    Moravel::trackEvent("task", "b", "", 0);
    EXPECT_EQ(calls, 1);
}

// A stored upload's links are capabilities: whoever reads one in a log could rewrite
// or fetch the files for a day.
TEST(Hooks, CapabilityLinksNeverReachALog) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    std::vector<std::string> lines;
    std::vector<std::wstring> wideLines;
    Moravel::setLogHandlers([&](int, const char* text) { lines.emplace_back(text); },
                            [&](int, const wchar_t* text) { wideLines.emplace_back(text); });
    Moravel::logFormat("[RES] %1% => %2%\n", "https://s/api/v1/key/create",
                       R"({"key":"123456","link":"https://s:8443/k/)" + token + R"("})");
    Moravel::logFormat(": %1%\n", "https://10.0.0.1:443/store/" + token + "/3");
    Moravel::logFormat("GET %1%\n", "https://10.0.0.1:443/files/" + token + "/0");
    // Neither the six-digit key nor the segment "short" is masked, so ordinary paths stay
    // readable.
    Moravel::logMessage("page https://s/k/123456 and https://s/store/short/0\n");
    Moravel::logMessageW(
        (L"wide https://s/store/" + std::wstring(token.begin(), token.end()) + L"/0").c_str());
    Moravel::setLogHandlers(nullptr, nullptr);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "[RES] https://s/api/v1/key/create => {\"key\":\"123456\",\"link\":\"https://s:8443/k/***\"}\n",
            ": https://10.0.0.1:443/store/***/3\n", "GET https://10.0.0.1:443/files/***/0\n",
            "page https://s/k/123456 and https://s/store/short/0\n"}));
    EXPECT_EQ(wideLines, std::vector<std::wstring>{L"wide https://s/store/***/0"});
}

} // namespace
