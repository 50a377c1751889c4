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
    using namespace std::chrono;
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    const auto start = steady_clock::now();
    int status = 0;
    for (int search = 0; search < 100; ++search) {
        if (!isCancelled())
            pause(search < 10 ? 1 : 5);
        if (isCancelled()) { // after a 404 the wait counts as having found nothing
            if (status == 404)
                break;
            return status;
        }
        status = searchKey();
        if (status == 200)
            return 200;
        if (status != 404)
            return status;
        if (duration_cast<milliseconds>(steady_clock::now() - start).count() > 60000)
            break;
    }
    report(Kind::Error, ERROR_NO_EXIST_KEY);
    return 404;
}

} // namespace Moravel
