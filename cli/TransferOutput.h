// How a transfer shows itself: progress bars or plain lines for people, one
// JSON object per line for scripts. The command calls these on the main thread.
#pragma once

#include "engine/TransferProgress.h"

#include <cstdio>
#include <memory>
#include <string>

namespace trivane::cli {

using Moravel::FileSnapshot;
using Moravel::TransferProgress;

enum class Outcome { Success, Cancelled, Failed };

class TransferOutput {
public:
    using Clock = TransferProgress::Clock;
    virtual ~TransferOutput() = default;

    // The key, and for a link upload its link and expiry (seconds since 1970).
    virtual void key(const std::wstring& key, const std::string& link, int64_t expires) = 0;
    // The sender waits for its receiver.
    virtual void waiting() = 0;
    // The file list became known (once per run).
    virtual void fileList(const TransferProgress& progress) = 0;
    // Called at most about ten times a second while something changes; `mode`
    // is "active", "passive" or "relay".
    virtual void progress(const TransferProgress& progress, const std::string& mode,
                          Clock::time_point now) = 0;
    virtual void fileComplete(const FileSnapshot& file, const TransferProgress& progress,
                              const std::string& mode, Clock::time_point now) = 0;
    // `hidden`: refused for its hidden first part (the receiver may allow those), else as unsafe.
    virtual void refused(const std::wstring& name, bool hidden) = 0;
    // A chosen path, or one inside a chosen folder, that could not be read and is not sent.
    virtual void unreadable(const std::wstring& path) = 0;
    // The last call. The command also writes failure messages to stderr, in plain words.
    virtual void finished(Outcome outcome, const std::string& message, const TransferProgress& progress,
                          Clock::time_point now) = 0;
};

// `terminal`: redraw two bars in place; otherwise plain lines, about one a second.
std::unique_ptr<TransferOutput> makeHumanOutput(std::FILE* out, bool terminal, bool sending);
std::unique_ptr<TransferOutput> makeJsonOutput(std::FILE* out);

} // namespace trivane::cli
