// Counts the pieces its worker threads finish.
#pragma once

#include <mutex>

class Engine {
public:
    void finishPiece();
    int finished();

private:
    std::mutex mutex_;
    int finished_ = 0;
};
