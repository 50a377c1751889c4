// Report snapshots and the queue that hands them to another thread.
#include "engine/TransferProgress.h"
#include "engine/UploadTask.h"
#include "nearby/GetDeviceListTask.h"
#include "task/ReportQueue.h"
#include "task/TaskReport.h"
#include "version/UpdateDeviceTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Moravel;
using namespace std::chrono_literals;

namespace {

// An upload whose file list, key and link are set by the test instead of a run.
class StagedUpload : public UploadTask {
public:
    // Starts with no files and is never run here, so the members hold just what the test puts in.
    StagedUpload() : UploadTask({}, false, false) {}
    // The record comes from the task's own newFileState and is listed by pointer, so a change made
    // through the returned reference is a change of the task's live record.
    FileState& addFile(std::wstring name, uint64_t size, uint64_t sent) {
        FileState* file = newFileState();
        file->name = std::move(name);
        file->path = L"/local/" + file->name;
        file->size = size;
        file->sent = sent;
        files.push_back(file);
        return *file;
    }
    // Also sets the peer's device id, which the file list snapshot is expected to carry.
    void setKey(std::wstring value, std::string webLink, int expires) {
        key = std::move(value);
        link = std::move(webLink);
        expirationTime = expires;
        peerDeviceId = "peer-1";
    }
    // Both accessors return references, so that taking the address of the result gives the task's
    // own member and not a temporary copy.
    const std::wstring& keyText() const { return key; }
    const std::vector<FileState*>& fileList() const { return files; }
};

// A device search that already has its result: the list is moved in and no request is made.
class StagedDeviceList : public GetDeviceListTask {
public:
    explicit StagedDeviceList(std::vector<DeviceRecord> records) { devices = std::move(records); }
};

// Fills kind and code alone and leaves the other fields at their defaults, which is enough for the
// queue tests, since they compare nothing else.
TaskReport reportOf(int kind, int code) {
    TaskReport report;
    report.kind = kind;
    report.code = code;
    return report;
}

DeviceRecord device(std::wstring profile, std::string name, std::string id) {
    DeviceRecord record;
    record.profileName = std::move(profile);
    record.deviceName = std::move(name);
    record.deviceId = std::move(id);
    return record;
}

class StagedVersion : public UpdateDeviceTask {
public:
    StagedVersion() {
        requiredVersion = "2.0";
        updateMessage = "please update";
    }
};

} // namespace

// Takes snapshots of one task under four codes. The code decides what the last argument points to
// (the key text, the file list or a single record) and whether the whole list is copied, so code
// and pointer must be passed as a matching pair.
TEST(TaskReport, TransferSnapshotsCopyTheListOnlyWhereItIsSafeToRead) {
    StagedUpload task;
    TransferTask::FileState& first = task.addFile(L"a.txt", 100, 40);
    task.addFile(L"dir/b.bin", 50, 0);
    task.setKey(L"123456", "https://example.invalid/l/1", 1700000000);

    const TaskReport key =
        snapshotReport(task, Kind::Preparing, Code::PREPARING_UPDATED_KEY, &task.keyText());
    EXPECT_EQ(key.codeName, "PREPARING_UPDATED_KEY");
    EXPECT_EQ(key.key, L"123456");
    EXPECT_EQ(key.link, "https://example.invalid/l/1");
    EXPECT_EQ(key.expires, 1700000000);
    EXPECT_FALSE(key.hasFileList);

    const TaskReport list =
        snapshotReport(task, Kind::Preparing, Code::PREPARING_UPDATED_FILE_LIST, &task.fileList());
    ASSERT_TRUE(list.hasFileList);
    ASSERT_EQ(list.files.size(), 2u);
    // The entry keeps the address of the live record as its identity, so a later progress report
    // can be matched to its place in the list.
    EXPECT_EQ(list.files[0].record, &first);
    EXPECT_EQ(list.files[1].name, L"dir/b.bin");
    EXPECT_EQ(list.files[1].localPath, L"/local/dir/b.bin");
    TransferProgress ledger;
    ledger.setFiles(list.files);
    // The totals are summed over the copied entries: 100 + 50 bytes in size, 40 + 0 already sent.
    EXPECT_EQ(ledger.totalSize(), 150u);
    EXPECT_EQ(ledger.totalDone(), 40u);
    EXPECT_EQ(list.peerDeviceId, "peer-1");

    // Progress of a passive transfer comes from a server thread: only its own record.
    first.sent = 70;
    const TaskReport progress = snapshotReport(task, Kind::Transferring, Code::TRANSFERRING_PASSIVE, &first);
    EXPECT_FALSE(progress.hasFileList);
    EXPECT_TRUE(progress.files.empty());
    // Must hold before the pointer-like member is followed in the next checks.
    ASSERT_TRUE(progress.file);
    EXPECT_EQ(progress.file->record, &first);
    EXPECT_EQ(progress.file->sent, 70u);

    // The snapshot stays as it was when the record moves on.
    const TaskReport start =
        snapshotReport(task, Kind::Transferring, Code::TRANSFERRING_START_NEW_FILE, &first);
    // The live record goes from 70 to 100 after the snapshot was taken. Both copies in it, the
    // single file and the list entry, must still say 70.
    first.sent = 100;
    EXPECT_TRUE(start.hasFileList);
    EXPECT_EQ(start.file->sent, 70u);
    EXPECT_EQ(start.files[0].sent, 70u);
}

