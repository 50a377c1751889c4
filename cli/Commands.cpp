/*
 * Runs the commands that move files, handle keys and browse another device, and turns each result
 * into an exit status. A command builds options and a task, hands the task the addresses of those
 * options and of the session's token, and runs it through runTask. Transfers route their reports
 * through a TransferRun, which gathers state in handle, draws in tick and settles the wording and
 * status in finish. Pushing and deleting a key share runKeyTask, while listRemote reads its
 * reports itself. The public fields of a TransferRun must be set before the task runs, because
 * handle and finish read them.
 */
#include "Commands.h"

#include "CliOptions.h"
#include "ErrorText.h"
#include "TaskRunner.h"
#include "TerminalText.h"
#include "TransferOutput.h"

#include "engine/DownloadTask.h"
#include "engine/ReceivedName.h"
#include "engine/UploadTask.h"
#include "info/DeviceInfo.h"
#include "keys/DeleteKeyTask.h"
#include "keys/PushKeyTask.h"
#include "mydevice/DownloadReqTask.h"
#include "mydevice/GetFileListTask.h"
#include "mydevice/UploadReqTask.h"
#include "net/Json.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace trivane::cli {

using namespace Moravel;
using Clock = TransferProgress::Clock;

namespace {

// Caps redrawing at ten times a second, however fast the reports arrive.
constexpr auto displayInterval = std::chrono::milliseconds(100);

// The default stands for TRANSFERRING_SERVER: the one caller tests isModeCode first, so no other
// code gets here. A new mode code has to be added to both functions, or it would be shown as
// "relay" or treated as the end of a file.
std::string modeName(int code) {
    switch (code) {
    case Code::TRANSFERRING_ACTIVE:
        return "active";
    case Code::TRANSFERRING_PASSIVE:
        return "passive";
    default:
        return "relay";
    }
}

// Tells a progress report from the other Transferring codes. In handle, a code that is neither a
// mode nor a start or resume falls through to endFile.
bool isModeCode(int code) {
    return code == Code::TRANSFERRING_ACTIVE || code == Code::TRANSFERRING_PASSIVE ||
           code == Code::TRANSFERRING_SERVER;
}

// Success gives 0 and a cancel made on this side gives 130. A cancel by the other side counts as a
// plain failure and gives 1, like the remaining codes.
int exitStatus(const RunOutcome& outcome) {
    if (outcome.finishedCode == Code::FINISHED_SUCCESS)
        return 0;
    // FINISHED_CANCEL alone does not say who cancelled, so cancelledHere must be tested as well.
    if (outcome.finishedCode == Code::FINISHED_CANCEL && outcome.cancelledHere)
        return exitCancelled;
    return exitFailure;
}

// Drives one send or receive: reports into progress, progress onto the output.
class TransferRun {
public:
    // JSON output is chosen without looking at the stream. For human output, isatty decides
    // between bars redrawn in place and plain lines, so redirecting stdout changes the form
    // without an option.
    TransferRun(Session& session, TaskKind kind, bool json, std::FILE* out)
        : session_(session), kind_(kind),
          output_(json ? makeJsonOutput(out)
                       : makeHumanOutput(out, ::isatty(::fileno(out)), kind == TaskKind::Send)) {}

