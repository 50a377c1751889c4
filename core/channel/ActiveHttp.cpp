#include "channel/ActiveHttp.h"

#include "channel/ByteRange.h"
#include "net/Tls.h"
#include "task/Hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <strings.h>

namespace Moravel {

namespace {
constexpr long transferBufferSize = 256 * 1024;
constexpr long connectTimeoutMs = 5000;

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void setCommonOptions(CURL* h, const std::string& url) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The URL comes from the transfer server: never let it reach local files or other schemes.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, transferBufferSize);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, transferBufferSize);
    // A peer behind a firewall that drops packets silently must count as
    // unreachable soon enough for the engine's retry window to black-list it
    // and move to the relay, not after the kernel's minutes of SYN retries.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    applyTlsOptions(h);
}

HeaderList headers(const std::string& extra) {
    // Name-only entries keep libcurl's own Accept and Expect headers off the wire:
    // a peer that never answers "100 Continue" would otherwise stall each upload for a second.
    curl_slist* list = nullptr;
    for (const std::string& line :
         {std::string("User-Agent: moravel/1.0"), extra, std::string("Accept:"), std::string("Expect:")}) {
        if (line.empty())
            continue;
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (!longer) {
            curl_slist_free_all(list);
            return HeaderList(nullptr, curl_slist_free_all);
        }
        list = longer;
    }
    return HeaderList(list, curl_slist_free_all);
}

// What one request needs inside libcurl's callbacks.
struct Exchange {
    const std::atomic<bool>& stopFlag;
    const ProgressFunction& progress;
    CURL* handle;
    uint64_t offset;   // where the caller asked to start
    uint64_t position; // absolute position of the next byte
    uint64_t base;     // absolute position of this request's first byte
    bool failed = false;
    bool progressCalled = false;
    curl_off_t lastCount = 0;

    // done: the absolute position reached; expected: this request's length as libcurl knows it.
    void report(curl_off_t count, uint64_t done, curl_off_t expected) {
        if (!progress || (progressCalled && count == lastCount))
            return;
        progressCalled = true;
        lastCount = count;
        progress(done, base + static_cast<uint64_t>(expected));
    }
};

struct Download : Exchange {
    const DataSink& sink;
    bool rangeSent;
    bool decided = false;
    bool storeBody = false;
    std::string contentRange;

    Download(const std::atomic<bool>& stop, const ProgressFunction& progress, CURL* handle, uint64_t offset,
             const DataSink& sink)
        : Exchange{stop, progress, handle, offset, offset, offset}, sink(sink), rangeSent(offset != 0) {}

    // Decided on the first body byte, when the status and headers are known.
    bool accepts(long status) {
        if (status == 200) {
            // The peer ignored the range and sends the whole file: store it from the start
            // instead of shifting it to the offset.
            position = base = 0;
            return true;
        }
        if (status == 206) {
            const auto range = parseContentRange(contentRange);
            return rangeSent && range && range->start == offset;
        }
        return false; // an error page is never written into the file
    }

    size_t store(const char* data, size_t length) {
        if (stopFlag) {
            failed = true;
            return 0;
        }
        if (!decided) {
            decided = true;
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            storeBody = accepts(status);
            // A 206 for another range than the one asked for would corrupt the file.
            if (status == 206 && !storeBody) {
                failed = true;
                return 0;
            }
        }
        if (!storeBody)
            return length;
        const auto size = static_cast<unsigned>(length);
        const unsigned stored = sink(data, position, size);
        if (stored > size) { // a failure passed on as a huge count
            failed = true;
            return 0;
        }
        position += stored;
        return stored;
    }

    void header(const char* line, size_t length) {
        std::string_view text(line, length);
        if (text.starts_with("HTTP/")) {
            contentRange.clear();
            return;
        }
        constexpr std::string_view name = "content-range:";
        if (text.size() > name.size() && strncasecmp(text.data(), name.data(), name.size()) == 0) {
            text.remove_prefix(name.size());
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
                text.remove_suffix(1);
            contentRange = std::string(text);
        }
    }
};

struct Upload : Exchange {
    const DataSource& source;
    uint64_t size;

    Upload(const std::atomic<bool>& stop, const ProgressFunction& progress, CURL* handle, uint64_t offset,
           uint64_t size, const DataSource& source)
        : Exchange{stop, progress, handle, offset, offset, offset}, source(source), size(size) {}

