// A receive that continues an earlier, interrupted run of the same key: before
// the first state request it lists the files the earlier run had started, at
// the paths it had chosen, so that the server hands out their current sizes as
// resume offsets instead of starting each file over.
#pragma once

#include "ResumeJournal.h"

#include "engine/DownloadTask.h"

namespace trivane::cli {

class ResumableDownload : public Moravel::DownloadTask {
public:
    ResumableDownload(std::wstring key, std::wstring destination, std::vector<JournalEntry> earlier);

    // Where a record is written, relative to the destination; "" when it has no path
    // (yet, or because its name was refused). Call from the reporting thread.
    std::wstring relativePathOf(const FileState& file);

protected:
    int requestKey() override;
    std::string updateState(const char* state) override;

private:
    std::vector<JournalEntry> earlier_;
    std::vector<std::pair<FileState*, std::wstring>> carried_; // records listed from the journal
};

} // namespace trivane::cli
