/*
 * Each call seeks if needed, makes one system call and advances the remembered position by the
 * bytes moved. That position must match the descriptor's own, so nothing else may move the
 * descriptor between calls.
 */
#include "channel/FileReader.h"

#include <sys/types.h>
#include <unistd.h>

namespace Moravel {

namespace {
// Moves the descriptor to `offset` unless it stands there; false when the seek fails.
bool seekTo(int fd, uint64_t offset, uint64_t& position) {
    if (offset == position)
        return true;
    const off_t reached = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (reached < 0)
        return false;
    position = static_cast<uint64_t>(reached);
    return position == offset;
}
} // namespace

unsigned FileReader::read(char* buffer, uint64_t offset, unsigned size) {
    if (!seekTo(fd, offset, position))
        return static_cast<unsigned>(-1);
    // A short read is returned as it is: 100 bytes got at offset 4096 leave position at 4196,
    // where the next sequential call needs no seek.
    const ssize_t count = ::read(fd, buffer, size);
    if (count > 0)
        position += static_cast<uint64_t>(count);
    return static_cast<unsigned>(count);
}

unsigned FileWriter::write(const char* data, uint64_t offset, unsigned size) {
    if (!seekTo(fd, offset, position))
        return static_cast<unsigned>(-1);
    const ssize_t count = ::write(fd, data, size);
    if (count > 0)
        position += static_cast<uint64_t>(count);
    return static_cast<unsigned>(count);
}

} // namespace Moravel