TEST(TaskReport, FinishedSnapshotsCarryTheTaskResults) {
    StagedDeviceList devices({device(L"Ann", "laptop", "dev-1"), device(L"Bob", "desk", "dev-2")});
    const TaskReport listed = snapshotReport(devices, Kind::Finished, Code::FINISHED_SUCCESS, nullptr);
    EXPECT_EQ(listed.codeName, "FINISHED_SUCCESS");
    ASSERT_EQ(listed.devices.size(), 2u);
    EXPECT_EQ(listed.devices[1].deviceId, "dev-2");
    EXPECT_EQ(listed.devices[0].profileName, L"Ann");

    StagedVersion version;
    // This code is declared by UpdateDeviceTask itself, so its name has to be found for the
    // concrete task and not just among the common codes.
    const TaskReport needUpdate =
        snapshotReport(version, Kind::Error, UpdateDeviceTask::ERROR_NEED_UPDATE, nullptr);
    EXPECT_EQ(needUpdate.codeName, "ERROR_NEED_UPDATE");
    EXPECT_EQ(needUpdate.requiredVersion, "2.0");
    EXPECT_EQ(needUpdate.updateMessage, "please update");
}

// Both codes come with a pointer to a string, so the code alone tells them apart: the device id is
// copied into the report, while the token must not turn up in that field.
TEST(TaskReport, TheAccessTokenNeverEntersASnapshot) {
    StagedVersion task;
    const std::string token = "secret-access-token";
    const std::string deviceId = "dev-9";
    const TaskReport renewed =
        snapshotReport(task, Kind::Preparing, Code::PREPARING_UPDATED_AUTH_TOKEN, &token);
    EXPECT_TRUE(renewed.deviceId.empty());
    const TaskReport registered =
        snapshotReport(task, Kind::Preparing, Code::PREPARING_UPDATED_DEVICE_ID, &deviceId);
    EXPECT_EQ(registered.deviceId, "dev-9");
}

TEST(ReportQueue, KeepsTheOrderOfReportsPushedFromAnotherThread) {
    ReportQueue queue;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            queue.push(reportOf(Kind::Transferring, i));
        queue.push(reportOf(Kind::Finished, Code::FINISHED_SUCCESS));
    });
    std::vector<int> codes;
    // One takeAll can return several reports. Each report overwrites the flag, so the last one of
    // a batch decides, which works because the Finished report is pushed last.
    for (bool finished = false; !finished;)
        for (const TaskReport& report : queue.takeAll(10s)) {
            codes.push_back(report.code);
            finished = report.kind == Kind::Finished;
        }
    worker.join();
    // 500 progress reports and the final one. The size is asserted first because the loop below
    // indexes without a check.
    ASSERT_EQ(codes.size(), 501u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(codes[i], i);
    EXPECT_TRUE(queue.drain().empty());
}

TEST(ReportQueue, WakesOnceUntilDrainedAndNeverAfterClose) {
    std::atomic<int> wakes{0};
    // The callback refers to the counter, so the counter is declared first and outlives the queue.
    ReportQueue queue([&] { ++wakes; });
    queue.push(reportOf(0, 1));
    queue.push(reportOf(0, 2));
    // The second push finds a report still waiting, so the reader has been woken already and is
    // not woken again.
    EXPECT_EQ(wakes, 1);
    const auto taken = queue.drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].code, 2);
    // The drain emptied the queue, so this push counts as a first one again and wakes: 1 becomes
    // 2.
    queue.push(reportOf(0, 3));
    EXPECT_EQ(wakes, 2);

    queue.close();
    // After close a report is dropped, not stored: the count stays at 2 and the drain finds
    // nothing.
    queue.push(reportOf(0, 4));
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(queue.drain().empty());
}
