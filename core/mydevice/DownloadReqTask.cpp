#include "mydevice/DownloadReqTask.h"

#include "net/Json.h"

#include <chrono>

namespace Moravel {

DownloadReqTask::DownloadReqTask(std::string targetDeviceId, std::vector<std::wstring> remotePaths,
                                 std::wstring destination)
    : DownloadTask(L"", std::move(destination)), targetDeviceId(std::move(targetDeviceId)),
      remotePaths(std::move(remotePaths)) {}

int DownloadReqTask::request() {
    Json::Value body(Json::objectValue), reply;
    setString(body, "peer_device_id", targetDeviceId);
    Json::Value& list = body["file"];
    for (const std::wstring& path : remotePaths) {
        Json::Value entry(Json::objectValue);
        setWString(entry, "path", path);
        list.append(entry);
    }
    const int status = post(makeUrl("mydevice/download"), body, reply);
    if (status != 200)
        return status;
    key = getWString(reply, "key", L"");
    return DownloadTask::request();
}

// The other device registers the files only after the service has told it of
// the request: search for the key about once a second, later every five
// seconds, for up to a minute.
int DownloadReqTask::requestKey() {
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    return searchKeyRepeatedly(
        100, [](int search) { return search < 10 ? 1 : 5; }, std::chrono::minutes(1));
}

} // namespace Moravel
