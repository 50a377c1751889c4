// The receiving side's work on a state reply: each entry matched to its record
// by name and, the first time, given a local path that no other record and no
// existing file has. Timed for 2,000 and for 20,000 names, each list taken
// twice (a first pass and a later one); work that grows with the length grows
// about ten-fold, and the run fails when it grows more than 30-fold.
//
//   receive_list_bench [small] [large]     (defaults 2000 and 20000)
#include "engine/DownloadTask.h"
#include "net/Json.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Json::Value listOf(int count) {
    Json::Value reply(Json::objectValue);
    reply["state"] = "transfer";
    Json::Value& list = reply["file"];
    for (int i = 0; i < count; ++i) {
        Json::Value entry(Json::objectValue);
        // Every tenth name twice: those need a counter, and the two must not share a path.
        const int track = i % 10 == 1 ? i - 1 : i;
        entry["name"] = "album/track-" + std::to_string(track) + ".ogg";
        entry["url"] = "http://127.0.0.1:1/" + std::to_string(i);
        entry["size"] = 1000;
        list.append(entry);
    }
    return reply;
}

class ListProbe : public Moravel::DownloadTask {
public:
    ListProbe(const std::wstring& folder, Json::Value reply)
        : DownloadTask(L"1", folder), reply_(std::move(reply)) {}

    // Seconds taken by two state requests answered with the list.
    double takeList() {
        const auto began = Clock::now();
        updateState("transfer");
        updateState("transfer");
        return std::chrono::duration<double>(Clock::now() - began).count();
    }

protected:
    int postState(Json::Value&, Json::Value& reply) override {
        reply = reply_;
        return 200;
    }

private:
    Json::Value reply_;
};

double fastestOf3(int count) {
    const Json::Value reply = listOf(count);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        char pattern[] = "/tmp/receive-list-XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (!folder)
            std::exit(2);
        ListProbe probe(Moravel::fromUtf8(folder), reply);
        best = std::min(best, probe.takeList());
        std::filesystem::remove_all(folder);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 20000;
    const double baseline = fastestOf3(small);
    const double measured = fastestOf3(large);
    const double ratio = measured / baseline;
    const double lengthRatio = static_cast<double>(large) / small;
    std::printf("receive_list: %d names %.4f s, %d names %.4f s, ratio %.1f for %.0f times the names\n",
                small, baseline, large, measured, ratio, lengthRatio);
    std::printf("SUMMARY|taking a list of %d names|%.4f s|%.4f s for %d names|%.3f|<= %.0f (3 x the length "
                "ratio)|%s\n",
                large, measured, baseline, small, ratio, 3 * lengthRatio,
                ratio <= 3 * lengthRatio ? "met" : "NOT MET");
    if (ratio > 3 * lengthRatio) {
        std::printf("receive_list: FAIL: the work grows faster than the list\n");
        return 1;
    }
    return 0;
}
