// listen: keeps the push channel open and answers what arrives on it, so that
// a machine without a window can serve as one of the account's devices.
#include "CliOptions.h"
#include "Commands.h"
#include "TaskRunner.h"
#include "TerminalText.h"

#include "mydevice/DownloadResTask.h"
#include "mydevice/UploadResTask.h"
#include "nearby/CloseNearbyTask.h"
#include "nearby/PublishNearbyTask.h"
#include "net/Json.h"
#include "net/ServerInfo.h"
#include "version/UpdateDeviceTask.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace trivane::cli {

using namespace Moravel;

namespace {

// The wait after a failed push request runs 100, 600, 1100 ms and so on to 9600, then 10100, where
// it stays because the limit is tested before the step is added.
constexpr auto firstRetry = std::chrono::milliseconds(100);
constexpr auto retryStep = std::chrono::milliseconds(500);
constexpr auto longestRetry = std::chrono::milliseconds(10000);

std::string pushUrl(const Session& session) {
    std::string host = session.settings().pushServer;
    if (host.empty()) {
        // The REST base is "https://HOST/api/v1/": the push channel lives on the same host.
        const std::string& rest = session.restUrl();
        // The host lies between the scheme and the next slash and keeps its port: for an https
        // base on HOST:8443 the search finds 5, start is 8, and the nine characters HOST:8443 are
        // taken.
        const size_t start = rest.find("://") + 3;
        host = rest.substr(start, rest.find('/', start) - start);
    }
    return "https://" + host + "/push/v1/sub";
}

// The text goes out as it is, so callers first pass whatever came from outside through
// escapeForTerminal(). The flush lets a reading program see the event at once.
void printEvent(std::FILE* out, bool json, const Json::Value& event, const std::string& text) {
    std::fputs(json ? writeCompact(event).c_str() : (text + "\n").c_str(), out);
    std::fflush(out);
}

// Runs a task to its end without output of its own; true on success. `last`
// receives the last report, with the task's results.
bool runQuietly(Session& session, BaseTask& task, BaseOptionValue& options, TaskReport* last = nullptr) {
    task.setOptions(&options);
    // The task works on the session's own token, so what it obtains is there for keepCredentials()
    // to store. That runs at each report as well as at the end, so new credentials are kept even
    // if the run breaks off midway.
    task.setAuthToken(&session.token());
    const RunOutcome outcome = runTask(
        task,
        [&](const TaskReport& report) {
            session.keepCredentials();
            if (last)
                *last = report;
        },
        nullptr);
    session.keepCredentials();
    return outcome.finishedCode == Code::FINISHED_SUCCESS;
}

// Answers one request of another device of the account.
void answerRequest(Session& session, const std::string& action, const std::wstring& key,
                   BaseOptionValue& options, bool json, std::FILE* out) {
    std::unique_ptr<TransferTask> task;
    // The action is seen from this device: upload sends, download receives. The caller admits just
    // these two words, so the else branch means download.
    if (action == "upload")
        task = std::make_unique<UploadResTask>(key);
    else
        task = std::make_unique<DownloadResTask>(key);
    TaskReport finished;
    const bool ok = runQuietly(session, *task, options, &finished);
    const std::string requester = finished.requester ? finished.requester->deviceId : "";
    Json::Value event(Json::objectValue);
    event["event"] = "request";
    event["action"] = action;
    event["key"] = toUtf8(key);
    event["device_id"] = requester;
    event["ok"] = ok;
    printEvent(out, json, event,
               std::string(action == "upload" ? "sent to " : "received from ") +
                   escapeForTerminal(fromUtf8(requester)) + (ok ? ": done" : ": failed"));
}

} // namespace

int listen(Session& session, const CommandLine& line, std::FILE* out) {
    const std::string shared = sharedFolder(session, line);
    if (shared.empty()) {
        std::fprintf(stderr, "trivane-cli: no shared folder: give --shared DIR or set shared-dir\n");
        return exitUsage;
    }
    if (!session.signedIn())
        std::fprintf(stderr, "trivane-cli: not signed in: only keys pushed to this device arrive\n");
    CliOptions options(session.restUrl(), fromUtf8(shared), false);
    if (session.token().accessToken.empty()) {
        UpdateDeviceTask update; // registers the device and obtains a token
        runQuietly(session, update, options);
    }
    // The outcome is not looked at: listening starts even when publishing fails.
    PublishNearbyTask publish;
    runQuietly(session, publish, options);

    std::atomic<bool> stop{false};
    // The push request blocks this thread and takes its cancel signal as an atomic flag, so the
    // watcher carries an interrupt over into stop, looking every 50 ms.
    std::thread watcher([&] {
        while (!stop) {
            if (interrupted())
                stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ServerInfo channel;
    channel.auth = &session.token();
    channel.cancelSignal = &stop;
    const std::string url = pushUrl(session);
    Json::Value ready(Json::objectValue);
    ready["event"] = "listening";
    ready["shared"] = shared;
    printEvent(out, line.json, ready, "listening; shared folder " + escapeForTerminal(fromUtf8(shared)));

    int status = 0;
    auto retry = firstRetry;
    while (!stop) {
        Json::Value message;
        const int answer = channel.request(url, Json::Value(Json::objectValue), message);
        // Tested before the answer, since a request cut short by stop is not a failure to wait for
        // and retry.
        if (stop)
            break;
        // A refused user session ends the loop, because it takes a new sign-in to replace it. A
        // device token is dropped and fetched anew; the answer is still 401, so the code goes
        // through the wait below before asking again.
        if (answer == 401) {
            if (session.signedIn()) {
                std::fprintf(stderr, "trivane-cli: the service refused the session; sign in again\n");
                status = exitFailure;
                break;
            }
            session.token().accessToken.clear();
            UpdateDeviceTask update;
            runQuietly(session, update, options);
        }
        if (answer != 200) {
            std::this_thread::sleep_for(retry);
            if (retry < longestRetry)
                retry += retryStep;
            continue;
        }
        retry = firstRetry;
        const std::string pushedKey = getString(message, "akey", "");
        const std::string action = getString(message, "action", "");
        const std::wstring key = getWString(message, "key", L"");
        // A pushed key is only printed, even when the message also has an action. Messages with
        // another action or an empty key are passed over silently.
        if (!pushedKey.empty()) {
            Json::Value event(Json::objectValue);
            event["event"] = "pushed_key";
            event["key"] = pushedKey;
            event["profile_name"] = getString(message, "profile_name", "");
            printEvent(out, line.json, event,
                       escapeForTerminal(getWString(message, "profile_name", L"")) + " sends the key " +
                           escapeForTerminal(fromUtf8(pushedKey)));
        } else if ((action == "upload" || action == "download") && !key.empty()) {
            // Returns when the transfer has ended, and only then is the next push request sent, so
            // requests are answered one at a time.
            answerRequest(session, action, key, options, line.json, out);
        }
    }
    // A refused session leaves the loop with stop still false; without this line the watcher would
    // run on and join() would block until an interrupt.
    stop = true;
    watcher.join();
    CloseNearbyTask close;
    runQuietly(session, close, options);
    return interrupted() && status == 0 ? 0 : status;
}

} // namespace trivane::cli
