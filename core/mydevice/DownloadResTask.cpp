#include "mydevice/DownloadResTask.h"

#include "engine/SafeFile.h"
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
    if (status == refusedRequest) {
        endRefusedTransfer();
        return 0;
    }
    if (status != 200)
        return status;
    return DownloadTask::request();
}

void DownloadResTask::endRefusedTransfer() {
    // The sender waits in its first state request until this side joins: end
    // the transfer at the transfer server, so that its wait ends with "fail" now
    // rather than when the key expires. The key becomes known once the sender
    // has registered its files.
    for (int search = 0; search < 10 && !isCancelled(); ++search) {
        const int status = searchKey();
        if (status == 200) {
            TransferTask::updateState("fail");
            return;
        }
        if (status != 404)
            return;
        pause(1);
    }
}

int DownloadResTask::prepareRequest() {
    Json::Value reply;
    const int status =
        post(makeUrl("mydevice/upload/info", urlEscape(key)), Json::Value(Json::objectValue), reply);
    if (status != 200)
        return status;
    // Read first, so that a refusal can say whose request it was.
    if (reply.isMember("req_device"))
        readDeviceRecord(reply["req_device"], requester);
    const std::wstring folder = getWString(reply, "dest_dir", L"");
    if (!folder.empty()) {
        const std::wstring shared = options()->myDirectoryPath();
        const auto components = sharedPathComponents(folder);
        if (!components || shared.empty() || !linkFreeBeneath(shared, *components, true)) {
            logMessageW((L"refused target folder (outside the shared folder): " + folder + L"\n").c_str());
            refusedNames.push_back(folder);
            return refusedRequest;
        }
        destination = joinShared(shared, *components);
    }
    return 200;
}

int DownloadResTask::requestKey() {
    // The request names this device's key: search for it at once, then about once a second.
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    return searchKeyRepeatedly(10, [](int search) { return search == 0 ? 0 : 1; });
}

} // namespace Moravel
