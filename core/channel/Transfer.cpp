#include "channel/Transfer.h"

#include "channel/FileReader.h"

#include <boost/locale/encoding_utf.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace Moravel {

namespace {
std::string nativePath(const std::wstring& path) {
    return boost::locale::conv::utf_to_utf<char>(path);
}

// Closes the descriptor when the file-level operation ends, however it ends.
struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() { ::close(fd); }
};
} // namespace

bool Transfer::receiveToDescriptor(const std::string& url, int fd, uint64_t offset, int* writeError) {
    if (writeError)
        *writeError = 0;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return false;
    // The writer must know where the descriptor stands, or a write at another
    // position (a peer restarting from 0) would land at the offset instead.
    FileWriter writer(fd, offset);
    const uint64_t limit = receiveLimit;
    return receive(
        url,
        [writer, writeError, limit](const char* data, uint64_t at, unsigned size) mutable -> unsigned {
            if (at > limit || size > limit - at)
                return 0; // the peer's fault, not the disk's: no write error
            const unsigned written = writer.write(data, at, size);
            if (written != size && writeError && *writeError == 0)
                *writeError = written == static_cast<unsigned>(-1) && errno != 0 ? errno : ENOSPC;
            return written;
        },
        offset);
}

bool Transfer::receiveFile(const std::string& url, const std::wstring& path, uint64_t offset) {
    const int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    DescriptorCloser closer{fd};
    return receiveToDescriptor(url, fd, offset);
}

bool Transfer::sendFromDescriptor(int fd, uint64_t offset, const std::string& url) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return false;
    const auto size = static_cast<uint64_t>(end);
    // A resume point past the end would make the remaining length wrap around.
    if (offset > size || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return false;
    FileReader reader(fd, offset);
    return send(
        [reader](char* buffer, uint64_t at, unsigned room) mutable { return reader.read(buffer, at, room); },
        offset, size, url);
}

bool Transfer::sendFile(const std::wstring& path, uint64_t offset, const std::string& url) {
    const int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DescriptorCloser closer{fd};
    return sendFromDescriptor(fd, offset, url);
}

} // namespace Moravel
