#include "engine/TransferTask.h"

#include "channel/ActiveHttp.h"
#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"
#include "engine/LocalPath.h"
#include "info/NetworkInfo.h"
#include "net/Json.h"
#include "task/Hooks.h"
#include "task/LogFormat.h"
#include "task/TaskReport.h"
#include "task/Waits.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace Moravel {

namespace {

constexpr StateName transferTaskNames[] = {
    STATE_NAME(Code, TRANSFERRING),
    STATE_NAME(Code, ERROR_FILE_NETWORK),
    STATE_NAME(Code, ERROR_FILE_WRONG_PROTOCOL),
    STATE_NAME(Code, PREPARING_REQUEST_KEY),
    STATE_NAME(Code, PREPARING_UPDATED_KEY),
    STATE_NAME(Code, PREPARING_REQUEST_MODE),
    STATE_NAME(Code, PREPARING_UPDATED_MODE),
    STATE_NAME(Code, PREPARING_UPDATED_FILE_LIST),
    STATE_NAME(Code, PREPARING_WAIT_NETWORK),
    STATE_NAME(Code, TRANSFERRING_ACTIVE),
    STATE_NAME(Code, TRANSFERRING_PASSIVE),
    STATE_NAME(Code, TRANSFERRING_SERVER),
    STATE_NAME(Code, TRANSFERRING_START_NEW_FILE),
    STATE_NAME(Code, TRANSFERRING_END_FILE),
    STATE_NAME(Code, TRANSFERRING_RESUME),
    STATE_NAME(Code, TRANSFERRING_PAUSE),
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Size and modification time of a regular file; nullopt when it is missing,
// unreadable or not a file (it is then described by its name only).
struct FileFacts {
    uint64_t size;
    int32_t time;
};

std::optional<FileFacts> fileFacts(const std::wstring& path) {
    if (path.empty())
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path native = toPath(path);
    if (!std::filesystem::is_regular_file(native, error) || error)
        return std::nullopt;
    const auto size = std::filesystem::file_size(native, error);
    if (error)
        return std::nullopt;
    const auto written = std::filesystem::last_write_time(native, error);
    if (error)
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    return FileFacts{size, static_cast<int32_t>(seconds.count())};
}

std::string extensionOf(const std::wstring& name) {
    const size_t slash = name.find_last_of(L'/');
    const std::wstring last = slash == std::wstring::npos ? name : name.substr(slash + 1);
    const size_t dot = last.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return {};
    return lowerCase(toUtf8(last.substr(dot + 1)));
}

} // namespace

namespace StateNames {
const std::span<const StateName> transferTask = transferTaskNames;
} // namespace StateNames

std::optional<std::string> hostAndPort(const std::string& url) {
    UriUriA uri;
    const char* error = nullptr;
    if (uriParseSingleUriA(&uri, url.c_str(), &error) != URI_SUCCESS)
        return std::nullopt;
    std::optional<std::string> result;
    if (uri.hostText.first) {
        const char* begin = uri.hostText.first;
        // An IPv6 host's text starts after its "[", which belongs to it as much as the "]".
        if (uri.hostData.ip6 || uri.hostData.ipFuture.first)
            --begin;
        const char* end = uri.portText.first ? uri.portText.afterLast : uri.hostText.afterLast;
        if (!uri.portText.first && (uri.hostData.ip6 || uri.hostData.ipFuture.first))
            ++end;
        result = std::string(begin, end);
    }
    uriFreeUriMembersA(&uri);
    return result;
}

TransferTask::TransferTask() : mode(Code::TRANSFERRING_SERVER) {}

TransferTask::~TransferTask() {
    settleRoute();
}

void TransferTask::settleRoute() {
    if (!routeAwaited_)
        return;
    routeAwaited_ = false;
    LocalServer::routeKnown();
}

const char* TransferTask::stateName(int code) {
    const char* name = findStateName(StateNames::transferTask, code);
    return name ? name : AuthBaseTask::stateName(code);
}

boost::any TransferTask::getResult(int resultKey) {
    switch (resultKey) {
    case ResultKey:
        return key;
    case ResultFiles:
        return files;
    case ResultPeerDeviceId:
        return peerDeviceId;
    default:
        return AuthBaseTask::getResult(resultKey);
    }
}

const void* TransferTask::getResultPtr(int resultKey) {
    switch (resultKey) {
    case ResultKey:
        return &key;
    case ResultFiles:
        return &files;
    case ResultPeerDeviceId:
        return &peerDeviceId;
    default:
        return AuthBaseTask::getResultPtr(resultKey);
    }
}

namespace {

bool isProgressCode(int code) {
    return code == Code::TRANSFERRING_ACTIVE || code == Code::TRANSFERRING_PASSIVE ||
           code == Code::TRANSFERRING_SERVER;
}

} // namespace

bool TransferTask::reportedOnWorker(int kind, int code) {
    return !(kind == Kind::Transferring && isProgressCode(code));
}

bool TransferTask::carriesFileList(int kind, int code) {
    return kind == Kind::Finished || code == Code::PREPARING_UPDATED_FILE_LIST ||
           (kind == Kind::Transferring && !isProgressCode(code));
}

FileSnapshot TransferTask::snapshotFile(const FileState& file) {
    return FileSnapshot{&file, file.name, file.size, file.sent, file.path};
}

void TransferTask::describeReport(TaskReport& report, const void* data) {
    AuthBaseTask::describeReport(report, data);
    if (report.code == Code::PREPARING_UPDATED_KEY && data)
        report.key = *static_cast<const std::wstring*>(data);
    if (report.kind == Kind::Transferring && data)
        report.file = snapshotFile(*static_cast<const FileState*>(data));
    if (!reportedOnWorker(report.kind, report.code))
        return;
    report.peerDeviceId = peerDeviceId;
    if (!carriesFileList(report.kind, report.code))
        return;
    // A file's start and end carry the list only once a pass: the pass's state
    // reply may have changed it, while copying it for every file would make a
    // transfer's cost grow with the square of its number of files.
    if (report.kind == Kind::Transferring) {
        if (!listDueWithFile_)
            return;
        listDueWithFile_ = false;
    }
    report.hasFileList = true;
    report.files.reserve(files.size());
    for (const FileState* file : files)
        report.files.push_back(snapshotFile(*file));
}

void TransferTask::cancel() {
    AuthBaseTask::cancel();
    stateContext.abortFlag = 1;
    std::lock_guard lock(channelMutex_);
    if (channel_ && channelActive_)
        channel_->stop();
}

void TransferTask::process() {
    PassiveHttp::acquireServer();
    AuthBaseTask::process();
    PassiveHttp::releaseServer();
}

TransferTask::FileState* TransferTask::newFileState() {
    records_.push_back(std::make_unique<FileState>());
    return records_.back().get();
}

int TransferTask::request() {
    struct RouteSettler {
        TransferTask& task;
        ~RouteSettler() { task.settleRoute(); }
    } settler{*this};
    const int status = requestKey();
    if (status != 200)
        return status;
    if (updateState("transfer") != "transfer") {
        tellFailure();
        return 0;
    }
    report(Kind::Preparing, Code::PREPARING_UPDATED_FILE_LIST, &files);
    for (int pass = 0;; ++pass) {
        if (isCancelled())
            return 0;
        const bool ok = transferPass();
        std::string next;
        if (isCancelled())
            next = "cancel";
        else if (ok && !files.empty() && files.back()->sent == files.back()->size)
            next = "complete";
        else
            next = "fail";
        const bool lastPass = pass + 1 == Passes;
        if (!lastPass && next == "fail")
            next = "transfer";
        const std::string reply = updateState(next.c_str());
        if (reply == "cancel") {
            markCancelled();
            return 0;
        }
        if (reply == "complete")
            return 200;
        if (reply != "transfer" || lastPass) {
            tellFailure();
            return 0;
        }
    }
}

void TransferTask::tellFailure() {
    if (!stateUnanswered_ || isCancelled())
        return;
    // No list: it may be what the server refused.
    Json::Value request(Json::objectValue);
    setString(request, "key", toUtf8(key));
    request["state"] = "fail";
    Json::Value reply;
    stateContext.cancelSignal = &cancelFlag();
    postState(request, reply);
}

void TransferTask::describeFiles(Json::Value& request) {
    Json::Value list(Json::arrayValue);
    for (FileState* file : files) {
        Json::Value entry(Json::objectValue);
        setString(entry, "name", toUtf8(file->name));
        if (file->source) {
            entry["size"] = Json::UInt64(file->size);
            entry["time"] = file->time;
        } else if (const auto facts = fileFacts(file->path)) {
            file->size = facts->size;
            file->time = facts->time;
            entry["size"] = Json::UInt64(file->size);
            entry["time"] = file->time;
        }
        list.append(std::move(entry));
    }
    request["file"] = std::move(list);
}

std::string TransferTask::updateState(const char* state) {
    Json::Value request(Json::objectValue);
    setString(request, "key", toUtf8(key));
    request["state"] = state;
    if (!files.empty())
        describeFiles(request);
    if (!blackList.empty()) {
        Json::Value hosts(Json::arrayValue);
        for (const std::string& host : blackList)
            hosts.append(host);
        request["black_list"] = hosts;
    }
    NetworkInfo network;
    networkType = network.network_type;
    network.fill(request);

    report(Kind::Preparing, Code::PREPARING_REQUEST_MODE);

    Json::Value reply;
    const bool cancelling = std::string(state) == "cancel";
    // The final "cancel" must go through although the task is cancelled.
    stateContext.cancelSignal = cancelling ? nullptr : &cancelFlag();
    // The peer may hear the route first and ask for a path before this side knows it.
    if (!cancelling && !routeAwaited_) {
        LocalServer::awaitRoute();
        routeAwaited_ = true;
    }
    const int status = cancelling ? postState(request, reply) : postStateWithRetry(request, reply);
    stateUnanswered_ = status != 200;
    if (status != 200) {
        settleRoute();
        return "fail";
    }
    report(Kind::Preparing, Code::PREPARING_UPDATED_MODE);
    const std::string result = getString(reply, "state", "transfer");
    readStateReply(reply);
    // A passive pass settles it once its paths are announced.
    if (result != "transfer" || mode != Code::TRANSFERRING_PASSIVE)
        settleRoute();
    return result;
}

void TransferTask::readStateReply(const Json::Value& reply) {
    mode = getBool(reply, "passive", false) ? Code::TRANSFERRING_PASSIVE : Code::TRANSFERRING_ACTIVE;
    // Valid JSON that is not an object carries nothing to read (and JsonCpp
    // throws when asked for a member of it).
    if (!reply.isObject())
        return;
    if (reply.isMember("peer_device_id"))
        peerDeviceId = getString(reply, "peer_device_id", "");
    if (!reply.isMember("file"))
        return;
    const Json::Value& entries = reply["file"];
    const Json::ArrayIndex count = entries.isArray() ? entries.size() : 0;
    // Each entry goes to the record of its name, never to the one at its position:
    // a record's local file (and a sender's data) belongs to its name, and the
    // server may reorder or shorten the list between passes. Records that share
    // a name are taken in their order; records that left the list earlier come
    // last, so a name that returns finds its file again. A name without a record
    // gets a fresh one with no local file: a sender has nothing to send for it,
    // a receiver chooses its place from the name.
    // Records of one name are chained in that order: a list of many thousands of names
    // costs a few words a record, not a queue a name.
    std::vector<FileState*> candidates(files.begin(), files.end());
    const std::unordered_set<const FileState*> listed(files.begin(), files.end());
    for (const auto& record : records_)
        if (!listed.count(record.get()))
            candidates.push_back(record.get());
    constexpr size_t none = SIZE_MAX;
    std::vector<size_t> nextOfName(candidates.size(), none);
    struct Chain {
        size_t first, last;
    };
    std::unordered_map<std::wstring_view, Chain> byName; // views of the candidates' names
    byName.reserve(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) {
        const auto [chain, fresh] = byName.try_emplace(candidates[k]->name, Chain{k, k});
        if (!fresh) {
            nextOfName[chain->second.last] = k;
            chain->second.last = k;
        }
    }
    // Records that leave the list stay owned by the task: the owner may hold pointers to them.
    std::vector<FileState*> matched;
    matched.reserve(count);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& entry = entries[i];
        const std::wstring name = getWString(entry, "name", L"");
        FileState* file;
        auto found = byName.find(name);
        if (found != byName.end() && found->second.first != none) {
            file = candidates[found->second.first];
            found->second.first = nextOfName[found->second.first];
        } else {
            file = newFileState();
            file->name = name;
        }
        const std::string rawUrl = getString(entry, "url", "");
        file->url = resolveServerIp(rawUrl);
        file->size = static_cast<uint64_t>(getInt64(entry, "size", 0));
        file->sent = static_cast<uint64_t>(getInt64(entry, "sent", 0));
        file->time = static_cast<int32_t>(getInt64(entry, "time", 0));
        file->hasSent = entry.isObject() && entry.isMember("sent");
        if (rawUrl.find("{SERVER_IP}") != std::string::npos)
            mode = Code::TRANSFERRING_SERVER;
        matched.push_back(file);
    }
    files = std::move(matched);
}

