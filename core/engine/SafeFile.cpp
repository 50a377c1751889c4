/*
 * Both functions walk a component list one folder descriptor at a time, resolving each name
 * relative to the folder just opened rather than from a full path. One walk creates what is
 * missing and ends in a writable file; the other only looks. Components must already be plain
 * names, as splitReceivedName yields them, because refusing links does not stop ".." from
 * climbing.
 */
#include "engine/SafeFile.h"

#include "net/Json.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Moravel {

int openBeneath(const std::wstring& folder, const std::vector<std::wstring>& components, bool truncate) {
    if (components.empty())
        return -1;
    int directory = ::open(toUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string name = toUtf8(components[i]);
        // EEXIST is accepted whatever holds the name; the openat below then fails unless it is a
        // real folder.
        if (::mkdirat(directory, name.c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(directory);
            return -1;
        }
        const int next = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(directory);
        if (next < 0)
            return -1;
        directory = next;
    }
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int fd = ::openat(directory, toUtf8(components.back()).c_str(), flags, 0666);
    ::close(directory);
    if (fd < 0)
        return -1;
    // The open alone does not prove a regular file, as a device node can open for writing too, so
    // the type is checked on the descriptor itself.
    struct stat facts;
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool linkFreeBeneath(const std::wstring& folder, const std::vector<std::wstring>& components,
                     bool mayBeMissing) {
    int directory = ::open(toUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    bool linkFree = true;
    for (size_t i = 0; i < components.size(); ++i) {
        // O_PATH with O_NOFOLLOW opens a link itself, so that fstat tells what it is.
        const int next = ::openat(directory, toUtf8(components[i]).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Nothing can exist below a missing component, so the walk ends here with the answer
            // settled. `directory` still holds the last folder reached, which is closed after the
            // loop.
            linkFree = mayBeMissing && errno == ENOENT;
            break;
        }
        ::close(directory);
        directory = next;
        struct stat facts;
        if (::fstat(directory, &facts) != 0 || S_ISLNK(facts.st_mode) ||
            (i + 1 < components.size() && !S_ISDIR(facts.st_mode))) {
            linkFree = false;
            break;
        }
    }
    ::close(directory);
    return linkFree;
}

} // namespace Moravel
