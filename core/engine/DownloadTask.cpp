#include "engine/DownloadTask.h"

#include "engine/LocalPath.h"
#include "engine/ReceivedName.h"
#include "engine/SafeFile.h"
#include "net/Json.h"
#include "task/Hooks.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Moravel {

namespace {

constexpr StateName downloadNames[] = {
    STATE_NAME(DownloadTask, ERROR_NO_EXIST_KEY),
    STATE_NAME(DownloadTask, ERROR_FILE_NO_DOWNLOAD_PATH),
    STATE_NAME(DownloadTask, ERROR_FILE_NO_DISK_SPACE),
};

bool existsAsAnything(const std::wstring& wide) {
    const std::filesystem::path path = toPath(wide);
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

std::vector<std::wstring> splitOnSlash(const std::wstring& relative) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t slash; (slash = relative.find(L'/', start)) != std::wstring::npos; start = slash + 1)
        parts.push_back(relative.substr(start, slash - start));
    parts.push_back(relative.substr(start));
    return parts;
}

} // namespace

DownloadTask::DownloadTask(std::wstring transferKey) : DownloadTask(std::move(transferKey), L"") {}

DownloadTask::DownloadTask(std::wstring transferKey, std::wstring destinationFolder)
    : destination(std::move(destinationFolder)) {
    key = std::move(transferKey);
    keepExistingFiles = options()->keepExistingFiles();
    allowHiddenNames = options()->allowHiddenNames();
}

const char* DownloadTask::stateName(int code) {
    const char* name = findStateName(downloadNames, code);
    return name ? name : TransferTask::stateName(code);
}

void DownloadTask::setOptions(BaseOptionValue* newOptions) {
    TransferTask::setOptions(newOptions);
    keepExistingFiles = options()->keepExistingFiles();
    allowHiddenNames = options()->allowHiddenNames();
}

boost::any DownloadTask::getResult(int resultKey) {
    if (resultKey == ResultRefusedNames)
        return refusedNames;
    return TransferTask::getResult(resultKey);
}

void DownloadTask::describeReport(TaskReport& report, const void* data) {
    TransferTask::describeReport(report, data);
    if (report.hasFileList)
        report.refusedNames = refusedNames;
}

const void* DownloadTask::getResultPtr(int resultKey) {
    if (resultKey == ResultRefusedNames)
        return &refusedNames;
    return TransferTask::getResultPtr(resultKey);
}

const char* DownloadTask::eventCategory() {
    return "recv";
}

std::wstring DownloadTask::destinationFolder() {
    return withoutTrailingSlashes(destination.empty() ? options()->downloadPath() : destination);
}

bool DownloadTask::prepareDestination() {
    const std::wstring folder = destinationFolder();
    if (folder.empty())
        return false;
    std::error_code error;
    if (std::filesystem::is_directory(toPath(folder), error))
        return true;
    std::filesystem::create_directories(toPath(folder), error);
    return !error && std::filesystem::is_directory(toPath(folder), error);
}

int DownloadTask::request() {
    if (!prepareDestination())
        return 0;
    if (files.empty())
        loadJournal();
    const int status = TransferTask::request();
    // Files were left out: whatever the server answered, the transfer is not whole.
    if (status == 200 && refusedInList())
        return 0;
    return status;
}

bool DownloadTask::refusedInList() const {
    return std::any_of(files.begin(), files.end(), [](const FileState* file) { return file->path.empty(); });
}

bool DownloadTask::acceptedFilesComplete() const {
    return std::all_of(files.begin(), files.end(),
                       [](const FileState* file) { return file->path.empty() || file->sent == file->size; });
}

