// Adapters from an open descriptor to the channels' data source and sink. They
// seek only when asked for a position other than where they stand, so
// sequential access costs one seek per file.
#pragma once

#include <cstdint>

namespace Moravel {

class FileReader {
public:
    // `position`: where the descriptor stands now.
    explicit FileReader(int fd, uint64_t position = 0) : fd(fd), position(position) {}
    // The count read, 0 at the end; a failed read returns -1 as an unsigned count.
    unsigned read(char* buffer, uint64_t offset, unsigned size);

private:
    int fd;
    uint64_t position;
};

class FileWriter {
public:
    explicit FileWriter(int fd, uint64_t position = 0) : fd(fd), position(position) {}
    // The count written; a failed write returns -1 as an unsigned count.
    unsigned write(const char* data, uint64_t offset, unsigned size);

private:
    int fd;
    uint64_t position;
};

} // namespace Moravel
