// The frame every core operation runs in: a worker thread per run, state
// codes reported through one callback, cancellation, results by key.
#pragma once

#include "net/ServerInfo.h"
#include "task/BaseOptionValue.h"
#include "task/StateNames.h"

#include <boost/any.hpp>
#include <json/json.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Moravel {

struct AuthTokenValue;
struct TaskReport;

class BaseTask {
public:
    // Receives every report of a run: (kind, code, data), code = kind * 256 + detail.
    //
    // Threads: the callback runs on the task's worker thread, except the
    // progress reports of a passive transfer (TRANSFERRING_PASSIVE), which come
    // from the local server's connection threads, and the FINISHED_ERROR of a
    // refused second start(), which comes from the caller of start(). It must
    // not block for long, must not call wait(), and must not delete the task.
    //
    // Lifetime: `data` points into the task and is valid only during the call;
    // so are the records and results it leads to, which the task goes on
    // changing. Copy what is needed before returning (snapshotReport in
    // task/TaskReport.h copies everything) and handle the copy elsewhere. Set the
    // callback before start() and leave it alone until wait() has returned.
    using Callback = std::function<void(int kind, int code, const void* data)>;

    BaseTask();
    BaseTask(const BaseTask&) = delete;
    BaseTask& operator=(const BaseTask&) = delete;

    virtual const char* stateName(int code);
    virtual boost::any getResult(int key);
    virtual const void* getResultPtr(int key);
    virtual void setOptions(BaseOptionValue* options);
    virtual void setAuthToken(AuthTokenValue* token);
    virtual void start();
    virtual void wait();
    virtual void cancel();
    virtual bool isRunning();
    virtual ~BaseTask();

    // Fills `report`, whose kind, code and name are set, with copies of what
    // `data` carries and of the results a client needs with it. Runs on the
    // reporting thread inside the callback; each task adds what it introduces.
    // Clients call snapshotReport (task/TaskReport.h) instead.
    virtual void describeReport(TaskReport& report, const void* data);

    Callback callback;

    bool isCancelled() const { return cancelled_.load(); }

protected:
    virtual void process();
    virtual bool run();
    virtual int request() = 0;
    virtual void onNotify(int kind, int code);

    // callback(kind, code, data), then onNotify(kind, code).
    void report(int kind, int code, const void* data = nullptr);
    // Reports the error a failed status stands for: a transport failure or 5xx
    // as ERROR_SERVER_NETWORK, an unparsable reply as ERROR_SERVER_WRONG_PROTOCOL;
    // other statuses report nothing here.
    virtual void reportFailedStatus(int status);
    // Runs `attempt` up to three times, pausing 1 s and then 2 s between; a 2xx
    // or 4xx status or a cancellation ends the retries. Returns the last status.
    int withRetries(const std::function<int()>& attempt);
    // Waits up to `seconds` whole seconds (pause units, see Waits.h); returns early once cancelled.
    void pause(int seconds);

    std::string makeUrl(const char* endpoint);
    std::string makeUrl(const char* endpoint, const std::string& argument);
    // POST with up to three attempts (pauses of 1 s and 2 s); 2xx and 4xx end the retries.
    int post(const std::string& url, const Json::Value& body, Json::Value& reply);

    BaseOptionValue* options() const { return options_; }
    const std::atomic<bool>& cancelFlag() const { return cancelled_; }
    // Marks the run as cancelled without the side effects of cancel(), as when the peer cancels.
    void markCancelled() { cancelled_ = true; }
    ServerInfo& serverInfo() { return server_; }

private:
    static void threadMain(BaseTask* task);

    ServerInfo server_;
    BaseOptionValue* options_;
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
    std::atomic<bool> running_{false};
    BaseOptionValue defaultOptions_;
};

} // namespace Moravel
