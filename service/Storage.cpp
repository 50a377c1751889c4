/*
 * Keeps the files of keys on disk and serves them over HTTP: put writes an upload under the
 * sender's token, while get and page give receivers access through a separate download token. Each
 * file sits in a directory named after the upload token, under its index in the record. Its size
 * on disk is the only measure of progress, so a file counts as stored once that equals the
 * announced size. This lets put resume where earlier data ended, and makes get and page hold a
 * file back until it is whole. The set writing_, guarded by lock_, admits one upload per file at a
 * time.
 */
#include "Storage.h"

#include "Log.h"
#include "Ranges.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trivane::service {

namespace fs = std::filesystem;

namespace {

// Memory used per transfer: a file of any size passes through one buffer of this length.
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

// A token becomes a directory name under storageDir, so only 32 lowercase hex digits pass;
// slashes, dots and uppercase letters do not.
bool isToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The whole text has to be a decimal number below the file count. With two files "1" gives 1,
// while "2", "1x", "-1", an empty text and a number too large for size_t give nothing.
std::optional<size_t> indexIn(const KeyRecord& record, const std::string& text) {
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value >= record.files.size())
        return std::nullopt;
    return value;
}

// Both quote characters are replaced too, so the result fits inside a quoted attribute as well as
// in text.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char is not a valid argument for isalnum and would
    // index before the start of digits. Byte 0xC3 becomes digits[12] and digits[3], "%C3".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string baseName(const std::string& name) {
    // Either separator ends a directory part, so names from Windows and Unix both work:
    // "a\b/c.txt" gives "c.txt". A name ending in a separator leaves nothing and becomes "file".
    auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return base.empty() ? "file" : base;
}

std::string sizeText(uint64_t size) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(size);
    int unit = 0;
    // Stops at TB, so larger sizes just show a bigger number. 500 stays "500 bytes"; 1536 is
    // divided once and reads "1.5 KB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return buffer;
}

} // namespace

Storage::Storage(Context& context) : context_(context) {
    fs::create_directories(context.config.storageDir);
}

// Uses the upload token for downloads as well, and the index instead of the sender's file name, so
// that name never reaches the file system.
std::string Storage::fileFor(const KeyRecord& record, size_t index) const {
    return context_.config.storageDir + "/" + record.uploadToken + "/" + std::to_string(index);
}

uint64_t Storage::storedSize(const KeyRecord& record, size_t index) const {
    struct stat st {};
    // A missing file reports 0 like an empty one, which lets put accept start 0 for a file not yet
    // created.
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
    // An empty token would make the path below the storage directory itself, and remove_all would
    // delete every key's files.
    if (!isToken(record.uploadToken))
        return;
    std::error_code ec;
    // With the error_code overload a failed removal does not throw; the result is ignored.
    fs::remove_all(context_.config.storageDir + "/" + record.uploadToken, ec);
}

