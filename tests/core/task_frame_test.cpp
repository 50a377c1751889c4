// The run cycle, reports, cancellation and names of the task frame.
#include "task/BaseTask.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Moravel;
using namespace std::chrono_literals;

namespace {

struct Report {
    int kind, code;
    std::thread::id thread;
    // The thread is left out of the comparison, so expected reports can be written with an empty
    // id; tests that care about the thread check it separately.
    bool operator==(const Report& other) const { return kind == other.kind && code == other.code; }
};

// Lets gtest print a failed comparison as pairs such as (1,259) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(" << r.kind << "," << r.code << ")";
}

// A task whose request() returns a scripted status, optionally after a gate opens.
class ScriptedTask : public BaseTask {
public:
    explicit ScriptedTask(int status) : status_(status) {
        callback = [this](int kind, int code, const void*) {
            std::lock_guard lock(mutex_);
            reports_.push_back({kind, code, std::this_thread::get_id()});
            // Overwritten by each report, so after a run it holds the answer from the last one,
            // the finished report.
            runningDuringReport_ = isRunning();
        };
    }
    // Announces that the request has begun, then waits while the gate is held. The wait gives up
    // the mutex, so release(), reports() and the callback can lock it meanwhile. A held task must
    // be released, or wait() would block for good.
    int request() override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        return status_;
    }
    // Takes no lock, so call it before start(), while no other thread uses the task.
    void hold() { holding_ = true; }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // The flag is not reset after a run, so this is meaningful only for the first run of a task.
    void waitUntilInRequest() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void callPause(int seconds) { pause(seconds); }
    std::vector<Report> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool runningDuringReport_ = false;

private:
    int status_;
    bool holding_ = false;
    bool entered_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

std::vector<Report> runToEnd(ScriptedTask& task) {
    task.start();
    task.wait();
    return task.reports();
}

TEST(TaskFrame, StatusesMapToExactlyOneFinishedReportAfterAnyError) {
    struct Case {
        int status;
        std::vector<Report> expected;
    };
    // Kind 1 is the finished report and kind 2 an error that precedes it. Transport failures and
    // 5xx give 514, an unusable reply (-2) gives 513, and 4xx or 0 finish with 259 without an
    // error report.
    const std::vector<Case> cases = {
        {200, {{1, 257, {}}}},
        {503, {{2, 514, {}}, {1, 259, {}}}},
        {500, {{2, 514, {}}, {1, 259, {}}}},
        {-1, {{2, 514, {}}, {1, 259, {}}}},
        {-2, {{2, 513, {}}, {1, 259, {}}}},
        {404, {{1, 259, {}}}},
        {401, {{1, 259, {}}}},
        {0, {{1, 259, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedTask task(c.status);
        EXPECT_EQ(runToEnd(task), c.expected);
        EXPECT_TRUE(task.runningDuringReport_) << "still running while the finished report is made";
        EXPECT_FALSE(task.isRunning());
    }
}

TEST(TaskFrame, CancelDuringRequestReportsCancelAndNoServerError) {
    for (int status : {200, 503, -1}) {
        SCOPED_TRACE(status);
        ScriptedTask task(status);
        task.hold();
        task.start();
        task.waitUntilInRequest();
        // The cancel comes before the gate opens, so the request returns its status to a task
        // already cancelled. Even 200 must then end as 258, and 503 or -1 must not add a 514.
        task.cancel();
        task.release();
        task.wait();
        EXPECT_EQ(task.reports(), (std::vector<Report>{{1, 258, {}}}));
    }
}

TEST(TaskFrame, SecondStartWhileRunningIsRefusedOnTheCallersThread) {
    ScriptedTask task(200);
    task.hold();
    task.start();
    task.waitUntilInRequest();
    // The first run is still held in request(), so this start is refused with 259, reported
    // synchronously on this thread. The first run is not disturbed and later reports its own 257
    // from the task's thread.
    task.start();
    auto reports = task.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Report{1, 259, {}}));
    EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
    task.release();
    task.wait();
    reports = task.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (Report{1, 257, {}}));
    EXPECT_NE(reports[1].thread, std::this_thread::get_id());
}

TEST(TaskFrame, ErrorReportsBecomeLowerCaseEventsAndNeedNoHook) {
    std::vector<std::string> events;
    setEventHandler([&](const char* category, const char* action, const char* label, int value) {
        events.push_back(std::string(category) + "/" + action + "/" + label + "/" + std::to_string(value));
    });
    ScriptedTask failing(503);
    runToEnd(failing);
    ScriptedTask succeeding(200);
    runToEnd(succeeding);
    // The handler refers to the local vector, so it is removed before the test ends. The next task
    // then runs without a hook and must still make both reports, 513 and 259, while the events
    // stay at one: finished reports produce none.
    setEventHandler(nullptr);
    ScriptedTask unhooked(-2);
    EXPECT_EQ(runToEnd(unhooked).size(), 2u);
    EXPECT_EQ(events, std::vector<std::string>{"task/task_error/error_server_network/0"});
}

TEST(TaskFrame, NamesAndDefaults) {
    ScriptedTask task(200);
    EXPECT_STREQ(task.stateName(257), "FINISHED_SUCCESS");
    EXPECT_STREQ(task.stateName(2), "ERROR");
    EXPECT_STREQ(task.stateName(12345), "UNKNOWN");
    EXPECT_STREQ(task.stateName(522), "UNKNOWN") << "task-specific codes belong to their classes";
    EXPECT_TRUE(task.getResult(256).empty());
    EXPECT_EQ(task.getResultPtr(256), nullptr);

    BaseOptionValue options;
    EXPECT_EQ(options.directKeyTimeout(), 600);
    EXPECT_EQ(options.asyncKeyTimeout(), 86400);
    EXPECT_TRUE(options.keepExistingFiles());
    EXPECT_TRUE(options.preserveFileTime());
    EXPECT_EQ(options.downloadPath(), L"/tmp/Trivane");
    EXPECT_EQ(options.region(), "");
    EXPECT_EQ(options.serverUrl(), "https://api." + serviceDomain() + "/api/v1/");
    EXPECT_EQ(options.pushId(), "");
    EXPECT_EQ(options.profileName(), L"");
    // Only the download folder is overridden, so the check shows that the base class gets the
    // shared folder through the virtual call and not from its own default.
    struct Downloads : BaseOptionValue {
        std::wstring downloadPath() override { return L"/data/in"; }
    } derived;
    EXPECT_EQ(derived.myDirectoryPath(), L"/data/in") << "the shared folder follows the download folder";
}

TEST(TaskFrame, PauseEndsEarlyOnCancel) {
    ScriptedTask task(200);
    // Zero and negative pauses must simply return; the clock starts after them.
    task.callPause(0);
    task.callPause(-3);
    const auto begin = std::chrono::steady_clock::now();
    // The clock is already running when this thread starts, so its 300 ms fall inside the measured
    // time. At least 250 ms shows that the pause really waited, and less than 10 s that the cancel
    // cut the pause of 30 short.
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        task.cancel();
    });
    task.callPause(30);
    canceller.join();
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 10s);
}

} // namespace
