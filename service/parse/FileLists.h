// File lists as clients send them: the sender's list for a key, what each side reports in its
// state requests, and the storage they reserve.
#pragma once

#include "parse/TransferLimits.h"

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trivane::service {

// Why a list was refused.
enum class ListRefusal {
    None,
    Invalid,      // not a list of named entries with whole sizes
    TooManyFiles, // more than kMaxFiles entries
    NamesTooLong, // a name past kMaxNameBytes, or all names past kMaxListNameBytes
};

// The "file" list of a key request, checked: names are plain texts within the limits, sizes whole
// numbers whose sum fits in 64 bits. A missing list is an empty one. `why`, when given, says why a
// list was refused.
std::optional<Json::Value> readFileList(const Json::Value& body, ListRefusal* why = nullptr);
// The same, taking the list's entries out of `body` as they are read (each left null, the list
// keeping its length), so that a long list is not held twice at full size.
std::optional<Json::Value> takeFileList(Json::Value& body, ListRefusal* why = nullptr);

// Whether the names of the entries of `list` are within the limits of one transfer (entries
// whose name is no text count for nothing). A list that is no array passes.
ListRefusal checkListLimits(const Json::Value& list);

// Whether `adding` bytes fit beside `reserved` ones under `quota`, without wrapping around.
bool withinQuota(uint64_t reserved, uint64_t adding, uint64_t quota);

// One file of a key's list as a session keeps it: far smaller than its JSON form, which matters
// when a list holds a hundred thousand files.
struct ListedFile {
    std::string name;
    uint64_t size = 0;
    int64_t time = 0;
    bool hasTime = false; // the sender has reported the file's time
};
using FileList = std::vector<ListedFile>;

// A key's stored list ([{"name", "size", "time"?}]) as a session keeps it; anything that is not
// a list of entries reads as what its members hold (a missing name as "", a size as a whole number).
FileList keyFileList(const Json::Value& files);
// The list in its stored form.
Json::Value fileListJson(const FileList& files);

// One entry of the "file" list of a state request, reduced to what the service reads of it.
struct ReportedFile {
    std::string name;         // the name's text, when it has one
    uint64_t size = 0;        // when sizeIsWhole
    int64_t time = 0;         // when timeIsWhole
    bool isEntry = false;     // an object
    bool nameIsText = false;  // a JSON string
    bool nameHasText = false; // a value with a text form (a string, a number, a flag or null)
    bool sizeIsWhole = false; // a whole number in 0..2^64-1
    bool timeIsWhole = false; // a whole number in 64 signed bits
};
// A state request's list as reported; none when the request carries no list (or something else).
using FileReport = std::optional<std::vector<ReportedFile>>;

FileReport readFileReport(const Json::Value& list);

// The sender's view of its files: name, size and modification time of each.
std::optional<FileList> senderFiles(const FileReport& reported);
// The same, only when it lists the names of `keyFiles` in their order (a file gone since may be
// listed by name alone); nullopt for any other list.
std::optional<FileList> senderFiles(const FileReport& reported, const FileList& keyFiles);
// Drops the entries of a receiver's report past the end of a key's list of `keyFiles` files.
void trimToKeyList(FileReport& reported, size_t keyFiles);

// What the receiver already holds of file i (named `name`, of `size` bytes), when its report
// names the same file at the same place; never more than the file's size.
std::optional<uint64_t> receiverHas(const FileReport& reported, size_t i, std::string_view name,
                                    uint64_t size);
std::optional<uint64_t> receiverHas(const FileReport& reported, const FileList& files, size_t i);

// Whether the receiver's report holds every file whole.
bool allHeld(const FileReport& reported, const FileList& files);

} // namespace trivane::service