asio::awaitable<void> Storage::put(const std::string& uploadToken, const std::string& indexText,
                                   const Request& head, BodyReader& body, ResponseWriter& out) {
    auto record =
        isToken(uploadToken) ? context_.store.findKeyByToken(uploadToken, true, unixNow()) : std::nullopt;
    auto index = record ? indexIn(*record, indexText) : std::nullopt;
    if (!index) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    const uint64_t size = (*record).files[static_cast<Json::ArrayIndex>(*index)]["size"].asUInt64();
    const std::string path = fileFor(*record, *index);
    auto start = contentRangeStart(head.header("content-range"));
    // The start may not lie past the stored bytes, as that would leave a gap. For a 1000-byte file
    // with 400 stored, start 400 with length 600 is accepted, start 300 rewrites the tail, and
    // start 500 gets 416. Without a usable start or a content length the answer is 400.
    if (!start || *start > storedSize(*record, *index) || !head.contentLength ||
        *start + *head.contentLength > size) {
        co_await out.writeWhole(textResponse(start && head.contentLength ? 416 : 400, ""));
        co_return;
    }
    bool busy;
    {
        // insert reports false when another upload already holds the path. The block ends before
        // the next co_await, so the mutex is not held while the coroutine is suspended.
        std::lock_guard g(lock_);
        busy = !writing_.insert(path).second;
    }
    if (busy) {
        co_await out.writeWhole(textResponse(409, ""));
        co_return;
    }
    // Created only after the path was claimed, so a request answered 409 cannot release the
    // running upload's claim. It is declared before the descriptor and thus destroyed after it:
    // the file is closed before the path becomes free.
    struct Release {
        Storage* self;
        std::string path;
        ~Release() {
            std::lock_guard g(self->lock_);
            self->writing_.erase(path);
        }
    } release{this, path};

    fs::create_directories(fs::path(path).parent_path());
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Cuts off whatever lies behind the start, so the file size again equals the bytes received
    // without a gap, which storedSize relies on.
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
        // Checked before writing, so the file does not grow past its announced size. Bytes written
        // earlier stay on disk.
        if (position + n > size)
            throw std::runtime_error("upload longer than announced");
        size_t written = 0;
        // pwrite may take fewer bytes than asked; the loop writes the remainder at the matching
        // offset.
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
    auto record = isToken(downloadToken) ? context_.store.findKeyByToken(downloadToken, false, unixNow())
                                         : std::nullopt;
    auto index = record ? indexIn(*record, indexText) : std::nullopt;
    // Points into record, which lives in the coroutine frame and so stays valid across the
    // co_awaits below.
    const Json::Value* entry = index ? &(*record).files[static_cast<Json::ArrayIndex>(*index)] : nullptr;
    const uint64_t size = entry ? (*entry)["size"].asUInt64() : 0;
    // The null test comes first because record and index may be empty when entry is null.
    if (!entry || storedSize(*record, *index) != size) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    auto start = rangeStart(head.header("range"));
    // A start equal to the size is allowed and yields an empty body.
    if (!start || *start > size) {
        co_await out.writeWhole(textResponse(416, ""));
        co_return;
    }
    Descriptor file(::open(fileFor(*record, *index).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        co_await out.writeWhole(textResponse(404, ""));
        co_return;
    }
    // The name comes from the sender; percent-encoding keeps quotes and line breaks out of the
    // header.
    std::string name = baseName((*entry)["name"].asString());
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/octet-stream"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Disposition", "attachment; filename*=UTF-8''" + percentEncode(name)}};
    if (*start > 0)
        headers.emplace_back("Content-Range", contentRangeFor(*start, size));
    // Status and length are sent before any data, so a later read failure can only throw, not
    // change the reply.
    co_await out.writeHeader(*start > 0 ? 206 : 200, headers, size - *start);
    std::vector<char> chunk(kChunk);
    uint64_t position = *start;
    while (position < size) {
        ssize_t n = ::pread(file.fd, chunk.data(), std::min<uint64_t>(chunk.size(), size - position),
                            static_cast<off_t>(position));
        // Zero means the file became shorter than announced; without this check the loop would
        // never end.
        if (n <= 0)
            throw std::runtime_error("storage read failed");
        co_await out.write(chunk.data(), static_cast<size_t>(n));
        position += static_cast<uint64_t>(n);
    }
}

Response Storage::page(const std::string& downloadToken) {
    auto record = isToken(downloadToken) ? context_.store.findKeyByToken(downloadToken, false, unixNow())
                                         : std::nullopt;
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Trivane</title></head><body>\n";
    if (!record) {
        html += "<p>This link has expired or does not exist.</p>\n</body></html>\n";
        return Response{404, "text/html; charset=utf-8", html, {}};
    }
    time_t expires = static_cast<time_t>(record->expires);
    std::tm parts{};
    gmtime_r(&expires, &parts);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &parts);
    html += "<h1>Files shared with Trivane</h1>\n<p>Key " + htmlEscape(record->key) + ", available until " +
            when + ".</p>\n<ul>\n";
    for (Json::ArrayIndex i = 0; i < record->files.size(); ++i) {
        const std::string name = record->files[i]["name"].asString();
        const uint64_t size = record->files[i]["size"].asUInt64();
        html += "<li>";
        // Applies the same test as get, so a link appears only for a whole file. downloadToken
        // needs no escaping, since a record is found only for text that passed isToken.
        if (storedSize(*record, i) == size)
            html += "<a href=\"/files/" + downloadToken + "/" + std::to_string(i) + "/" +
                    percentEncode(baseName(name)) + "\">" + htmlEscape(name) + "</a>";
        else
            html += htmlEscape(name) + " (still uploading)";
        html += " &middot; " + sizeText(size) + "</li>\n";
    }
    html += "</ul>\n</body></html>\n";
    // The policy keeps the browser from loading or running anything for this page, which needs
    // only its own markup and links.
    return Response{
        200,
        "text/html; charset=utf-8",
        html,
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'"}}};
}

} // namespace trivane::service
