/*
 * Stores the files of an unfinished receive as JSON, one journal per key and destination, and
 * reads them back. The path is fixed in the constructor, so load(), save() and remove() work on
 * the same file. A missing file or a failed check gives an empty list, and file system errors
 * while saving or removing are not reported to the caller.
 */
#include "ResumeJournal.h"

#include "TerminalText.h"

#include "engine/ReceivedName.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <fstream>

namespace trivane::cli {

namespace {

// The file name: a digest of key and destination, so neither needs escaping.
std::string journalName(const std::wstring& key, const std::wstring& destination) {
    // The newline keeps the two parts apart: without it, key "ab" with "c" and key "a" with "bc"
    // would give the same digest.
    const std::string text = toUtf8(key) + '\n' + toUtf8(destination);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string name;
    // The first 16 of the 32 digest bytes are used, giving 32 hex digits; a byte 0xa7 becomes
    // "a7".
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name + ".json";
}

} // namespace

ResumeJournal::ResumeJournal(std::filesystem::path folder, const std::wstring& key,
                             const std::wstring& destination)
    : file_(folder / journalName(key, destination)), destination_(destination) {}

std::vector<JournalEntry> ResumeJournal::load() const {
    std::ifstream in(file_);
    if (!in)
        return {};
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject() || !root["files"].isArray() ||
        root["destination"].asString() != toUtf8(destination_))
        return {};
    std::vector<JournalEntry> entries;
    for (const auto& file : root["files"]) {
        if (!file["name"].isString() || !file["path"].isString())
            return {};
        JournalEntry entry{fromUtf8(file["name"].asString()), fromUtf8(file["path"].asString())};
        const auto parts = Moravel::splitReceivedName(entry.relativePath);
        // One bad path discards the whole list, entries already read included. An accepted path is
        // rebuilt from its checked parts, not taken over as text.
        if (!parts)
            return {};
        entry.relativePath.clear();
        for (const auto& part : *parts)
            entry.relativePath += (entry.relativePath.empty() ? L"" : L"/") + part;
        entries.push_back(entry);
    }
    return entries;
}

void ResumeJournal::save(const std::vector<JournalEntry>& entries) const {
    Json::Value root;
    root["destination"] = toUtf8(destination_);
    Json::Value files(Json::arrayValue);
    for (const auto& entry : entries) {
        Json::Value file;
        file["name"] = toUtf8(entry.name);
        file["path"] = toUtf8(entry.relativePath);
        files.append(file);
    }
    root["files"] = files;
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    const std::filesystem::path temporary = file_.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        Json::StreamWriterBuilder writer;
        out << Json::writeString(writer, root) << "\n";
        if (!out)
            return;
    }
    // The temporary file lies in the same folder and is closed by the scope above, so the rename
    // replaces the old journal in one step, and a run broken off while writing leaves the old one
    // in place.
    std::filesystem::rename(temporary, file_, error);
}

void ResumeJournal::remove() const {
    std::error_code error;
    std::filesystem::remove(file_, error);
}

} // namespace trivane::cli
