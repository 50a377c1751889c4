// What task tests share: options answered from the test, a report recorder,
// and a fixture that runs a task against the in-memory HTTPS service.
#pragma once

#include "auth/AuthTokenValue.h"
#include "net/Tls.h"
#include "support/channel_files.h"
#include "support/fake_auth_service.h"
#include "support/test_certificates.h"
#include "task/BaseTask.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace task_testing {

using Reports = std::vector<std::pair<int, int>>;

inline Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Empty indentation puts the JSON on one line. Unlike writeCompact, it adds no newline and writes
// an empty object as "{}".
inline std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// The overrides read the fields at each call, so a test can change them up to the moment the task
// asks. The shared folder is a separate field here and does not follow the download folder as it
// does in the base class.
struct Options : Moravel::BaseOptionValue {
    std::string url;
    std::wstring download;
    std::wstring shared;
    bool keep = true;
    bool preserve = true;
    std::string serverUrl() override { return url; }
    std::wstring downloadPath() override { return download; }
    std::wstring myDirectoryPath() override { return shared; }
    bool keepExistingFiles() override { return keep; }
    bool preserveFileTime() override { return preserve; }
};

// The callback captures this recorder, so the recorder must outlive every report of the task.
// Reports can arrive on the task's thread, hence the mutex.
struct Recorder {
    std::mutex mutex;
    Reports reports;
    Moravel::BaseTask::Callback callback() {
        return [this](int kind, int code, const void*) {
            std::lock_guard lock(mutex);
            reports.emplace_back(kind, code);
        };
    }
    bool saw(int kind, int code) {
        std::lock_guard lock(mutex);
        return std::find(reports.begin(), reports.end(), std::pair{kind, code}) != reports.end();
    }
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        Moravel::setCaFile(testing_support::testCertificates().caFile);
        Moravel::setApiKey(testing_support::FakeAuthService::apiKey);
        options.url = service.apiBase();
    }
    // The API key is set through a free function and would otherwise carry over into later tests.
    void TearDown() override { Moravel::setApiKey(""); }

    // Runs the task to its end; returns its reports.
    Reports run(Moravel::BaseTask& task) {
        Recorder recorder;
        return run(task, recorder);
    }
    // Record, options and callback are set before start(), because the run may use them at once
    // from another thread. After wait() the run is over, so the reports are read without the lock.
    Reports run(Moravel::BaseTask& task, Recorder& recorder) {
        task.setAuthToken(&record);
        task.setOptions(&options);
        task.callback = recorder.callback();
        task.start();
        task.wait();
        return recorder.reports;
    }

    // The count is capped at the size: asking for 3 of 2 reports returns both.
    static Reports tail(const Reports& reports, size_t count) {
        return Reports(reports.end() - static_cast<long>(std::min(count, reports.size())), reports.end());
    }

    // Bodies of the requests made to `path` ("/api/v1/" left out), in order.
    std::vector<Json::Value> bodiesOf(const std::string& path) {
        std::vector<Json::Value> found;
        // A request without a body adds a null value instead of being skipped, so the result has
        // one entry per matching request.
        for (const auto& request : service.server.requests())
            if (request.path == "/api/v1/" + path)
                found.push_back(request.body.empty() ? Json::Value() : parse(request.body));
        return found;
    }

    testing_support::FakeAuthService service;
    Moravel::AuthTokenValue record;
    Options options;
    channel_testing::TempDir temp;
};

} // namespace task_testing