    size_t fill(char* buffer, size_t room) {
        if (stopFlag) {
            failed = true;
            return CURL_READFUNC_ABORT;
        }
        const uint64_t left = size - position;
        if (left == 0)
            return 0;
        const auto asked = static_cast<unsigned>(std::min<uint64_t>(left, std::min<size_t>(room, 1u << 30)));
        const unsigned filled = source(buffer, position, asked);
        // The declared length must be sent exactly: a source that ends early or
        // reports more than it was given room for ends the upload with an error.
        if (filled == 0 || filled > asked) {
            failed = true;
            return CURL_READFUNC_ABORT;
        }
        position += filled;
        return filled;
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    return static_cast<Download*>(user)->store(data, size * count);
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<Download*>(user)->header(data, size * count);
    return size * count;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    return static_cast<Upload*>(user)->fill(buffer, size * count);
}

// libcurl rewinds an upload when a kept-alive connection turned out closed and it
// sends the request again on a new one; the source reads at any position.
int seekBody(void* user, curl_off_t offset, int origin) {
    auto* upload = static_cast<Upload*>(user);
    if (origin != SEEK_SET || offset < 0 || upload->base + static_cast<uint64_t>(offset) > upload->size)
        return CURL_SEEKFUNC_CANTSEEK;
    upload->position = upload->base + static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int downloadProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* download = static_cast<Download*>(user);
    if (download->stopFlag)
        return 1;
    if (download->storeBody)
        download->report(now, download->position, total);
    return 0;
}

int uploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) {
    auto* upload = static_cast<Upload*>(user);
    if (upload->stopFlag)
        return 1;
    upload->report(now, upload->base + static_cast<uint64_t>(now), total);
    return 0;
}

// Runs the request; sets the flags; returns the response status, or 0 on failure.
long perform(CURL* handle, const Exchange& exchange, bool& connectFailed, bool& notFound) {
    connectFailed = notFound = false;
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        writeError(std::string("curl_easy_perform() failed: ") + curl_easy_strerror(code) + "\n");
        curl_off_t connected = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
        connectFailed = code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
                        code == CURLE_COULDNT_RESOLVE_HOST ||
                        (code == CURLE_OPERATION_TIMEDOUT && connected == 0);
        return 0;
    }
    if (exchange.failed)
        return 0;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    notFound = status == 404;
    return status;
}
} // namespace

ActiveHttp::~ActiveHttp() {
    if (handle_)
        curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void* ActiveHttp::prepareHandle(const std::string& url) {
    ensureCurlGlobalInit();
    if (handle_)
        curl_easy_reset(static_cast<CURL*>(handle_)); // keeps its open connections
    else
        handle_ = curl_easy_init();
    if (handle_)
        setCommonOptions(static_cast<CURL*>(handle_), url);
    return handle_;
}

bool ActiveHttp::receive(const std::string& url, DataSink sink, uint64_t offset) {
    connectFailed = answeredNotFound = false;
    if (stopped() || !sink)
        return false;
    CURL* h = static_cast<CURL*>(prepareHandle(url));
    if (!h)
        return false;
    const HeaderList list = headers(offset ? "Range: bytes=" + std::to_string(offset) + "-" : "");
    if (!list)
        return false;
    Download download(stopFlag, progress, h, offset, sink);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, downloadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &download);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const long status = perform(h, download, connectFailed, answeredNotFound);
    if (!download.decided) // an empty body, as when resuming at the very end
        download.storeBody = download.accepts(status);
    return (status == 200 || status == 206) && download.storeBody;
}

bool ActiveHttp::send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) {
    connectFailed = answeredNotFound = false;
    if (stopped() || !source || offset > size)
        return false;
    CURL* h = static_cast<CURL*>(prepareHandle(url));
    if (!h)
        return false;
    const HeaderList list = headers(offset ? "Content-Range: " + formatContentRange(offset, size) : "");
    if (!list)
        return false;
    Upload upload(stopFlag, progress, h, offset, size, source);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size - offset));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &upload);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, uploadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &upload);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // The peer's short answer is not ours to print: without a write function
    // libcurl would copy it to the process's standard output.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    return perform(h, upload, connectFailed, answeredNotFound) == 200;
}

} // namespace Moravel
