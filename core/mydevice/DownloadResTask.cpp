#include "mydevice/DownloadResTask.h"

#include "mydevice/SharedFolder.h"
#include "nearby/DeviceRecords.h"
#include "net/Json.h"
#include "task/Hooks.h"
#include "task/TaskReport.h"

namespace Moravel {

DownloadResTask::DownloadResTask(std::wstring requestKey) : DownloadTask(std::move(requestKey)) {}

boost::any DownloadResTask::getResult(int resultKey) {
    return resultKey == ResultRequester ? boost::any(requester) : DownloadTask::getResult(resultKey);
}

void DownloadResTask::describeReport(TaskReport& report, const void* data) {
    DownloadTask::describeReport(report, data);
    if (reportedOnWorker(report.kind, report.code))
        report.requester = requester;
}

const void* DownloadResTask::getResultPtr(int resultKey) {
    return resultKey == ResultRequester ? &requester : DownloadTask::getResultPtr(resultKey);
}

int DownloadResTask::request() {
    const int status = prepareRequest();
    if (status != 200)
        return status;
    return DownloadTask::request();
}

int DownloadResTask::prepareRequest() {
    Json::Value reply;
    const int status =
        post(makeUrl("mydevice/upload/info", urlEscape(key)), Json::Value(Json::objectValue), reply);
    if (status != 200)
        return status;
    const std::wstring folder = getWString(reply, "dest_dir", L"");
    if (!folder.empty()) {
        const std::wstring shared = options()->myDirectoryPath();
        const auto components = sharedPathComponents(folder);
        if (!components || shared.empty()) {
            logMessageW((L"refused target folder (outside the shared folder): " + folder + L"\n").c_str());
            return 0;
        }
        destination = joinShared(shared, *components);
    }
    if (reply.isMember("req_device"))
        readDeviceRecord(reply["req_device"], requester);
    return 200;
}

int DownloadResTask::requestKey() {
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    int status = 0;
    for (int search = 0; search < 10; ++search) {
        if (isCancelled()) {
            if (status == 404)
                break;
            return status;
        }
        status = searchKey();
        if (status == 200)
            return 200;
        if (status != 404)
            return status;
        pause(1);
    }
    report(Kind::Error, ERROR_NO_EXIST_KEY);
    return 404;
}

} // namespace Moravel