int TransferTask::postToTransferServer(const std::string& url, Json::Value& request, Json::Value& reply) {
    // Only the device's own credentials, so the request carries Basic authorization.
    AuthTokenValue deviceOnly;
    deviceOnly.deviceId = authToken()->deviceId.get();
    deviceOnly.devicePassword = authToken()->devicePassword.get();
    stateContext.auth = &deviceOnly;
    stateContext.apiKey.clear();
    // A state request of many thousands of files is tens of megabytes as a JSON tree, and its
    // reply as much again: the request's text is taken once and the tree dropped before the reply
    // comes. A retry passes the same, now empty, request: the text is sent again.
    if (!request.isNull()) {
        stateRequestText_ = writeCompact(request);
        request = Json::Value();
    }
    const int status = stateContext.requestText(url, stateRequestText_, reply);
    stateContext.auth = nullptr;
    return status;
}

int TransferTask::postStateWithRetry(Json::Value& request, Json::Value& reply) {
    return withRetries([&] { return postState(request, reply); });
}

bool TransferTask::transferPass() {
    Transfer* channel;
    {
        std::lock_guard lock(channelMutex_);
        if (mode == Code::TRANSFERRING_PASSIVE) {
            auto passive = std::make_unique<PassiveHttp>();
            // The peer moves to the next file as soon as one is done: its request
            // must find the path about to be served, not a refusal and a retry.
            std::vector<std::string> urls;
            urls.reserve(files.size());
            for (const FileState* file : files)
                if (!(file->sent == file->size && file->hasSent))
                    urls.push_back(file->url);
            passive->announce(urls);
            channel_ = std::move(passive);
            settleRoute();
        } else {
            channel_ = std::make_unique<ActiveHttp>();
        }
        channel_->progress = [this](uint64_t done, uint64_t total) { onProgress(done, total); };
        channelActive_ = true;
        channel = channel_.get();
    }
    listDueWithFile_ = true;
    bool ok = false;
    for (FileState* file : files) {
        if (isCancelled())
            break;
        current = file;
        if (file->sent == file->size && file->hasSent) {
            logMessageW((L"skip file: " + file->name + L"\n").c_str());
            continue;
        }
        report(Kind::Transferring,
               file->sent == 0 ? Code::TRANSFERRING_START_NEW_FILE : Code::TRANSFERRING_RESUME, file);
        lastReportedDone = 0;
        lastReportTime.reset();
        logMessageW(file->name.c_str());
        logFormat(file->source ? ": %1% (stream) ,\n" : ": %1%\n", file->url);
        ok = mode == Code::TRANSFERRING_PASSIVE ? transferFile(channel, file)
                                                : transferWithRetry(channel, file);
        if (ok) {
            report(Kind::Transferring,
                   file->sent == file->size ? Code::TRANSFERRING_END_FILE : Code::TRANSFERRING_PAUSE, file);
            continue;
        }
        report(Kind::Transferring, Code::TRANSFERRING_PAUSE, file);
        if (channel->couldNotConnect())
            blackListHost(file->url);
        break;
    }
    if (auto* passive = dynamic_cast<PassiveHttp*>(channel))
        passive->withdrawAnnounced();
    std::lock_guard lock(channelMutex_);
    channelActive_ = false;
    return ok;
}