    // Takes in one report. The steps before the switch look at lists that may come with a report
    // of whatever kind, so they must stay ahead of the early returns below. Nothing here is
    // locked: handle, tick and finish share the same members and must not overlap.
    void handle(const TaskReport& report) {
        const auto now = Clock::now();
        session_.keepCredentials();
        // An empty list replaces the known files only when the report is the file list itself. In
        // other reports it just means that no list came along, and taking it over would wipe the
        // progress.
        if (!report.files.empty() || report.code == Code::PREPARING_UPDATED_FILE_LIST)
            progress_.setFiles(report.files);
        for (const auto& name : report.refusedNames)
            if (std::find(refused_.begin(), refused_.end(), name) == refused_.end()) {
                // Reports may repeat a name, so it is recorded and announced the first time only.
                // The size of refused_ is also the count that finish puts in its message.
                refused_.push_back(name);
                // The name is judged again with this run's allowHidden, to choose between the
                // message that mentions --allow-hidden and the general one. The field must
                // therefore match the value given to the task's options.
                output_->refused(name, receivedNameRefusal(name, allowHidden) == NameRefusal::Hidden);
            }
        // The first list that is not empty is taken and announced once; later ones are ignored.
        // finish uses its size to turn an otherwise successful send into a failure.
        if (unreadable_.empty() && !report.unreadablePaths.empty()) {
            unreadable_ = report.unreadablePaths; // final once the send asks for its key
            for (const std::wstring& path : unreadable_)
                output_->unreadable(path);
        }
        switch (report.kind) {
        case Kind::Error:
            // A file this side could not write explains the failed passes after it: that message stays.
            if (writeFailed_)
                return;
            // This text needs the two counts from the report, which errorText does not receive, so
            // it is built here. For other codes, an empty text leaves the earlier message in
            // place, and a later error with a text replaces it.
            if (kind_ == TaskKind::Send && report.code == UploadTask::ERROR_TOO_MANY_FILES)
                error_ = tooManyFilesText(report.fileCount, report.maxFiles);
            else if (std::string text = errorText(kind_, report.code, session_.restUrl()); !text.empty())
                error_ = text;
            // Set after the message is stored, so the write error's own text gets in and the
            // errors that follow are stopped by the test above.
            writeFailed_ =
                kind_ == TaskKind::Receive && (report.code == DownloadTask::ERROR_FILE_NO_DISK_SPACE ||
                                               report.code == DownloadTask::ERROR_FILE_NO_DOWNLOAD_PATH);
            return;
        case Kind::Preparing:
            // With showKey off, as when putting or getting files on a device, the key is neither
            // printed nor followed by the waiting line. That line is also left out when a link was
            // printed.
            if (report.code == Code::PREPARING_UPDATED_KEY) {
                if (showKey) {
                    output_->key(report.key, report.link, report.expires);
                    if (report.link.empty() && kind_ == TaskKind::Send)
                        output_->waiting();
                }
            } else if (report.code == Code::PREPARING_UPDATED_FILE_LIST) {
                // From here on the transfer counts as begun. finish relies on this to tell a
                // transfer that did not start from one that broke off.
                listed_ = true;
                output_->fileList(progress_);
            }
            return;
        case Kind::Transferring:
            if (!report.file)
                return;
            if (isModeCode(report.code)) {
                // The mode is taken from each progress report, so a switch during the transfer,
                // say from relay to active, shows at the next redraw.
                mode_ = modeName(report.code);
                progress_.progress(*report.file, now);
                changed_ = true;
            } else if (report.code == Code::TRANSFERRING_START_NEW_FILE ||
                       report.code == Code::TRANSFERRING_RESUME) {
                progress_.startFile(*report.file, now);
                changed_ = true;
            } else {
                // Reached by the remaining codes too, so the file is closed in the progress
                // whatever ended it, but only TRANSFERRING_END_FILE announces it as complete.
                progress_.endFile(*report.file, now);
                // A refused name has no place here: its bytes were dropped, not received.
                const bool refused = kind_ == TaskKind::Receive && report.file->localPath.empty();
                if (report.code == Code::TRANSFERRING_END_FILE && !refused)
                    output_->fileComplete(*report.file, progress_, mode_, now);
            }
            return;
        default:
            return;
        }
    }

    // Draws if something changed, the mode is known and the interval has passed. When it returns
    // early, changed_ stays set, so an update held back by the interval is drawn by a later tick.
    // For example, a change 40 ms after the last drawing waits until at least 100 ms have passed.
    void tick() {
        const auto now = Clock::now();
        if (!changed_ || mode_.empty() || now - lastDrawn_ < displayInterval)
            return;
        changed_ = false;
        lastDrawn_ = now;
        output_->progress(progress_, mode_, now);
    }

