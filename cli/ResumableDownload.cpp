#include "ResumableDownload.h"

namespace trivane::cli {

ResumableDownload::ResumableDownload(std::wstring key, std::wstring destination,
                                     std::vector<JournalEntry> earlier)
    : DownloadTask(std::move(key), std::move(destination)), earlier_(std::move(earlier)) {}

std::wstring ResumableDownload::relativePathOf(const FileState& file) {
    const std::wstring folder = destinationFolder();
    if (file.path.size() <= folder.size() + 1 || file.path.compare(0, folder.size(), folder) != 0)
        return {};
    return file.path.substr(folder.size() + 1);
}

int ResumableDownload::requestKey() {
    const int status = DownloadTask::requestKey();
    // Only once: a second call after renewed credentials keeps the list.
    if (status == 200 && files.empty()) {
        for (const JournalEntry& entry : earlier_) {
            FileState* file = newFileState();
            file->name = entry.name;
            file->path = destinationFolder() + L"/" + entry.relativePath;
            files.push_back(file);
            carried_.emplace_back(file, entry.name);
        }
    }
    return status;
}

std::string ResumableDownload::updateState(const char* state) {
    const std::string reply = DownloadTask::updateState(state);
    // A record the server now names differently is another file: it must not
    // write into the earlier run's file, so it gets a path of its own.
    for (auto& [file, name] : carried_)
        if (file->name != name)
            file->path = localPathFor(file->name);
    carried_.clear();
    return reply;
}

} // namespace trivane::cli
