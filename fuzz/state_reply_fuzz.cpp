// Feeds arbitrary text as the transfer server's replies to a receiving task's
// state requests (the key look-up's "server", then one or two state replies
// split at a NUL byte) through the task's own handling. Whatever the replies
// say, every file must be given a place strictly beneath the destination
// folder, or none, and no two files of one transfer the same place.
#include "BeneathFolder.h"
#include "engine/DownloadTask.h"
#include "net/Json.h"
#include "task/Hooks.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using Moravel::DownloadTask;

class ScriptedReceiver : public DownloadTask {
public:
    explicit ScriptedReceiver(const std::wstring& folder) : DownloadTask(L"123456", folder) {}

    Json::Value reply;

    std::string passWith(const Json::Value& stateReply) {
        reply = stateReply;
        return updateState("transfer");
    }

    using DownloadTask::files;
    using DownloadTask::server;

protected:
    int postState(Json::Value&, Json::Value& out) override {
        out = reply;
        return 200;
    }
};

const std::string& destination() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/state-reply-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

void checkPlaces(const ScriptedReceiver& task) {
    std::set<std::wstring> places;
    for (const auto* file : task.files) {
        if (file->path.empty())
            continue;
        if (!fuzzcheck::beneath(destination(), Moravel::toUtf8(file->path)))
            std::abort();
        if (!places.insert(file->path).second)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Moravel::setLogHandlers([](int, const char*) {}, [](int, const wchar_t*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);

    Json::Value reply;
    if (!Moravel::parseJson(first, reply))
        return 0;
    ScriptedReceiver task(Moravel::fromUtf8(destination()));
    task.server = Moravel::getString(reply, "server", "https://127.0.0.1:8443/transfer/");
    task.passWith(reply);
    checkPlaces(task);
    for (const auto* file : task.files)
        if (file->url.find("{SERVER_IP}") != std::string::npos && Moravel::hostAndPort(task.server) &&
            Moravel::hostAndPort(task.server)->find("{SERVER_IP}") == std::string::npos)
            std::abort(); // a placeholder left unresolved

    if (split != std::string::npos && Moravel::parseJson(second, reply)) {
        task.passWith(reply);
        checkPlaces(task);
    }
    return 0;
}