    // Picks the result and its message, reports both and returns the exit status. The order of the
    // tests matters: the first that fits wins, going from a definite cause to a guess. It must run
    // after the last report, which run.finish(runTransfer(task, run)) ensures, since the argument
    // is evaluated before the call.
    int finish(const RunOutcome& outcome) {
        session_.keepCredentials();
        Outcome result = Outcome::Failed;
        std::string message;
        // A task can finish successfully with no files at all. That is a failure only for a
        // command that set nothingCameMessage; otherwise the later tests decide.
        const bool nothingCame = outcome.finishedCode == Code::FINISHED_SUCCESS && progress_.files().empty();
        if (nothingCame && !nothingCameMessage.empty()) {
            // The result keeps its initial Failed here and in the unreadable case below, although
            // the task itself reported success.
            message = nothingCameMessage;
        } else if (outcome.finishedCode == Code::FINISHED_SUCCESS && !unreadable_.empty()) {
            message = "the rest was sent, but " + std::to_string(unreadable_.size()) +
                      " path(s) could not be read and were not sent";
        } else if (outcome.finishedCode == Code::FINISHED_SUCCESS) {
            result = Outcome::Success;
        } else if (outcome.finishedCode == Code::FINISHED_CANCEL) {
            result = Outcome::Cancelled;
            message = outcome.cancelledHere ? "cancelled" : "the other side cancelled the transfer";
        } else if (!error_.empty()) {
            // A stored error text names a cause seen on this side, so it comes before the refused
            // names and before the guesses about the other side.
            message = error_;
        } else if (!refused_.empty()) {
            // Refused names matter here only because the task failed. A successful transfer with
            // refused names still ends as Success, with the refusals already announced one by one.
            message = "the transfer failed: " + std::to_string(refused_.size()) +
                      " name(s) were refused and not written";
        } else if (!listed_) {
            // No file list came, so nothing was transferred. The command's own explanation goes
            // first, and otherwise the direction of the transfer selects the likely cause.
            message =
                !notStartedMessage.empty() ? notStartedMessage
                : kind_ == TaskKind::Receive
                    ? "no transfer took place: the sender stopped (it gave up, was cancelled or is gone) "
                      "or the key was already used"
                    : "no transfer took place (the key was withdrawn, cancelled or already used)";
        } else {
            message = peerGoneMessage.empty() ? "the transfer failed" : peerGoneMessage;
        }
        // A cancel from the other side is a failure for this user. It is changed only now, after
        // the branch above has chosen the message that names the other side, and it agrees with
        // the 1 that exitStatus returns.
        if (result == Outcome::Cancelled && !outcome.cancelledHere)
            result = Outcome::Failed;
        output_->finished(result, message, progress_, Clock::now());
        if (result != Outcome::Success)
            std::fprintf(stderr, "trivane-cli: %s\n", message.c_str());
        // exitStatus looks at the task's code alone and would return 0 for a task that succeeded
        // but was judged Failed above. With FINISHED_SUCCESS and two unreadable paths, for
        // instance, this returns 1.
        return result == Outcome::Success || outcome.finishedCode != Code::FINISHED_SUCCESS
                   ? exitStatus(outcome)
                   : exitFailure;
    }

    bool showKey = true;
    // Receiving: names whose first part starts with "." are accepted.
    bool allowHidden = false;
    // Set when a transfer that moved no file at all is a failure, in these words.
    std::string nothingCameMessage;
    // Set when a transfer that ended before its file list came has a likelier cause than the usual one.
    std::string notStartedMessage;
    // Set when a transfer that began and then failed for no reason of this side's own is most likely
    // explained by the other side going away, in these words.
    std::string peerGoneMessage;

private:
    Session& session_;
    TaskKind kind_;
    std::unique_ptr<TransferOutput> output_;
    TransferProgress progress_;
    std::string mode_; // known from the first progress report
    // The last error that had a text. It is used only if the task fails in the end, so an error
    // the task recovered from does not show in the result.
    std::string error_;
    // Once set, it stays set, and no later error changes error_.
    bool writeFailed_ = false;
    std::vector<std::wstring> refused_;
    bool listed_ = false;
    // Set by reports that move the progress and cleared by tick when it draws.
    bool changed_ = false;
    std::vector<std::wstring> unreadable_; // sending: paths that could not be read, not sent
    Clock::time_point lastDrawn_{};
};

// Both callbacks refer to run, which must therefore outlive the call. The callers keep it as a
// local variable beside the task.
RunOutcome runTransfer(TransferTask& task, TransferRun& run) {
    return runTask(
        task, [&](const TaskReport& report) { run.handle(report); }, [&] { run.tick(); });
}

// Makes a path absolute without touching the disk beyond the current folder: "." and ".." are
// resolved as text and links are not followed. From /home/u, "a/../in/" becomes "/home/u/in".
// localPaths uses it for files as well.
std::filesystem::path absoluteFolder(const std::string& folder) {
    std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
    std::string text = path.string();
    // lexically_normal keeps a trailing slash, which would make "/srv/in/" and "/srv/in" two
    // different destinations. The size test keeps the root "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Runs a task without files (push, delete); true when it succeeded.
int runKeyTask(Session& session, BaseTask& task, TaskKind kind, const std::string& done, std::FILE* out) {
    // Holds the last error that has a text. Codes without one leave it alone, and if it is still
    // empty at the end a general sentence is printed.
    std::string error;
    const RunOutcome outcome = runTask(
        task,
        [&](const TaskReport& report) {
            session.keepCredentials();
            if (report.kind == Kind::Error)
                if (std::string text = errorText(kind, report.code, session.restUrl()); !text.empty())
                    error = text;
        },
        nullptr);
    session.keepCredentials();
    if (outcome.finishedCode == Code::FINISHED_SUCCESS) {
        // `done` is printed as it is, so the callers escape the key or device id they put into it.
        std::fprintf(out, "%s\n", done.c_str());
    } else if (outcome.finishedCode == Code::FINISHED_CANCEL) {
        std::fprintf(stderr, "trivane-cli: cancelled\n");
    } else {
        std::fprintf(stderr, "trivane-cli: %s\n",
                     error.empty() ? "the service refused the request" : error.c_str());
    }
    return exitStatus(outcome);
}

// The chosen files and folders as absolute paths; nullopt (after saying which) when one is missing.
std::optional<std::vector<std::wstring>> localPaths(const std::vector<std::string>& given) {
    std::vector<std::wstring> paths;
    for (const std::string& path : given) {
        // With an error_code, exists returns false instead of throwing, so a path that cannot be
        // examined is reported as missing too.
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            std::fprintf(stderr, "trivane-cli: no such file or folder: %s\n",
                         escapeForTerminal(fromUtf8(path)).c_str());
            // One missing path stops the whole command before a task is built, so nothing is sent
            // in part.
            return std::nullopt;
        }
        paths.push_back(fromUtf8(absoluteFolder(path).string()));
    }
    return paths;
}

} // namespace

