// register, login, logout, devices, nearby and version: one small core task each.
#include "Commands.h"
#include "PasswordInput.h"
#include "TaskRunner.h"
#include "TerminalText.h"

#include "CliOptions.h"
#include "account/LoginUserTask.h"
#include "account/RegisterUserTask.h"
#include "nearby/CloseNearbyTask.h"
#include "nearby/GetDeviceListTask.h"
#include "nearby/PublishNearbyTask.h"
#include "nearby/SearchNearbyTask.h"
#include "net/Json.h"
#include "task/Hooks.h"
#include "version/UpdateDeviceTask.h"

#include <json/json.h>

namespace trivane::cli {

using namespace Moravel;

namespace {

// What a command needs to know of a finished task. The errors are all kept, so failedWith() finds
// a code even when other reports followed it, while `last` holds just the final report.
struct SimpleOutcome {
    int finishedCode = 0;
    bool cancelledHere = false;
    std::vector<int> errors; // error codes reported, in order
    TaskReport last;         // the last report, with the task's results
    bool failedWith(int code) const { return std::find(errors.begin(), errors.end(), code) != errors.end(); }
};

// Runs one task to its end on the session's own token, which the task gets by pointer: what a
// command puts into session.token() beforehand is what the task sees. The options are borrowed
// too, so the caller's object must outlive the run.
SimpleOutcome runSimple(Session& session, BaseTask& task, BaseOptionValue& options) {
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    SimpleOutcome outcome;
    const RunOutcome run = runTask(
        task,
        [&](const TaskReport& report) {
            session.keepCredentials();
            if (report.kind == Kind::Error)
                outcome.errors.push_back(report.code);
            outcome.last = report;
        },
        nullptr);
    // Once more after the run, for a change to the token made after the last report.
    session.keepCredentials();
    outcome.finishedCode = run.finishedCode;
    outcome.cancelledHere = run.cancelledHere;
    return outcome;
}

// Prints why a command failed and returns its exit code, so that callers can return the call
// itself. A cancel comes before any error. The general service errors then replace the caller's
// message, the network first: with ERROR_SERVER_NETWORK among the errors, "the search failed"
// becomes "the service could not be reached".
int failWith(const SimpleOutcome& outcome, const std::string& message) {
    if (outcome.finishedCode == Code::FINISHED_CANCEL) {
        std::fprintf(stderr, "trivane-cli: cancelled\n");
        return exitCancelled;
    }
    std::string text = message;
    if (outcome.failedWith(Code::ERROR_SERVER_NETWORK))
        text = "the service could not be reached";
    else if (outcome.failedWith(Code::ERROR_SERVER_WRONG_PROTOCOL))
        text = "the service answered something this client does not understand";
    else if (outcome.failedWith(Code::ERROR_SERVER_AUTHENTICATAION))
        text = "the service refused the sign-in; sign in again with 'trivane-cli login USER_ID'";
    std::fprintf(stderr, "trivane-cli: %s\n", text.c_str());
    return exitFailure;
}

// A rejected session is dropped, so that later commands don't keep offering it.
void forgetRejectedSession(Session& session, const SimpleOutcome& outcome) {
    if (!outcome.failedWith(Code::ERROR_SERVER_AUTHENTICATAION))
        return;
    // Only the user and the access token go; the rest of the token is left as it was.
    session.token().userId = "";
    session.token().accessToken.clear();
    session.keepCredentials();
}

// Prints one record per device, and nothing for an empty list. The profile name is a wide string
// while the other fields are UTF-8, so the JSON branch converts only that one and the text branch
// converts the others. The text columns are id, profile name, device name and system, separated by
// tabs.
void printDevices(const std::vector<DeviceRecord>& devices, bool json, std::FILE* out) {
    for (const DeviceRecord& device : devices) {
        if (json) {
            Json::Value line(Json::objectValue);
            line["event"] = "device";
            line["device_id"] = device.deviceId;
            line["device_name"] = device.deviceName;
            line["profile_name"] = toUtf8(device.profileName);
            line["os_type"] = device.osType;
            std::fputs(writeCompact(line).c_str(), out);
        } else {
            // Names can hold any characters, so each field is escaped by itself, before the tabs
            // that separate the columns are added.
            std::fprintf(out, "%s\t%s\t%s\t%s\n", escapeForTerminal(fromUtf8(device.deviceId)).c_str(),
                         escapeForTerminal(device.profileName).c_str(),
                         escapeForTerminal(fromUtf8(device.deviceName)).c_str(),
                         escapeForTerminal(fromUtf8(device.osType)).c_str());
        }
    }
    std::fflush(out);
}

} // namespace

int registerUser(Session& session, const CommandLine& line, std::FILE* out) {
    const std::string password = readPassword(line.passwordFd, "Password for " + line.userId + ": ");
    CliOptions options(session.restUrl(), L"", false);
    RegisterUserTask task(line.userId, password, fromUtf8(line.userName));
    const SimpleOutcome outcome = runSimple(session, task, options);
    if (outcome.finishedCode == Code::FINISHED_SUCCESS) {
        std::fprintf(out, "registered %s\n", escapeForTerminal(fromUtf8(line.userId)).c_str());
        return 0;
    }
    struct Refusal {
        int code;
        const char* text;
    };
    // The service's reasons for a refusal, tried in this order; the first one reported gives the
    // message. failWith() may still put a general service error in its place.
    static const Refusal refusals[] = {
        {RegisterUserTask::ERROR_EXIST_USER_ID, "that user id is taken"},
        {RegisterUserTask::ERROR_EXIST_USER_EMAIL, "that e-mail address is already registered"},
        {RegisterUserTask::ERROR_INVALID_USER_ID, "the service does not accept that user id"},
        {RegisterUserTask::ERROR_INVALID_USER_PASSWORD, "the service does not accept that password"},
    };
    for (const Refusal& refusal : refusals)
        if (outcome.failedWith(refusal.code))
            return failWith(outcome, refusal.text);
    return failWith(outcome, "the registration failed");
}

int login(Session& session, const CommandLine& line, std::FILE* out) {
    const std::string password = readPassword(line.passwordFd, "Password for " + line.userId + ": ");
    // The task takes no arguments, so the credentials reach it through the session's token. This
    // overwrites a user who was signed in before, which is why a failed attempt ends signed out
    // and not back in the old session.
    session.token().userId = line.userId;
    session.token().userPassword = password;
    CliOptions options(session.restUrl(), L"", false);
    LoginUserTask task;
    const SimpleOutcome outcome = runSimple(session, task, options);
    // Cleared before the result is looked at, so that success and failure both leave the token
    // without the password.
    session.token().userPassword = "";
    if (outcome.finishedCode == Code::FINISHED_SUCCESS) {
        std::fprintf(out, "signed in as %s\n", escapeForTerminal(fromUtf8(line.userId)).c_str());
        return 0;
    }
    // Nothing of a failed sign-in is kept: no user, no token.
    session.token().userId = "";
    session.token().accessToken.clear();
    session.keepCredentials();
    // Handled here because failWith() would advise signing in again, which is no help to someone
    // who has just tried.
    if (outcome.failedWith(Code::ERROR_SERVER_AUTHENTICATAION)) {
        std::fprintf(stderr, "trivane-cli: wrong user id or password\n");
        return exitFailure;
    }
    return failWith(outcome, "the sign-in failed");
}

int logout(Session& session, const CommandLine&, std::FILE* out) {
    // The user must be gone before the task runs, as that makes it ask for a device token. The
    // access token is left in place until the run is over.
    session.token().userId = "";
    session.token().userPassword = "";
    CliOptions options(session.restUrl(), L"", false);
    LoginUserTask task; // without user credentials: back to the device's own token
    const SimpleOutcome outcome = runSimple(session, task, options);
    // Done whatever the outcome: signing out works locally even when the service can't be reached,
    // so the command returns 0 and the trouble goes to standard error only.
    session.token().accessToken.clear();
    session.keepCredentials();
    if (outcome.finishedCode != Code::FINISHED_SUCCESS)
        std::fprintf(stderr, "trivane-cli: the service was not told (%s); signed out here\n",
                     outcome.failedWith(Code::ERROR_SERVER_NETWORK) ? "not reachable" : "refused");
    std::fprintf(out, "signed out\n");
    return 0;
}

int listDevices(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    GetDeviceListTask task;
    const SimpleOutcome outcome = runSimple(session, task, options);
    if (outcome.finishedCode != Code::FINISHED_SUCCESS) {
        // Comes before failWith(), whose message depends on signedIn(). After a rejected session
        // the choice below hardly matters, since failWith() has its own text for that error.
        forgetRejectedSession(session, outcome);
        return failWith(outcome, session.signedIn() ? "the device list could not be fetched"
                                                    : "not signed in ('trivane-cli login USER_ID')");
    }
    printDevices(outcome.last.devices, line.json, out);
    return 0;
}

int nearby(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    // Publishing wins when both flags are set; with neither, the command searches. The two tasks
    // share only their base class, hence the pointer to BaseTask.
    if (line.publish || line.close) {
        std::unique_ptr<BaseTask> task;
        if (line.publish)
            task = std::make_unique<PublishNearbyTask>();
        else
            task = std::make_unique<CloseNearbyTask>();
        const SimpleOutcome outcome = runSimple(session, *task, options);
        if (outcome.finishedCode != Code::FINISHED_SUCCESS)
            return failWith(outcome, "the service refused the request");
        std::fprintf(out, "%s\n",
                     line.publish ? "this device is announced nearby" : "announcement withdrawn");
        return 0;
    }
    SearchNearbyTask task;
    const SimpleOutcome outcome = runSimple(session, task, options);
    if (outcome.finishedCode != Code::FINISHED_SUCCESS)
        return failWith(outcome, "the search failed");
    // The devices come from the search's last report. Finding none is a success with no output.
    printDevices(outcome.last.devices, line.json, out);
    return 0;
}

int checkVersion(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    UpdateDeviceTask task;
    const SimpleOutcome outcome = runSimple(session, task, options);
    // An update being needed is an answer, not a failure of the check.
    const bool needUpdate = outcome.failedWith(UpdateDeviceTask::ERROR_NEED_UPDATE);
    // The task reports a needed update as an error, so the finish code alone can't decide. With
    // ERROR_NEED_UPDATE among the errors, an unsuccessful finish still prints need_update as yes
    // and returns 0; scripts must read that field, not the exit code.
    if (outcome.finishedCode != Code::FINISHED_SUCCESS && !needUpdate)
        return failWith(outcome, "the version check failed");
    // References into `outcome`, which lives until the function returns.
    const std::string& required = outcome.last.requiredVersion;
    const std::string& message = outcome.last.updateMessage;
    if (line.json) {
        Json::Value event(Json::objectValue);
        event["event"] = "version";
        event["app_version"] = appVersion;
        event["required_version"] = required;
        event["update_message"] = message;
        event["need_update"] = needUpdate;
        std::fputs(writeCompact(event).c_str(), out);
    } else {
        std::fprintf(out, "version: %s\nrequired_version: %s\nupdate_message: %s\nneed_update: %s\n",
                     escapeForTerminal(fromUtf8(appVersion)).c_str(),
                     escapeForTerminal(fromUtf8(required)).c_str(),
                     escapeForTerminal(fromUtf8(message)).c_str(), needUpdate ? "yes" : "no");
    }
    std::fflush(out);
    return 0;
}

} // namespace trivane::cli