void DownloadTask::loadJournal() {
    if (resumeJournal.empty())
        return;
    std::ifstream in{toPath(resumeJournal)};
    Json::Value journal;
    std::stringstream text;
    text << in.rdbuf();
    if (!in || !parseJson(text.str(), journal) || getWString(journal, "key", L"") != key)
        return;
    const std::wstring folder = destinationFolder();
    std::vector<std::pair<std::wstring, std::wstring>> entries; // name, path
    for (const Json::Value& entry : journal["files"]) {
        const std::wstring name = getWString(entry, "name", L"");
        const std::wstring path = getWString(entry, "path", L"");
        // Only paths this task could have chosen itself: inside the destination
        // folder. One that is not makes the whole journal untrusted.
        if (!splitReceivedName(name) || path.size() <= folder.size() + 1 ||
            path.compare(0, folder.size(), folder) || path[folder.size()] != L'/' ||
            !splitReceivedName(path.substr(folder.size() + 1)))
            return;
        // A hidden name kept by an earlier run that allowed it is refused again now.
        if (receivedNameRefusal(name, allowHiddenNames) != NameRefusal::None)
            continue;
        entries.emplace_back(name, path);
    }
    // The records are matched to the server's list by name, like any other.
    for (auto& [name, path] : entries) {
        FileState* file = newFileState();
        file->name = std::move(name);
        file->path = std::move(path);
        takenPaths.insert(file->path);
        files.push_back(file);
    }
}

void DownloadTask::saveJournal() {
    if (resumeJournal.empty())
        return;
    Json::Value journal(Json::objectValue);
    journal["key"] = toUtf8(key);
    journal["files"] = Json::Value(Json::arrayValue);
    // Records are found again by name, so one without a place (a refused name) is simply left out.
    for (const FileState* file : files) {
        if (file->path.empty())
            continue;
        Json::Value entry(Json::objectValue);
        entry["name"] = toUtf8(file->name);
        entry["path"] = toUtf8(file->path);
        journal["files"].append(entry);
    }
    std::error_code error;
    std::filesystem::create_directories(toPath(resumeJournal).parent_path(), error);
    const std::filesystem::path target = toPath(resumeJournal);
    const std::filesystem::path temporary = target.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << writeCompact(journal);
        if (!out)
            return;
    }
    std::filesystem::rename(temporary, target, error);
}

void DownloadTask::onNotify(int kind, int code) {
    if (code == Code::FINISHED_SUCCESS && !resumeJournal.empty()) {
        std::error_code error;
        std::filesystem::remove(toPath(resumeJournal), error);
    }
    TransferTask::onNotify(kind, code);
}

int DownloadTask::searchKey() {
    Json::Value reply;
    const int status = post(makeUrl("key/search", urlEscape(key)), Json::Value(Json::objectValue), reply);
    if (status == 200) {
        key = getWString(reply, "key", L"");
        server = getString(reply, "server", "");
        report(Kind::Preparing, Code::PREPARING_UPDATED_KEY, &key);
    }
    return status;
}

int DownloadTask::searchKeyRepeatedly(int searches, int (*pauseBefore)(int search),
                                      std::chrono::steady_clock::duration limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int status = Status::NoStatus;
    for (int search = 0; search < searches; ++search) {
        if (!isCancelled())
            pause(pauseBefore(search));
        if (isCancelled()) { // after a 404 the wait counts as having found nothing
            if (status == 404)
                break;
            return status;
        }
        status = searchKey();
        if (status != 404)
            return status;
        if (Clock::now() - start > limit)
            break;
    }
    report(Kind::Error, ERROR_NO_EXIST_KEY);
    return 404;
}

int DownloadTask::requestKey() {
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    const int status = searchKey();
    if (status == 404)
        report(Kind::Error, ERROR_NO_EXIST_KEY);
    return status;
}

std::string DownloadTask::updateState(const char* state) {
    std::string word = state;
    // Once every accepted file is here, refused ones are all that is left: more
    // passes cannot bring them, so the transfer ends now, as failed, and the
    // sender learns it from its next state request.
    if (passesBegan && word != "cancel" && refusedInList() && acceptedFilesComplete()) {
        logMessage("ending the transfer: every accepted file is here, refused names remain\n");
        word = "fail";
    }
    const std::string reply = TransferTask::updateState(word.c_str());
    if (reply == "wrong_key")
        report(Kind::Error, ERROR_NO_EXIST_KEY);
    // The engine matched the reply to the records by name: a record keeps its
    // place for the whole run, a new name gets one of its own.
    bool assigned = false;
    for (FileState* file : files) {
        if (file->path.empty()) {
            file->path = localPathFor(file->name);
            if (!file->path.empty()) {
                takenPaths.insert(file->path);
                assigned = true;
            }
        }
    }
    if (assigned)
        saveJournal();
    return reply;
}