int sendFiles(Session& session, const CommandLine& line, std::FILE* out) {
    const auto paths = localPaths(line.paths);
    if (!paths)
        return exitFailure;
    // Declared before the task and so destroyed after it: the task is given a pointer to these
    // options. The other commands keep the same order.
    CliOptions options(session.restUrl(), L"", false);
    UploadTask task(*paths, line.link, line.secure);
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    TransferRun run(session, TaskKind::Send, line.json, out);
    run.peerGoneMessage = "the receiver is gone or stopped taking the files before all of them arrived";
    return run.finish(runTransfer(task, run));
}

int receiveFiles(Session& session, const CommandLine& line, std::FILE* out) {
    // Never the current folder by default: run in a home folder, it would take a sender's files
    // among the user's own settings.
    std::string folder = line.destination.value_or(session.settings().downloadDir);
    if (folder.empty()) {
        folder = defaultDownloadFolder().string();
        if (folder.empty()) {
            std::fprintf(stderr,
                         "trivane-cli: no folder to receive into: give --to DIR or set download-dir\n");
            return exitFailure;
        }
        // The folder was not chosen by the user, so it is named. The notice goes to stderr and is
        // left out with --json.
        if (!line.json)
            std::fprintf(stderr, "trivane-cli: receiving into %s\n",
                         escapeForTerminal(fromUtf8(folder)).c_str());
    }
    // Made absolute before it enters the journal name, so "in" and "./in/" given from the same
    // folder lead to the same journal.
    const std::wstring destination = fromUtf8(absoluteFolder(folder).string());
    const std::wstring key = fromUtf8(line.key);
    // One journal per key and destination, so an interrupted receive continues its partial files.
    const std::string journalName = md5Hex(line.key + "\n" + toUtf8(destination)) + ".json";

    CliOptions options(session.restUrl(), destination, line.overwrite, line.allowHidden);
    DownloadTask task(key, destination);
    task.setResumeJournal(fromUtf8((session.configFolder() / "resume" / journalName).string()));
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    TransferRun run(session, TaskKind::Receive, line.json, out);
    // The options got the same value above; this copy only steers how a refusal is worded.
    run.allowHidden = line.allowHidden;
    run.peerGoneMessage =
        "the sender is gone: it stopped sending before all files arrived. What arrived is "
        "kept; while the sender still offers this key, running the same command again resumes";
    return run.finish(runTransfer(task, run));
}

int pushKey(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    PushKeyTask task(fromUtf8(line.key), line.deviceId);
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    return runKeyTask(session, task, TaskKind::Push,
                      "pushed the key to " + escapeForTerminal(fromUtf8(line.deviceId)), out);
}

int deleteKey(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    DeleteKeyTask task(fromUtf8(line.key));
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    return runKeyTask(session, task, TaskKind::Delete,
                      "deleted the key " + escapeForTerminal(fromUtf8(line.key)), out);
}

// --shared wins over the setting even when it is empty. An empty folder is returned as it is and
// not made absolute, so that callers can test for it.
std::string sharedFolder(const Session& session, const CommandLine& line) {
    const std::string folder = line.sharedDir.value_or(session.settings().sharedDir);
    return folder.empty() ? "" : absoluteFolder(folder).string();
}

