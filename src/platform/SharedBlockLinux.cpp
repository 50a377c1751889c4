/*
 * Passes one text between processes of the same user through POSIX shared memory. write() creates
 * or reuses the block, checks its owner, sets its size and copies the text in; read() makes the
 * same owner check before copying the text out. Each call opens and maps the block afresh, so the
 * process keeps nothing between calls.
 */
#include "platform/SharedBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trivane::platform::SharedBlock {

namespace {

// Closes the descriptor on each way out of write() and read(), early returns included; -1 means
// nothing was opened.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void setError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

// Shared memory names live in one folder for all users: a block someone else made under our name
// (to feed us paths or to read ours) is not ours to use.
bool isOwnedByUs(int fd, struct stat* status) {
    // Also fills `status`, whose size both callers use afterwards. One group or other permission
    // bit is enough to refuse a block, even when the owner matches.
    return fstat(fd, status) == 0 && S_ISREG(status->st_mode) && status->st_uid == geteuid() &&
           (status->st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

std::string systemName() {
    return "/" + std::string(baseName) + "-" + std::to_string(geteuid());
}

bool write(const std::u16string& text, std::string* error) {
    if (text.size() > longestText) {
        setError(error, "the text does not fit the hand-off block");
        return false;
    }
    Descriptor block;
    block.fd = shm_open(systemName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    struct stat status {};
    if (block.fd < 0) {
        setError(error, "cannot open " + systemName() + ": " + std::strerror(errno));
        return false;
    }
    if (!isOwnedByUs(block.fd, &status)) {
        setError(error, systemName() + " belongs to someone else or is open to other users");
        return false;
    }
    // A new block has size 0, and touching mapped pages past its end would raise SIGBUS, so it
    // gets its full size before mapping.
    if (static_cast<std::size_t>(status.st_size) != size && ftruncate(block.fd, size) != 0) {
        setError(error, "cannot size " + systemName() + ": " + std::strerror(errno));
        return false;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block.fd, 0);
    if (view == MAP_FAILED) {
        setError(error, "cannot map " + systemName() + ": " + std::strerror(errno));
        return false;
    }
    // c_str() ends in a NUL, which the + 1 includes: "a;b" copies 4 units, 8 bytes.
    std::memcpy(view, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    munmap(view, size);
    return true;
}

std::optional<std::u16string> read() {
    Descriptor block;
    block.fd = shm_open(systemName().c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat status {};
    if (block.fd < 0 || !isOwnedByUs(block.fd, &status) || status.st_size <= 0) {
        return std::nullopt;
    }
    // Never read past the block, whatever its writer left in it.
    const std::size_t mapped = std::min(static_cast<std::size_t>(status.st_size), size);
    void* view = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, block.fd, 0);
    if (view == MAP_FAILED) {
        return std::nullopt;
    }
    const auto* begin = static_cast<const char16_t*>(view);
    // The division drops an odd last byte. Without a NUL, find returns `end` and the text runs to
    // the end of the mapping.
    const auto* end = begin + mapped / sizeof(char16_t);
    std::u16string text(begin, std::find(begin, end, u'\0'));
    munmap(view, mapped);
    return text;
}

void remove() {
    // Only the name goes: a process that has the block mapped keeps its view.
    shm_unlink(systemName().c_str());
}

} // namespace trivane::platform::SharedBlock