bool TransferTask::transferWithRetry(Transfer* channel, FileState* file) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    // An attempt the peer refused moved nothing, whatever the channel's progress
    // counted on the way: each retry starts where the pass began.
    const uint64_t resumeAt = file->sent;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (isCancelled())
            return false;
        file->sent = resumeAt;
        if (transferFile(channel, file))
            return true;
        if (!channel->couldNotConnect() && !channel->notFound())
            return false;
        if (attempt < waits().shortRetries)
            std::this_thread::sleep_for(waits().shortRetryPause);
        else
            pause(1);
        if (duration_cast<milliseconds>(steady_clock::now() - start) > waits().retryLimit)
            return false;
    }
    return false;
}

void TransferTask::onProgress(uint64_t done, uint64_t total) {
    using namespace std::chrono;
    current->sent = done;
    const auto now = waits().now();
    if (done != total && 10 * (done - lastReportedDone) <= total && lastReportTime &&
        duration_cast<milliseconds>(now - *lastReportTime) <= waits().progressInterval)
        return;
    report(Kind::Transferring, mode, current);
    lastReportedDone = done;
    lastReportTime = now;
}

std::string TransferTask::resolveServerIp(const std::string& url) {
    const auto host = hostAndPort(server);
    if (!host)
        return url;
    std::string resolved = url;
    const std::string placeholder = "{SERVER_IP}";
    for (size_t at = resolved.find(placeholder); at != std::string::npos;
         at = resolved.find(placeholder, at + host->size()))
        resolved.replace(at, placeholder.size(), *host);
    return resolved;
}

