/*
 * Keeps the bytes of async keys' files on disk and serves them back, with a web page per key. The
 * length of a file on disk is the only record of upload progress: put resumes from it, while
 * allStored, get and page compare it with the listed size. Uploads are looked up by upload token
 * and downloads by download token, and bytes are taken or served only where context_ holds the
 * key. Uploads share writing_, guarded by lock_, so that one path has one writer at a time.
 */
#include "transfer/Storage.h"

#include "common/Json.h"
#include "common/Log.h"
#include "parse/Ranges.h"
#include "parse/StoredNames.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trivane::service {

namespace fs = std::filesystem;

namespace {

// Bounds the buffer of each transfer, however large the file is.
constexpr size_t kChunk = 64 * 1024;

// Closes the descriptor on every way out of a coroutine, exceptions included. Copying is deleted
// because two owners would close the same number twice.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

} // namespace

Storage::Storage(Context& context) : context_(context) {
    fs::create_directories(context.config.storageDir);
}

std::string Storage::fileFor(const KeyRecord& record, size_t index) const {
    return storedFilePath(context_.config.storageDir, record.uploadToken, index);
}

// A missing file counts as 0 bytes, so an entry of size 0 is stored before anything is uploaded.
uint64_t Storage::storedSize(const KeyRecord& record, size_t index) const {
    struct stat st {};
    if (::stat(fileFor(record, index).c_str(), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool Storage::allStored(const KeyRecord& record) const {
    for (Json::ArrayIndex i = 0; i < record.files.size(); ++i) {
        if (storedSize(record, i) != record.files[i]["size"].asUInt64())
            return false;
    }
    return true;
}

void Storage::remove(const KeyRecord& record) {
    // remove_all deletes recursively, so the folder path is built only from text that passes
    // isToken. Errors land in ec and are dropped.
    if (!isToken(record.uploadToken))
        return;
    std::error_code ec;
    fs::remove_all(keyFolder(context_.config.storageDir, record.uploadToken), ec);
}

asio::awaitable<void> Storage::put(const std::string& uploadToken, const std::string& indexText,
                                   const Request& head, BodyReader& body, ResponseWriter& out) {
    auto record =
        isToken(uploadToken) ? context_.store->findKeyByToken(uploadToken, true, unixNow()) : std::nullopt;
    if (record && !context_.holds(*record))
        record.reset(); // its bytes are kept by the node that holds the key
    auto index = record ? indexIn(record->files.size(), indexText) : std::nullopt;
    if (!index) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    const uint64_t size = (*record).files[static_cast<Json::ArrayIndex>(*index)]["size"].asUInt64();
    const std::string path = fileFor(*record, *index);
    auto start = contentRangeStart(head.header("content-range"));
    // A start past the stored bytes would leave a hole. With size 100 and 40 bytes stored, start
    // 40 with length 60 passes, while start 41 or length 61 gets 416. A missing length or
    // unreadable start gets 400.
    if (!start || *start > storedSize(*record, *index) || !head.contentLength ||
        *start + *head.contentLength > size) {
        co_await out.writeWhole(textResponse(start && head.contentLength ? 416 : 400, ""));
        co_return;
    }
    bool busy;
    {
        // insert reports false when the path is already there. The block ends before the co_await,
        // so the mutex is not held while the coroutine is suspended.
        std::lock_guard g(lock_);
        busy = !writing_.insert(path).second;
    }
    if (busy) {
        co_await out.writeWhole(textResponse(409, ""));
        co_return;
    }
    // Declared after the busy check, so a refused request does not erase the running upload's
    // entry. Declared before the descriptor, so the file is closed before the path is freed.
    struct Release {
        Storage* self;
        std::string path;
        ~Release() {
            std::lock_guard g(self->lock_);
            self->writing_.erase(path);
        }
    } release{this, path};
    // Past the upload window the write must find room under the quotas for what it adds.
    auto write = context_.quota.startWrite(*record, *index, *start, *head.contentLength, unixNow());
    if (!write) {
        co_await out.writeWhole(textResponse(413, ""));
        co_return;
    }

    fs::create_directories(fs::path(path).parent_path());
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Cuts off what lies past the start, so the length again tells how far the upload got: with 40
    // bytes stored and start 30, the file shrinks to 30 and grows from there.
    if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(*start)) != 0) {
        logLine("stored upload: cannot open a storage file");
        co_await out.writeWhole(textResponse(500, ""));
        co_return;
    }
    std::vector<char> chunk(kChunk);
    uint64_t position = *start;
    for (;;) {
        size_t n = co_await body.read(chunk.data(), chunk.size());
        if (n == 0)
            break;
        // Checked before writing, so the file does not outgrow its listed size.
        if (position + n > size)
            throw std::runtime_error("upload longer than announced");
        size_t written = 0;
        // pwrite may take fewer bytes than asked; the loop writes the rest at the matching offset.
        while (written < n) {
            ssize_t w = ::pwrite(file.fd, chunk.data() + written, n - written,
                                 static_cast<off_t>(position + written));
            if (w <= 0)
                throw std::runtime_error("storage write failed");
            written += static_cast<size_t>(w);
        }
        position += n;
    }
    co_await out.writeWhole(textResponse(200, " "));
}

asio::awaitable<void> Storage::get(const std::string& downloadToken, const std::string& indexText,
                                   const Request& head, ResponseWriter& out) {
    auto record = isToken(downloadToken) ? context_.store->findKeyByToken(downloadToken, false, unixNow())
                                         : std::nullopt;
    if (record && !context_.holds(*record))
        record.reset();
    auto index = record ? indexIn(record->files.size(), indexText) : std::nullopt;
    // Points into record, which must therefore outlive each use of entry below.
    const Json::Value* entry = index ? &(*record).files[static_cast<Json::ArrayIndex>(*index)] : nullptr;
    const uint64_t size = entry ? (*entry)["size"].asUInt64() : 0;
    // A partly uploaded file is answered like an unknown one. The null test comes first because
    // record and index may be empty.
    if (!entry || storedSize(*record, *index) != size) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    auto start = rangeStart(head.header("range"));
    if (!start || *start > size) {
        co_await out.writeWhole(textResponse(416, ""));
        co_return;
    }
    Descriptor file(::open(fileFor(*record, *index).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/octet-stream"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Disposition", contentDisposition((*entry)["name"].asString())}};
    if (*start > 0)
        headers.emplace_back("Content-Range", contentRangeFor(*start, size));
    // For size 1000 and start 400 this announces 206 and 600 bytes; the loop below must send
    // exactly that many.
    co_await out.writeHeader(*start > 0 ? 206 : 200, headers, size - *start);
    std::vector<char> chunk(kChunk);
    uint64_t position = *start;
    while (position < size) {
        ssize_t n = ::pread(file.fd, chunk.data(), std::min<uint64_t>(chunk.size(), size - position),
                            static_cast<off_t>(position));
        // The header is already out, so no error status can follow. Zero means the file ended
        // before its listed size.
        if (n <= 0)
            throw std::runtime_error("storage read failed");
        co_await out.write(chunk.data(), static_cast<size_t>(n));
        position += static_cast<uint64_t>(n);
    }
}

Response Storage::page(const std::string& downloadToken) {
    auto record = isToken(downloadToken) ? context_.store->findKeyByToken(downloadToken, false, unixNow())
                                         : std::nullopt;
    if (record && !context_.holds(*record)) {
        // A link handed out under the shared address reached another node: on to the key's own.
        Response response{302, "text/plain; charset=utf-8", "", {}, {}, {}};
        response.headers.emplace_back("Location", context_.ownLinkFor(*record));
        return response;
    }
    if (!record)
        return Response{404, "text/html; charset=utf-8", missingKeyPage(), {}, {}, {}};
    // Uses the same size test as get, one flag per file in list order.
    std::vector<bool> stored;
    for (Json::ArrayIndex i = 0; i < record->files.size(); ++i)
        stored.push_back(storedSize(*record, i) == record->files[i]["size"].asUInt64());
    return Response{
        200,
        "text/html; charset=utf-8",
        keyPage(record->key, record->expires, downloadToken, record->files, stored),
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'"}},
        {},
        {}};
}

} // namespace trivane::service