std::wstring DownloadTask::localPathFor(const std::wstring& name) {
    const auto components = splitReceivedName(name);
    if (receivedNameRefusal(name, allowHiddenNames) != NameRefusal::None) {
        if (refusedSet.insert(name).second) {
            logMessageW((L"refused received name: " + name + L"\n").c_str());
            refusedNames.push_back(name);
        }
        return {};
    }
    std::wstring candidate = destinationFolder();
    for (const std::wstring& component : *components)
        candidate += L"/" + component;
    // Two records of one transfer may carry the same name (two chosen files from
    // different folders): each needs a file of its own, overwriting allowed or not.
    const auto taken = [&](const std::wstring& path) { return takenPaths.count(path) != 0; };
    if (!taken(candidate) && (!keepExistingFiles || !existsAsAnything(candidate)))
        return candidate;

    const std::filesystem::path original = toPath(candidate);
    const std::wstring parent = fromPath(original.parent_path());
    const std::wstring stem = fromPath(original.stem());
    const std::wstring extension = fromPath(original.extension());
    // Past 99 an existing file is written over, but never one another record of
    // this transfer already writes: the counter goes on until one is free.
    for (int n = 1;; ++n) {
        candidate = parent + L"/" + (boost::wformat(L"%1%(%2%)%3%") % stem % n % extension).str();
        if (!taken(candidate) && (n >= 99 || !existsAsAnything(candidate)))
            break;
    }
    return candidate;
}

namespace {

bool isDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

int DownloadTask::postState(Json::Value& request, Json::Value& reply) {
    return postToTransferServer(server + "recv", request, reply);
}

bool DownloadTask::transferFile(Transfer* channel, FileState* file) {
    passesBegan = true;
    const std::wstring folder = destinationFolder();
    if (file->path.empty()) {
        // The sender goes through the list in order and waits for each file to
        // be taken: the bytes of a refused one are taken and dropped, so that the
        // files after it still arrive. It counts as not received.
        logMessageW((L"not written (refused name), its bytes are dropped: " + file->name + L"\n").c_str());
        channel->receiveLimit = file->size;
        const bool ok = channel->receive(
            file->url, [](const char*, uint64_t, unsigned size) { return size; }, file->sent);
        file->sent = 0;
        return ok;
    }
    if (file->path.size() <= folder.size() + 1 || file->path.compare(0, folder.size(), folder)) {
        logMessageW((L"not written (outside the destination): " + file->name + L"\n").c_str());
        return false;
    }
    const std::vector<std::wstring> components = splitOnSlash(file->path.substr(folder.size() + 1));
    // Bytes before `sent` survive a resume; a fresh file leaves no stale tail behind.
    const int fd = openBeneath(folder, components, file->sent == 0);
    if (fd < 0) {
        const int openError = errno;
        logMessageW((L"cannot open for writing: " + file->path + L"\n").c_str());
        report(Kind::Error, isDiskFull(openError) ? ERROR_FILE_NO_DISK_SPACE : ERROR_FILE_NO_DOWNLOAD_PATH);
        return false;
    }
    // Writing at an offset past the end of what is here would leave a hole of
    // zeros inside the file: fail this pass instead, so that the next state
    // request reports the real size and the server hands out that offset.
    struct stat facts;
    if (file->sent > 0 && (::fstat(fd, &facts) != 0 || static_cast<uint64_t>(facts.st_size) < file->sent)) {
        logMessageW((L"cannot resume, the local file is shorter: " + file->path + L"\n").c_str());
        ::close(fd);
        return false;
    }
    int writeError = 0;
    channel->receiveLimit = file->size;
    const bool ok = channel->receiveToDescriptor(file->url, fd, file->sent, &writeError);
    // The owner learns why: a full disk or an unwritable folder is not the peer's doing.
    if (writeError != 0) {
        logMessageW((L"cannot write: " + file->path + L"\n").c_str());
        report(Kind::Error, isDiskFull(writeError) ? ERROR_FILE_NO_DISK_SPACE : ERROR_FILE_NO_DOWNLOAD_PATH);
    }
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    if (options()->preserveFileTime() && file->time > 0) {
        times[1].tv_sec = file->time;
        times[1].tv_nsec = 0;
    } else {
        times[1].tv_sec = 0;
        times[1].tv_nsec = UTIME_NOW;
    }
    ::futimens(fd, times);
    ::close(fd);
    return ok;
}

} // namespace Moravel