void TransferTask::blackListHost(const std::string& url) {
    if (const auto host = hostAndPort(url))
        blackList.push_back(*host);
}

void TransferTask::onNotify(int kind, int code) {
    if (kind == Kind::Error) {
        trackEvent(eventCategory(), "task_error", lowerCase(stateName(code)).c_str(), 0);
        return;
    }
    if (kind == Kind::Finished)
        sendStatistics(code);
}

void TransferTask::sendStatistics(int code) {
    const char* category = eventCategory();
    const char* action = code == Code::FINISHED_CANCEL  ? "transfer_cancel"
                         : code == Code::FINISHED_ERROR ? "transfer_fail"
                                                        : "transfer_success";
    trackEvent(category, action, "transfer_file_number", static_cast<int>(files.size()));
    uint32_t total = 0;
    std::map<std::string, int> types;
    for (const FileState* file : files) {
        total += static_cast<uint32_t>(file->size);
        ++types[extensionOf(file->name)];
    }
    trackEvent(category, action, "transfer_file_size", static_cast<int>(total));
    for (const auto& [type, count] : types)
        trackEvent(category, action, ("transfer_file_type_" + type).c_str(), count);
    if (mode == Code::TRANSFERRING_ACTIVE)
        trackEvent(category, action, "transfer_mode_active", 0);
    else if (mode == Code::TRANSFERRING_PASSIVE)
        trackEvent(category, action, "transfer_mode_passive", 0);
    else if (mode == Code::TRANSFERRING_SERVER)
        trackEvent(category, action, "transfer_mode_server", 0);
    if (!networkType.empty())
        trackEvent(category, action, ("transfer_network_" + networkType).c_str(), 0);
}

} // namespace Moravel
