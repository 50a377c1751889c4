/*
 * Opens many POST requests from one thread and keeps them waiting for their answers. Each pass of
 * the loop tops up the connections being set up, lets libcurl move data, collects finished
 * transfers and then checks whether to stop. The progress callback raises the shared `sent` count
 * during curl_multi_perform and the loop lowers it when a sent request finishes, so it needs no
 * lock.
 */
#include "held_requests.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>

using Clock = std::chrono::steady_clock;

namespace {

struct Held {
    CURL* curl = nullptr;
    std::string body;
    bool sent = false, finished = false;
    int* sentCount = nullptr;
};

// Claims every byte as handled, since a smaller count would make libcurl abort the transfer.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Marks a request sent once its whole body is out: from then on the service holds it.
int progress(void* data, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* held = static_cast<Held*>(data);
    if (!held->sent && uploadTotal > 0 && uploaded == uploadTotal) {
        held->sent = true;
        ++*held->sentCount;
    }
    return 0;
}

} // namespace

HeldResult holdRequests(const ServiceChild& service, const BenchDevice& sender,
                        const std::vector<std::string>& keys, int connecting, double patienceSeconds,
                        const std::function<void()>& whileHeld) {
    HeldResult result;
    CURLM* multi = curl_multi_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, sender.basicAuthorization().c_str());
    const std::string url = service.origin() + "/transfer/send";
    const Json::Value files = oneFile("data.bin", 1);

    // Sized once and never grown: libcurl keeps pointers to these elements and to their bodies.
    std::vector<Held> requests(keys.size());
    int sent = 0, finished = 0;
    size_t added = 0;
    const auto began = Clock::now();
    auto lastProgress = began;
    int lastSent = 0;
    for (;;) {
        // Keep at most `connecting` requests between start and fully sent.
        while (added < keys.size() && static_cast<int>(added) - sent - finished < connecting) {
            Held& held = requests[added];
            held.body = compactJson(stateRequest(keys[added], files));
            held.sentCount = &sent;
            held.curl = curl_easy_init();
            curl_easy_setopt(held.curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(held.curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(held.curl, CURLOPT_CAINFO, service.caFile().c_str());
            curl_easy_setopt(held.curl, CURLOPT_HTTPHEADER, headers);
            // libcurl does not copy this text, so `body` must stay unchanged until the transfer
            // ends.
            curl_easy_setopt(held.curl, CURLOPT_POSTFIELDS, held.body.c_str());
            curl_easy_setopt(held.curl, CURLOPT_WRITEFUNCTION, discard);
            // Without this the progress callback is never called and no request would count as
            // sent.
            curl_easy_setopt(held.curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(held.curl, CURLOPT_XFERINFOFUNCTION, progress);
            curl_easy_setopt(held.curl, CURLOPT_XFERINFODATA, &held);
            curl_easy_setopt(held.curl, CURLOPT_PRIVATE, &held);
            curl_multi_add_handle(multi, held.curl);
            ++added;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Held* held = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &held);
            held->finished = true;
            // `sent` covers unanswered requests only; one that failed before its body was out was
            // never counted there.
            if (held->sent)
                --sent;
            ++finished;
        }
        result.heldAtOnce = std::max(result.heldAtOnce, sent);
        const auto now = Clock::now();
        if (sent != lastSent) {
            lastSent = sent;
            lastProgress = now;
        }
        // Finished requests count too, so early answers cannot keep the loop waiting.
        if (sent + finished == static_cast<int>(keys.size()) ||
            std::chrono::duration<double>(now - lastProgress).count() > patienceSeconds)
            break;
        // Wakes after at most 100 ms even on silent sockets, so that the patience check still
        // runs.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    result.answeredEarly = finished;
    // The flag stays set after an answer, so `opened` can exceed the final `sent`.
    for (const auto& held : requests)
        result.opened += held.sent ? 1 : 0;
    // Must come before the cleanup, which closes the connections being measured.
    whileHeld();
    for (auto& held : requests) {
        // Keys not reached before patience ran out have no handle.
        if (!held.curl)
            continue;
        curl_multi_remove_handle(multi, held.curl);
        curl_easy_cleanup(held.curl);
    }
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    return result;
}
