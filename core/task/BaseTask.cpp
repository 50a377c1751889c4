/*
 * Runs one operation on its own thread and reports how it went. start() launches process(), which
 * calls run(), which calls the derived class's request() and reports a failed status; process()
 * then sends the closing Finished report. cancel() only raises flags, which the pauses and retries
 * here watch, and wait() joins the thread.
 */
#include "task/BaseTask.h"

#include "task/Hooks.h"
#include "task/Waits.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace Moravel {

// Only the address of defaultOptions_ is taken here, as that member is built after options_.
// server_ likewise keeps a pointer into this object.
BaseTask::BaseTask() : options_(&defaultOptions_) {
    server_.cancelSignal = &cancelled_;
}

// Destroying a std::thread that is still joinable terminates the program, so a started task needs
// wait() before it is deleted.
BaseTask::~BaseTask() = default;

const char* BaseTask::stateName(int code) {
    const char* name = findStateName(StateNames::baseTask, code);
    return name ? name : "UNKNOWN";
}

boost::any BaseTask::getResult(int) {
    return {};
}

const void* BaseTask::getResultPtr(int) {
    return nullptr;
}

void BaseTask::describeReport(TaskReport&, const void*) {}

void BaseTask::setOptions(BaseOptionValue* options) {
    // The pointer is borrowed: the caller keeps the object alive while the task uses it. Null goes
    // back to the built-in defaults.
    options_ = options ? options : &defaultOptions_;
}

void BaseTask::setAuthToken(AuthTokenValue*) {}

void BaseTask::start() {
    // Testing and setting in one step lets only one of two simultaneous callers through.
    if (running_.exchange(true)) {
        report(Kind::Finished, Code::FINISHED_ERROR);
        return;
    }
    // Before a second run wait() must have joined the first, since assigning to a joinable
    // std::thread terminates the program.
    worker_ = std::thread(&BaseTask::threadMain, this);
}

void BaseTask::threadMain(BaseTask* task) {
    task->process();
}

void BaseTask::wait() {
    if (worker_.joinable())
        worker_.join();
}

void BaseTask::cancel() {
    logMessage("Call cancel()\n");
    cancelled_ = true;
    server_.abortFlag = 1;
}

bool BaseTask::isRunning() {
    return running_.load();
}

void BaseTask::process() {
    const bool succeeded = run();
    // Cancellation is tested first, so a run that succeeded after cancel() still finishes as
    // cancelled.
    if (cancelled_)
        report(Kind::Finished, Code::FINISHED_CANCEL);
    else if (succeeded)
        report(Kind::Finished, Code::FINISHED_SUCCESS);
    else
        report(Kind::Finished, Code::FINISHED_ERROR);
    // Cleared after the Finished report, so a start() made from within that callback is refused.
    running_ = false;
}

bool BaseTask::run() {
    const int status = request();
    // A cancelled request may fail just because it was cut short, so its status is not reported as
    // an error.
    if (cancelled_)
        return status == Status::Ok;
    reportFailedStatus(status);
    return status == Status::Ok;
}

void BaseTask::reportFailedStatus(int status) {
    if (status == Status::Unparsable)
        report(Kind::Error, Code::ERROR_SERVER_WRONG_PROTOCOL);
    else if (status == Status::TransportFailure || (status >= 500 && status <= 599))
        report(Kind::Error, Code::ERROR_SERVER_NETWORK);
}

void BaseTask::onNotify(int kind, int code) {
    if (kind != Kind::Error)
        return;
    // ERROR_SERVER_NETWORK, for example, is tracked as "error_server_network".
    std::string label = stateName(code);
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    trackEvent("task", "task_error", label.c_str(), 0);
}

void BaseTask::report(int kind, int code, const void* data) {
    if (callback)
        callback(kind, code, data);
    onNotify(kind, code);
}

void BaseTask::pause(int seconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + seconds * waits().pauseUnit;
    // Short slices so that a cancellation ends the wait promptly.
    while (!cancelled_ && steady_clock::now() < end)
        std::this_thread::sleep_for(
            std::min<steady_clock::duration>(milliseconds(20), end - steady_clock::now()));
}

std::string BaseTask::makeUrl(const char* endpoint) {
    return options_->serverUrl() + endpoint;
}

std::string BaseTask::makeUrl(const char* endpoint, const std::string& argument) {
    return options_->serverUrl() + endpoint + "/" + argument;
}

int BaseTask::post(const std::string& url, const Json::Value& body, Json::Value& reply) {
    return withRetries([&] {
        server_.apiKey = apiKey();
        return server_.request(url, body, reply);
    });
}

int BaseTask::withRetries(const std::function<int()>& attempt) {
    // This is what the caller gets when the task was cancelled before the first attempt.
    int status = Status::NoStatus;
    for (int tried = 0; tried < 3 && !cancelled_; ++tried) {
        // `tried` doubles as the pause: 0, 1, then 2. A cancellation ends the pause early, hence
        // the second check before the attempt.
        pause(tried);
        if (cancelled_)
            break;
        status = attempt();
        if ((status >= 200 && status <= 299) || (status >= 400 && status <= 499))
            break;
    }
    return status;
}

} // namespace Moravel