int listRemote(Session& session, const CommandLine& line, std::FILE* out) {
    CliOptions options(session.restUrl(), L"", false);
    GetFileListTask task(line.deviceId, fromUtf8(line.remoteFolder), line.refresh);
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    std::string error;
    std::vector<ListingEntry> entries;
    const RunOutcome outcome = runTask(
        task,
        [&](const TaskReport& report) {
            session.keepCredentials();
            // The entries come with the Finished report. They are copied because they are printed
            // after runTask has returned, and only if the outcome was a success.
            if (report.kind == Kind::Finished)
                entries = report.entries;
            // Tested ahead of errorText, which would call this an unknown key. The user gave a
            // device and no key, so the message speaks of the device.
            if (report.kind == Kind::Error && report.code == DownloadTask::ERROR_NO_EXIST_KEY)
                error = "the device did not answer (is it listening and signed in to this account?)";
            else if (report.kind == Kind::Error && report.code == GetFileListTask::ERROR_WRONG_FILE_LIST)
                error = "the listing could not be read";
            else if (report.kind == Kind::Error)
                if (std::string text = errorText(TaskKind::Receive, report.code, session.restUrl());
                    !text.empty())
                    error = text;
        },
        nullptr);
    session.keepCredentials();
    if (outcome.finishedCode != Code::FINISHED_SUCCESS) {
        std::fprintf(stderr, "trivane-cli: %s\n", error.empty() ? "the listing failed" : error.c_str());
        return exitStatus(outcome);
    }
    for (const ListingEntry& entry : entries) {
        if (line.json) {
            Json::Value event(Json::objectValue);
            event["event"] = "entry";
            // The path goes into the JSON value as it is, while the plain form below escapes it
            // for the terminal. The time appears in the JSON form only.
            event["path"] = toUtf8(entry.path);
            event["type"] = entry.isDirectory ? "d" : "f";
            event["size"] = Json::UInt64(entry.size);
            event["time"] = entry.time;
            std::fputs(writeCompact(event).c_str(), out);
        } else {
            std::fprintf(out, "%s %12llu %s\n", entry.isDirectory ? "d" : "f",
                         static_cast<unsigned long long>(entry.size), escapeForTerminal(entry.path).c_str());
        }
    }
    std::fflush(out);
    return 0;
}

int putRemote(Session& session, const CommandLine& line, std::FILE* out) {
    const auto paths = localPaths(line.paths);
    if (!paths)
        return exitFailure;
    CliOptions options(session.restUrl(), L"", false);
    // The destination is a folder on the other device, so it is passed on as given. absoluteFolder
    // would resolve it against this machine's current folder.
    UploadReqTask task(line.deviceId, *paths, fromUtf8(line.destination.value_or("")));
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    TransferRun run(session, TaskKind::Send, line.json, out);
    run.showKey = false;
    // The receiving device ends the transfer at once when it refuses the request.
    run.notStartedMessage = "the device refused the files or could not take them (a target folder must lie "
                            "inside its shared folder)";
    return run.finish(runTransfer(task, run));
}

int getRemote(Session& session, const CommandLine& line, std::FILE* out) {
    // --to is resolved here, and sharedFolder already returns an absolute path or "".
    const std::string folder =
        line.destination ? absoluteFolder(*line.destination).string() : sharedFolder(session, line);
    if (folder.empty()) {
        std::fprintf(stderr, "trivane-cli: no folder to fetch into: give --to DIR or set shared-dir\n");
        // Unlike receiveFiles, there is no default folder to fall back on, so this ends with 2 as
        // a usage error.
        return exitUsage;
    }
    std::vector<std::wstring> remotePaths;
    // These paths belong to the other device, so they are neither checked nor made absolute here,
    // in contrast to localPaths.
    for (const std::string& path : line.paths)
        remotePaths.push_back(fromUtf8(path));
    const std::wstring destination = fromUtf8(folder);
    CliOptions options(session.restUrl(), destination, false);
    DownloadReqTask task(line.deviceId, remotePaths, destination);
    task.setOptions(&options);
    task.setAuthToken(&session.token());
    TransferRun run(session, TaskKind::Receive, line.json, out);
    run.showKey = false;
    // The other device serves only paths inside its shared folder; when it served none,
    // a "done" with no files would hide that the request was refused.
    run.nothingCameMessage = "nothing was fetched: the device served none of the requested paths "
                             "(each must exist inside its shared folder)";
    return run.finish(runTransfer(task, run));
}

} // namespace trivane::cli
