// One direction of one file's bytes between two devices, resumable at a byte
// offset. ActiveHttp connects out; PassiveHttp waits on the local server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Moravel {

// Stores `size` bytes that belong at absolute `offset`; returns the count stored (0: failure).
using DataSink = std::function<unsigned(const char* data, uint64_t offset, unsigned size)>;
// Fills up to `size` bytes from absolute `offset`; returns the count filled (0: end).
using DataSource = std::function<unsigned(char* buffer, uint64_t offset, unsigned size)>;
// Absolute position reached in the file and the file's total size.
using ProgressFunction = std::function<void(uint64_t done, uint64_t total)>;

class Transfer {
public:
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    virtual ~Transfer() = default;

    virtual bool receive(const std::string& url, DataSink sink, uint64_t offset) = 0;
    // `writeError`, when given, gets the errno of a failed write (ENOSPC for a short one), else 0.
    bool receiveToDescriptor(const std::string& url, int fd, uint64_t offset, int* writeError = nullptr);
    bool receiveFile(const std::string& url, const std::wstring& path, uint64_t offset);

    // Sends bytes `offset` up to `size`, the total size.
    virtual bool send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) = 0;
    bool sendFromDescriptor(int fd, uint64_t offset, const std::string& url);
    bool sendFile(const std::wstring& path, uint64_t offset, const std::string& url);

    virtual bool couldNotConnect() { return false; }
    virtual bool notFound() { return false; }

    // Callable from any thread: the operation in progress ends at its next data
    // step and returns false; later operations on this channel fail.
    virtual void stop() { stopFlag = true; }
    bool stopped() const { return stopFlag; }

    ProgressFunction progress;

    // How far a receive may write: the size the file was announced with. A peer
    // that offers more (a longer body, a range past it) is refused and nothing
    // past this is stored.
    std::atomic<uint64_t> receiveLimit{UINT64_MAX};

protected:
    std::atomic<bool> stopFlag{false};
};

} // namespace Moravel
