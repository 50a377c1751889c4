// The engine of every task that moves files between two devices. Both sides
// post their state to a transfer server, which answers with a mode, the peer
// and a URL and resume offset per file; the files then move through a
// channel, in up to six passes.
#pragma once

#include "auth/AuthBaseTask.h"
#include "channel/Transfer.h"
#include "task/TaskReport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Moravel {

// The codes of every transfer, sending or receiving.
namespace Code {
constexpr int TRANSFERRING = 100;
constexpr int ERROR_FILE_NETWORK = 522;
constexpr int ERROR_FILE_WRONG_PROTOCOL = 523;
constexpr int PREPARING_REQUEST_KEY = 2570;
constexpr int PREPARING_UPDATED_KEY = 2571;
constexpr int PREPARING_REQUEST_MODE = 2572;
constexpr int PREPARING_UPDATED_MODE = 2573;
constexpr int PREPARING_UPDATED_FILE_LIST = 2574;
constexpr int PREPARING_WAIT_NETWORK = 2575;
constexpr int TRANSFERRING_ACTIVE = 25601;
constexpr int TRANSFERRING_PASSIVE = 25602;
constexpr int TRANSFERRING_SERVER = 25603;
constexpr int TRANSFERRING_START_NEW_FILE = 25604;
constexpr int TRANSFERRING_END_FILE = 25605;
constexpr int TRANSFERRING_RESUME = 25606;
constexpr int TRANSFERRING_PAUSE = 25607;
} // namespace Code

namespace StateNames {
extern const std::span<const StateName> transferTask;
} // namespace StateNames

class TransferTask : public AuthBaseTask {
public:
    struct FileState {
        std::wstring name; // relative to the transfer's root, "/" separated
        std::wstring path; // local full path
        uint64_t size = 0;
        uint64_t sent = 0; // resume offset and progress
        std::string url;
        int32_t time = 0;  // modification time, seconds since 1970
        DataSource source; // in-memory data instead of `path`, when set
        bool hasSent = false;
    };

    // How many times the files are offered before the transfer ends as failed.
    static constexpr int Passes = 6;

    static constexpr int ResultKey = 256;
    static constexpr int ResultFiles = 257;
    static constexpr int ResultPeerDeviceId = 258;

    TransferTask();
    ~TransferTask() override;

    const char* stateName(int code) override;
    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void cancel() override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    void process() override;
    int request() override;
    void onNotify(int kind, int code) override;

    virtual const char* eventCategory() = 0;
    virtual std::string updateState(const char* state);
    virtual int requestKey() = 0;
    virtual int postState(Json::Value& request, Json::Value& reply) = 0;
    virtual bool transferFile(Transfer* channel, FileState* file) = 0;

    // True for the reports made on the worker thread, where the task's results
    // may be read: all but a channel's progress reports.
    static bool reportedOnWorker(int kind, int code);
    // The worker-thread reports that may carry the whole file list (a file's start or
    // end carries it on the first such report of a pass only).
    static bool carriesFileList(int kind, int code);
    // `file` as it stands now.
    static FileSnapshot snapshotFile(const FileState& file);

    int postStateWithRetry(Json::Value& request, Json::Value& reply);
    bool transferPass();
    bool transferWithRetry(Transfer* channel, FileState* file);
    void onProgress(uint64_t done, uint64_t total);
    std::string resolveServerIp(const std::string& url);
    void blackListHost(const std::string& url);

    // One state request on the state context: Basic device credentials, no API key. The request
    // is taken: it is left empty, and an empty one posts the text of the last again (a retry).
    int postToTransferServer(const std::string& url, Json::Value& request, Json::Value& reply);
    // A new record owned by the task for its whole lifetime.
    FileState* newFileState();

    std::wstring key;
    ServerInfo stateContext;
    std::string server;
    std::vector<FileState*> files;
    FileState* current = nullptr;
    std::vector<std::string> blackList;
    int mode;
    std::string peerDeviceId;
    std::string networkType;
    uint64_t lastReportedDone = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReportTime;

private:
    void describeFiles(Json::Value& request);
    void readStateReply(const Json::Value& reply);
    void sendStatistics(int code);
    // Ends this task's wait for a route on the local server (LocalServer::awaitRoute).
    void settleRoute();
    // After a run that ends because its last state request got no answer (refused, or the
    // server unreachable), tells the server once that this side failed, so that the other side
    // hears it at once rather than when its own wait runs out.
    void tellFailure();

    std::mutex channelMutex_; // guards channel_ against cancel()
    std::unique_ptr<Transfer> channel_;
    bool channelActive_ = false;   // cancel() reaches the channel only during a pass
    bool listDueWithFile_ = true;  // the next file report of the pass carries the file list
    bool routeAwaited_ = false;    // from a state request until its passive pass has announced its paths
    bool stateUnanswered_ = false; // the last state request got no answer from the server
    std::vector<std::unique_ptr<FileState>> records_;
    std::string stateRequestText_; // the text of the state request last posted
};

// The host, or host and port joined by ":", of a URL ("[::1]:80" for IPv6); nullopt when it does not parse.
std::optional<std::string> hostAndPort(const std::string& url);

} // namespace Moravel
