// What an unfinished receive had written where, so that a later run with the
// same key continues the partial files instead of starting over: the file
// list in the sender's order, each with its path under the destination.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trivane::cli {

struct JournalEntry {
    std::wstring name;         // as the sender named it
    std::wstring relativePath; // under the destination folder, "/" separated
    bool operator==(const JournalEntry&) const = default;
};

class ResumeJournal {
public:
    // One journal per key and destination, in `folder`.
    ResumeJournal(std::filesystem::path folder, const std::wstring& key, const std::wstring& destination);

    // The entries of an earlier run; empty when there are none or the journal
    // is damaged. Entries whose path could lead outside the destination are dropped.
    std::vector<JournalEntry> load() const;
    // Writes the entries; a failure only loses the chance to resume.
    void save(const std::vector<JournalEntry>& entries) const;
    void remove() const;

    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
    std::wstring destination_;
};

} // namespace trivane::cli
