// What task tests share: options answered from the test, a report recorder,
// and a fixture that runs a task against the in-memory HTTPS service.
#pragma once

#include "auth/AuthBaseTask.h"
#include "engine/TransferTask.h"
#include "net/AuthTokenValue.h"
#include "net/Tls.h"
#include "support/channel_files.h"
#include "support/fake_auth_service.h"
#include "support/test_certificates.h"
#include "task/BaseTask.h"
#include "task/Hooks.h"
#include "task/StateNames.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace task_testing {

// One report as a test sees it: kind and code, compared as the pair they are.
struct Report {
    Report(int kind, int code) : kind(kind), code(code) {}
    int kind;
    int code;
    bool operator==(const Report&) const = default;
    friend bool operator==(const Report& report, const std::pair<int, int>& pair) {
        return report.kind == pair.first && report.code == pair.second;
    }
};

// GoogleTest prints a report with the name of its code where the code has one
// name in every task ("(1, 259 FINISHED_ERROR)"); task-specific codes stay bare.
inline void PrintTo(const Report& report, std::ostream* out) {
    *out << "(" << report.kind << ", " << report.code;
    for (auto table : {Moravel::StateNames::baseTask, Moravel::StateNames::authBaseTask,
                       Moravel::StateNames::transferTask})
        if (const char* name = Moravel::findStateName(table, report.code)) {
            *out << " " << name;
            break;
        }
    *out << ")";
}

using Reports = std::vector<Report>;

inline Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

inline std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

struct Options : Moravel::BaseOptionValue {
    std::string url;
    std::wstring download;
    std::wstring shared;
    bool keep = true;
    bool preserve = true;
    bool hidden = false;
    std::string serverUrl() override { return url; }
    std::wstring downloadPath() override { return download; }
    std::wstring myDirectoryPath() override { return shared; }
    bool keepExistingFiles() override { return keep; }
    bool preserveFileTime() override { return preserve; }
    bool allowHiddenNames() override { return hidden; }
};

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
    void TearDown() override { Moravel::setApiKey(""); }

    // Runs the task to its end; returns its reports.
    Reports run(Moravel::BaseTask& task) {
        Recorder recorder;
        return run(task, recorder);
    }
    Reports run(Moravel::BaseTask& task, Recorder& recorder) {
        task.setAuthToken(&record);
        task.setOptions(&options);
        task.callback = recorder.callback();
        task.start();
        task.wait();
        return recorder.reports;
    }

    static Reports tail(const Reports& reports, size_t count) {
        return Reports(reports.end() - static_cast<long>(std::min(count, reports.size())), reports.end());
    }

    // Bodies of the requests made to `path` ("/api/v1/" left out), in order.
    std::vector<Json::Value> bodiesOf(const std::string& path) {
        std::vector<Json::Value> found;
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
